// The 4-wire resistive touch panel over the LCD, as the ADC sees it.
//
// Two resistive plates lie one above the other, each with its two edges on
// GPIO pins and its sense line on an ADC input (on the panel: the X plate on
// PC4 and PC5 and input 4, the Y plate, the long axis, on PD0 and PD1 and
// input 6). A finger presses the plates together at one point.
//
// Modelled, for each ADC sample, from the pins as the GPIO model shows them
// (a pin drives its plate edge when it is a GPIO output, high or low;
// otherwise the edge floats):
// - a plate with an edge driven sits at that edge's level where its sense
//   line joins it (the plate's high edge, which a reading drives high;
//   else the other edge): full scale for high, 0 for low;
// - a plate with both edges floating reads, while the finger touches, the
//   voltage of the other plate under the finger: the divider between its
//   two edges' levels at the finger's position along it, or the level of
//   its one driven edge. If the other plate floats too, or nothing touches,
//   the plate is a floating node: it keeps the charge it had when its
//   edges were let go (0 for a plate discharged by holding both edges low;
//   the mean of its edges' levels otherwise) for a few milliseconds, and
//   reads noise over the whole scale after that, or when its charge is not
//   known (never driven, or charged by the other plate through the
//   finger). So a driver that floats a plate without discharging it first
//   sees touches that are not there;
// - the position: the counts that the board's calibration turns back into
//   the touched pixel, so that a touch at (x, y) is reported at (x, y). With
//   both edges at full drive the divider gives those counts exactly;
// - optional noise, uniform within +-N counts on every sample, and contact
//   bounce: for a set time after a touch or a release the contact makes and
//   breaks at random intervals of 0.1 to 1.5 ms. Both come from one seeded
//   generator, so a run repeats exactly.
//
// Not modelled: plate and contact resistance (the drive is taken as stiff,
// so a driven plate never sags under the finger), pressure, settling time,
// more than one finger, touches outside the screen area.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "sim/core/time.h"

namespace sim {

class Gpio;
class Scheduler;

class TouchPanel {
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 320;

    static constexpr std::uint16_t kFullScale = 1023;

    // The board's calibration: pixel = (A * rx + B * ry + C) / kCalDiv,
    // truncated toward zero, for x and y.
    static constexpr std::int64_t kCalXA = 70560;
    static constexpr std::int64_t kCalXB = 576;
    static constexpr std::int64_t kCalXC = -21365496;
    static constexpr std::int64_t kCalYA = -384;
    static constexpr std::int64_t kCalYB = -68736;
    static constexpr std::int64_t kCalYC = 59467104;
    static constexpr std::int64_t kCalDiv = 131559;

    // How long a floating plate holds the charge it was left with.
    static constexpr Picos kChargeHold = 5 * kPicosPerMs;

    static constexpr Picos kMinBounceInterval = 100 * kPicosPerUs;
    static constexpr Picos kMaxBounceInterval = 1500 * kPicosPerUs;

    struct Counts {
        std::uint16_t x;  // X plate position, in counts from its PC5 edge
        std::uint16_t y;  // Y plate position, in counts from its low edge
        bool operator==(const Counts&) const = default;
    };

    // Where the plates are wired: each plate's edges (the high edge is on
    // the sense line's side) and the ADC input of its sense line.
    struct Wiring {
        Gpio* x_port = nullptr;
        unsigned x_high_pin = 0;
        unsigned x_low_pin = 0;
        Gpio* y_port = nullptr;
        unsigned y_high_pin = 0;
        unsigned y_low_pin = 0;
        unsigned x_channel = 0;
        unsigned y_channel = 0;
    };

    // The ports must outlive the panel. The ADC's analogue inputs are then
    // reading().
    void connect(const Wiring& wiring, Scheduler& scheduler);

    // Finger down, or moved while down, at a screen pixel; throws
    // std::out_of_range for a point off the screen.
    void touch(int x, int y);
    // Finger lifted (nothing if it was not down).
    void release();

    void set_noise(unsigned amplitude)
    {
        inputs_changing();
        m_noise = amplitude;
    }
    void set_bounce(Picos duration)
    {
        inputs_changing();
        m_bounce = duration;
    }
    void seed(std::uint32_t seed)
    {
        inputs_changing();
        m_rng.seed(seed);
    }

    // Called before anything changes what the plates read (the pins, the
    // finger, the noise): the ADC takes the samples that are due from the
    // plates as they still are.
    void set_input_watcher(std::function<void()> watcher) { m_watcher = std::move(watcher); }

    // What ADC input `channel` reads at `at` (now by default), in counts (0
    // for inputs that no plate is wired to). `at` may lie in the past, back
    // to the last change of the pins or the finger.
    std::uint16_t reading(unsigned channel);
    std::uint16_t reading(unsigned channel, Picos at);

    // Observers.
    bool finger_down() const { return m_down; }
    // Whether the plates touch now (differs from finger_down() while
    // bouncing).
    bool contact() const;
    bool contact_at(Picos at) const;
    int x() const { return m_x; }
    int y() const { return m_y; }
    Counts counts() const { return m_counts; }

    // The plate positions that the calibration maps to pixel (x, y): the
    // integer pair nearest the pixel's centre among those that map to it.
    static Counts counts_for(int x, int y);
    // The calibration itself, as the firmware applies it.
    static std::pair<std::int32_t, std::int32_t> pixel_for(Counts counts);

private:
    enum class Edge { Float, Low, High };

    Edge edge(const Gpio& port, unsigned pin) const;
    // Voltage, in counts, of a plate at `position` counts from its low edge,
    // from what drives its two edges; -1 when both float.
    static int divider(Edge high_edge, Edge low_edge, unsigned position);
    void start_bounce();
    // Follows each plate from driven to floating (called at every change
    // of its pins, and before each reading).
    void track_charge();
    void inputs_changing()
    {
        if (m_watcher) {
            m_watcher();
        }
    }
    std::uint16_t noise_reading();

    // What a floating plate holds: the level it was left at (-1: unknown)
    // and when it was let go.
    struct Charge {
        bool driven = false;
        int level = -1;
        Picos left_at = 0;
    };
    Charge m_charge[2];  // X plate, Y plate
    // The plate edges as the pins showed them at the last change, which is
    // what every sample since then has seen: [plate][0 high, 1 low].
    Edge m_edges[2][2] = {{Edge::Float, Edge::Float}, {Edge::Float, Edge::Float}};
    std::function<void()> m_watcher;

    Wiring m_wiring;
    Scheduler* m_scheduler = nullptr;

    bool m_down = false;
    int m_x = 0;
    int m_y = 0;
    Counts m_counts{0, 0};

    unsigned m_noise = 0;
    Picos m_bounce = 0;
    std::mt19937 m_rng{1};

    // Bounce after the last touch or release: contact flips at each of
    // these times, and settles to m_down after the last one.
    std::vector<Picos> m_flips;
};

}  // namespace sim
