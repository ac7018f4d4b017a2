/*
 * Drives the demonstration screens through simulator requests and reads the results back as state,
 * tones and screenshots. Moves build on one another: go_to repeats next(), a tap on the right-hand
 * button, and polls panel_index() after each step. Each fixture keeps its PNG files in a directory
 * of its own, made before the panel starts and removed with the fixture. Expected colours pass
 * through glass() before they are compared with a picture.
 */
#include "tests/system/demo/demo_panel.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace demotest {

// A 24-bit colour as the 16-bit panel shows it: each channel cut to its
// 5, 6 or 5 bits, then widened again by repeating its top bits, as a
// screenshot reads the controller's memory.
std::uint32_t glass(std::uint32_t rgb)
{
    // Silver's 0xC0 becomes 0xC6 at 5 bits (24 << 3 | 24 >> 2) and 0xC3 at 6 bits (48 << 2 | 48 >>
    // 4), so 0xC0C0C0 reads back as 0xC6C3C6.
    const auto widen = [](std::uint32_t channel, unsigned bits) {
        const std::uint32_t kept = channel >> (8 - bits);
        return (kept << (8 - bits)) | (kept >> (2 * bits - 8));
    };
    return (widen((rgb >> 16) & 0xFF, 5) << 16) | (widen((rgb >> 8) & 0xFF, 6) << 8) | widen(rgb & 0xFF, 5);
}

DemoPanel::DemoPanel(bool open)
{
    // mkdtemp overwrites the X's in place, hence a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "keyvane-demo-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a directory for the screenshots");
    }
    m_dir = pattern;
    m_panel.open_keypad();
    if (open) {
        enter();
    }
}

DemoPanel::~DemoPanel()
{
    // With an error code a failed removal is dropped instead of thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void DemoPanel::enter()
{
    m_panel.press("*");
    m_panel.press("*");
    m_panel.step_until([](const Json& s) { return s["mode"] == "demo"; }, 200);
    m_panel.run(300);
}

int DemoPanel::panel_index()
{
    const Json s = state();
    return s["demo_panel"].is_null() ? -1 : s["demo_panel"].get<int>();
}

std::string DemoPanel::title() { return state()["demo_title"].get<std::string>(); }

void DemoPanel::tap(Point p)
{
    m_panel.request({{"cmd", "tap"}, {"x", p.x}, {"y", p.y}});
    m_panel.run(200);
}

void DemoPanel::go_to(int index)
{
    for (int guard = 0; panel_index() != index; ++guard) {
        // Stepping only goes forward: asking for a lower panel runs past panel 7 into the keypad,
        // where the index is -1, and throws.
        if (guard > 8 || panel_index() < 0) {
            throw std::runtime_error("cannot step to panel " + std::to_string(index));
        }
        next();
    }
}

Picture DemoPanel::screenshot()
{
    const std::string path = m_dir + "/shot" + std::to_string(m_shots++) + ".png";
    m_panel.request({{"cmd", "screenshot"}, {"path", path}});
    return screentest::load_png(path);
}

std::vector<double> DemoPanel::clicks_since(double t_ms)
{
    std::vector<double> out;
    for (const keypadtest::Tone& t : m_panel.tones_since(t_ms)) {
        if (t.hz == 784) {
            out.push_back(t.t_ms);
        }
    }
    return out;
}

bool same_pixels(const Picture& a, const Rect& ra, const Picture& b, const Rect& rb)
{
    // Throwing matters because a plain false would satisfy an EXPECT_FALSE.
    if (ra.x1 - ra.x0 != rb.x1 - rb.x0 || ra.y1 - ra.y0 != rb.y1 - rb.y0) {
        throw std::invalid_argument("areas of different sizes");
    }
    return a.crop(ra) == b.crop(rb);
}

int count_glass(const Picture& p, const Rect& area, std::uint32_t rgb) { return p.count_of(area, glass(rgb)); }

Rect lamp_area(int x0, int y0, int x1, int y1)
{
    // For x 190 to 239: 190 + 25 - 10 = 205, so the lamp covers 205 to 224.
    const int x = x0 + (x1 - x0 + 1) / 2 - 10;
    const int y = y0 + (y1 - y0 + 1) / 2 - 10;
    return {x, y, x + 19, y + 19};
}

}  // namespace demotest
