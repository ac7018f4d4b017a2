// Screenshots of the panel as the tests look at them: the PNG the simulator
// wrote, read back into 0x00RRGGBB pixels, and the panel driven to chosen
// virtual times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/system/support/sim_process.h"

namespace screentest {

constexpr int kWidth = 240;
constexpr int kHeight = 320;

struct Rect {
    int x0, y0, x1, y1;  // inclusive
};

class Picture {
public:
    Picture() = default;
    Picture(int width, int height, std::vector<std::uint32_t> pixels);

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint32_t at(int x, int y) const { return m_pixels[static_cast<std::size_t>(y * m_width + x)]; }

    // The pixels of `area`, row by row.
    std::vector<std::uint32_t> crop(const Rect& area) const;
    // Pixels of `area` that are not `colour`.
    int count_other_than(const Rect& area, std::uint32_t colour) const;
    int count_of(const Rect& area, std::uint32_t colour) const;
    // Smallest rectangle holding every pixel of `area` that is not black;
    // x0 > x1 when there is none.
    Rect extent(const Rect& area) const;

    bool operator==(const Picture&) const = default;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};

Picture load_png(const std::string& path);

// One keyvane-sim under test, with the screenshots it writes kept in a
// directory of its own.
class Panel {
public:
    explicit Panel(std::vector<std::string> args = {});
    ~Panel();

    // Runs until virtual time `ms` (never backwards).
    void run_to(std::int64_t ms);
    void run(std::int64_t ms);
    std::int64_t now_ms() const { return m_now; }
    Picture screenshot();
    systest::Json state();
    systest::Json request(const systest::Json& request);

private:
    systest::SimProcess m_sim;
    std::string m_dir;
    int m_shots = 0;
    std::int64_t m_now = 0;
};

// The rows of a picture that differ from black, as a short text for a
// failure message.
std::string describe_rows(const Picture& picture, int y0, int y1);

}  // namespace screentest
