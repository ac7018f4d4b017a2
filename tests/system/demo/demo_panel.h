// A panel under keyvane-sim with the demonstration screens open: the keypad
// started and `*` `*` entered, and the moves the demonstration tests make
// over and over (step to a panel, tap a control, look at a part of the
// screen, count the clicks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/system/keypad/keypad_panel.h"
#include "tests/system/screen/picture.h"

namespace demotest {

using keypadtest::Point;
using screentest::Picture;
using screentest::Rect;
using systest::Json;

// What the screen shows for a 24-bit colour drawn by the firmware.
std::uint32_t glass(std::uint32_t rgb);

// The frame's buttons and the parts of the screen the tests look at.
constexpr Point kPrevious{25, 295};
constexpr Point kNext{215, 295};
constexpr Rect kPreviousButton{0, 270, 49, 319};
constexpr Rect kNextButton{190, 270, 239, 319};
constexpr Rect kTitleArea{50, 270, 189, 319};
constexpr Rect kPanelArea{0, 24, 239, 269};
constexpr Rect kKeypadArea{0, 0, 239, 298};  // everything but the hint line

class DemoPanel {
public:
    // Boots the panel, opens the keypad and enters `*` `*`, unless `open`
    // is false (then the keypad is open and the demonstration not yet).
    explicit DemoPanel(bool open = true);
    ~DemoPanel();

    keypadtest::Panel& panel() { return m_panel; }
    Json state() { return m_panel.state(); }
    double now() { return m_panel.now(); }
    void run(double ms) { m_panel.run(ms); }

    // `*` `*` on the keypad, and waits until the demonstration is up.
    void enter();
    // Shown panel and its title (trimmed); -1 and "" when not shown.
    int panel_index();
    std::string title();

    // A 100 ms tap, then 200 ms for the queue to drain and the tune to
    // start.
    void tap(Point p);
    void next() { tap(kNext); }
    void previous() { tap(kPrevious); }
    // Steps forward to panel `index` from where it is.
    void go_to(int index);

    Picture screenshot();

    // Start times of the key clicks (784 Hz) heard since `t_ms`.
    std::vector<double> clicks_since(double t_ms);

private:
    keypadtest::Panel m_panel;
    std::string m_dir;
    int m_shots = 0;
};

// An area of a picture compared with another area of the same size.
bool same_pixels(const Picture& a, const Rect& ra, const Picture& b, const Rect& rb);

// Pixels of `area` in the glass colour of `rgb`.
int count_glass(const Picture& p, const Rect& area, std::uint32_t rgb);

// The area of a 20 x 20 lamp canvas, centred in its widget rectangle.
Rect lamp_area(int x0, int y0, int x1, int y1);

}  // namespace demotest
