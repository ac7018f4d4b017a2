// A stand-in panel behind the real PanelUi, for the browser tests of the
// page itself: a keypad that needs no firmware, runs in wall-clock time and
// says on its serial log exactly which touches reached it.
//
//   fake_panel_server --port N     (0 picks a free port; the URL is printed)
//
// Behaviour: the keys are hidden until the first touch; then twelve keys in
// the panel's grid show a fixed, shuffled set of labels. A key reacts on
// touch-down with a short click; "2473#" lights the door lamp for 5 s with a
// rising tune. Every touch and release is logged as "touch X,Y" and
// "release"; the door as "Access granted" and "Door locked".
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim/host/panel_ui/panel_ui.h"

namespace {

using Clock = std::chrono::steady_clock;

// A signal handler may portably do little more than write a volatile sig_atomic_t, so it only
// raises this flag; the loop in main sees it and shuts down in normal context.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

constexpr int kWidth = 240;
constexpr int kHeight = 320;
// Not in label order, so that a test must read the labels to find a key.
constexpr std::array<const char*, 12> kLabels = {"5", "8", "0", "3", "#", "1", "9", "*", "6", "2", "7", "4"};

// 3x5 glyphs, one row per three bits.
std::array<std::uint16_t, 5> glyph(char c)
{
    // The digits are octal, so the three bits of a row read as pixels from left (4) to right (1):
    // 06 in '1' lights the left and middle columns. Characters without a glyph come out blank.
    switch (c) {
    case '0': return {07, 05, 05, 05, 07};
    case '1': return {02, 06, 02, 02, 07};
    case '2': return {07, 01, 07, 04, 07};
    case '3': return {07, 01, 07, 01, 07};
    case '4': return {05, 05, 07, 01, 01};
    case '5': return {07, 04, 07, 01, 07};
    case '6': return {07, 04, 07, 05, 07};
    case '7': return {07, 01, 01, 01, 01};
    case '8': return {07, 05, 07, 05, 07};
    case '9': return {07, 05, 07, 01, 07};
    case '*': return {00, 05, 02, 05, 00};
    case '#': return {05, 07, 05, 07, 05};
    default: return {00, 00, 00, 00, 00};
    }
}

// The keypad as a small state machine: keys hidden, keys shown, or door open with the keys hidden.
// Touches drive it forward and step() handles what depends on time alone. repaint() redraws the
// picture from this state, so it must follow each change that shows.
class FakeKeypad {
public:
    FakeKeypad() : m_frame(std::size_t{kWidth} * kHeight * 3, 0) { repaint(); }

    void set_ui(sim::PanelUi* ui) { m_ui = ui; }
    // Time since construction, cut to whole microseconds before it is scaled to picoseconds.
    sim::Picos now() const { return sim::Picos(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_start).count()) * sim::kPicosPerUs; }
    double now_ms() const { return double(now()) / double(sim::kPicosPerMs); }

    // Logs before it decides anything, so a touch that has no effect still shows up in the log. A
    // second touch without a release in between stops at m_down.
    void touch(int x, int y)
    {
        log("touch " + std::to_string(x) + "," + std::to_string(y));
        if (m_down) {
            return;
        }
        m_down = true;
        if (!m_shown) {
            if (!m_relay) {
                m_shown = true;
                m_code.clear();
                repaint();
            }
            // The touch that reveals the keys ends here, so the key that appears under the finger
            // is not pressed. While the door is open a touch reveals nothing.
            return;
        }
        int key = key_at(x, y);
        if (key < 0) {
            return;
        }
        m_pressed = key;
        repaint();
        play({{0, 1000}, {30, 0}});
        const char* label = kLabels[std::size_t(key)];
        if (label[0] == '#') {
            // Only the last four characters count, so 992473# opens the door too. The size test
            // comes first because size() - 4 is unsigned and would wrap on a shorter code.
            if (m_code.size() >= 4 && m_code.compare(m_code.size() - 4, 4, "2473") == 0) {
                m_relay = true;
                m_relay_until = now_ms() + 5000;
                m_shown = false;
                // The keys are hidden now; clearing the pressed key also keeps the coming release
                // from repainting for nothing.
                m_pressed = -1;
                repaint();
                log("Access granted");
                // Replaces the click started above, since play() keeps a single tune.
                play({{0, 784}, {120, 988}, {240, 1175}, {400, 0}});
            }
            // '#' discards the code whether or not it matched. '*' is left out of the code without
            // clearing it, so 24*73# still opens the door.
            m_code.clear();
        } else if (label[0] != '*') {
            m_code += label;
        }
    }

    void release()
    {
        log("release");
        m_down = false;
        if (m_pressed >= 0) {
            m_pressed = -1;
            repaint();
        }
    }

    // Has to be called regularly: the relay drops and the tone changes only here. The last tune
    // entry whose time has come wins, so entries must be in ascending order; 130 ms into the door
    // tune, those at 0 and 120 have passed and the tone is 988 Hz.
    void step()
    {
        const double t = now_ms();
        if (m_relay && t >= m_relay_until) {
            m_relay = false;
            log("Door locked");
        }
        m_tone = 0;
        for (const auto& [at, hz] : m_tune) {
            if (t >= m_tune_start + at) {
                m_tone = hz;
            }
        }
    }

    // The callbacks capture this, so the keypad must stay at its address and outlive whatever
    // holds them.
    sim::PanelSources sources()
    {
        sim::PanelSources s;
        s.lcd_frame = [this](std::vector<std::uint8_t>& rgb) { rgb = m_frame; };
        s.lcd_version = [this] { return m_lcd_version; };
        s.relay_on = [this] { return m_relay; };
        s.tone_hz = [this] { return m_tone; };
        s.touch = [this](int x, int y) { touch(x, y); };
        s.release = [this] { release(); };
        // Reports no keys while they are hidden. The rectangles repeat the grid arithmetic of
        // key_at() and repaint(), and the three must change together: index 4 is column 1, row 1,
        // hence x 85, y 95.
        s.keys = [this] {
            std::vector<sim::PanelKey> keys;
            if (m_shown) {
                for (int i = 0; i < 12; ++i) {
                    keys.push_back({kLabels[std::size_t(i)], 5 + 80 * (i % 3), 25 + 70 * (i / 3), 70, 60});
                }
            }
            return keys;
        };
        s.now = [this] { return now(); };
        s.mac = "02-4B-56-FA-CE-01";
        return s;
    }

private:
    // The right and bottom edges are exclusive. The first column covers x 5 to 74 and the second
    // starts at 85, so a touch at x 80 falls in the gap and gives -1.
    static int key_at(int x, int y)
    {
        for (int i = 0; i < 12; ++i) {
            int x0 = 5 + 80 * (i % 3);
            int y0 = 25 + 70 * (i / 3);
            if (x >= x0 && x < x0 + 70 && y >= y0 && y < y0 + 60) {
                return i;
            }
        }
        return -1;
    }

    void log(const std::string& text)
    {
        // The PanelUi is built from this object's sources and can only be set afterwards; lines
        // logged before that are dropped.
        if (m_ui != nullptr) {
            m_ui->on_serial_line(text, now());
        }
    }

    // Each entry is a start in milliseconds and a frequency in Hz, with 0 for silence. The closing
    // step() makes the first tone current at once instead of at the next pass of the main loop.
    void play(std::vector<std::pair<double, double>> tune)
    {
        m_tune = std::move(tune);
        m_tune_start = now_ms();
        step();
    }

    // Does no clipping: the rectangle must lie within the 240 by 320 frame. Pixels are stored row
    // by row as R, G, B, so pixel (1, 2) starts at byte (2 * 240 + 1) * 3 = 1443.
    void fill(int x0, int y0, int w, int h, std::uint32_t rgb)
    {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                std::uint8_t* p = &m_frame[(std::size_t(y) * kWidth + std::size_t(x)) * 3];
                p[0] = std::uint8_t(rgb >> 16);
                p[1] = std::uint8_t(rgb >> 8);
                p[2] = std::uint8_t(rgb);
            }
        }
    }

    void text(int x0, int y0, int scale, const char* s, std::uint32_t rgb)
    {
        // A character advances by four cells, three for the glyph and one blank.
        for (; *s; ++s, x0 += 4 * scale) {
            auto rows = glyph(*s);
            for (int r = 0; r < 5; ++r) {
                for (int c = 0; c < 3; ++c) {
                    if (rows[std::size_t(r)] & (4 >> c)) {
                        fill(x0 + c * scale, y0 + r * scale, scale, scale, rgb);
                    }
                }
            }
        }
    }

    void repaint()
    {
        fill(0, 0, kWidth, kHeight, 0x000000);
        fill(0, 20, kWidth, 1, 0xC0C0C0);
        fill(0, 299, kWidth, 1, 0xC0C0C0);
        fill(60, 306, 120, 8, 0xFFA500);  // where the hint would be
        if (m_shown) {
            for (int i = 0; i < 12; ++i) {
                int x0 = 5 + 80 * (i % 3);
                int y0 = 25 + 70 * (i / 3);
                fill(x0, y0, 70, 60, i == m_pressed ? 0x4C7BD9 : 0x1F3F9A);
                // At scale 6 a glyph is 18 by 30 pixels, so offsets of 26 and 15 centre it in the
                // 70 by 60 key.
                text(x0 + 26, y0 + 15, 6, kLabels[std::size_t(i)], 0xC0C0C0);
            }
        }
        // Raised on every repaint, so a changed number tells a reader of the frame to fetch it
        // again.
        ++m_lcd_version;
    }

    Clock::time_point m_start = Clock::now();
    sim::PanelUi* m_ui = nullptr;
    std::vector<std::uint8_t> m_frame;
    std::uint64_t m_lcd_version = 0;
    bool m_shown = false;
    bool m_down = false;
    int m_pressed = -1;
    bool m_relay = false;
    double m_relay_until = 0;
    std::string m_code;
    double m_tone = 0;
    std::vector<std::pair<double, double>> m_tune;
    double m_tune_start = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, which then asks for a free port.
            port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
            return 1;
        }
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    FakeKeypad keypad;
    try {
        // Declared after the keypad and inside the try block, so it is destroyed first, while the
        // callbacks' object still exists.
        sim::PanelUi ui(port, keypad.sources());
        keypad.set_ui(&ui);
        ui.start();
        std::printf("fake panel at %s\n", ui.url().c_str());
        // Output to a pipe is normally block-buffered; without the flush, a parent process waiting
        // for the URL would not see it.
        std::fflush(stdout);
        while (!g_stop) {
            keypad.step();
            ui.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ui.stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fake_panel_server: %s\n", error.what());
        return 1;
    }
    return 0;
}
