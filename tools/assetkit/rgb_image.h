// An RGB picture in memory, for the contact sheets the asset generators
// write so that a person can judge glyphs and pictures at a glance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetkit {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

class RgbImage {
public:
    RgbImage(int width, int height, Rgb fill = {});

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Writes outside the picture are dropped, so callers can draw near edges.
    void set(int x, int y, Rgb c);
    Rgb get(int x, int y) const;
    void fill_rect(int x, int y, int w, int h, Rgb c);
    void frame_rect(int x, int y, int w, int h, Rgb c);

    // A 3 x 5 pixel font for labels (digits, upper-case letters, a little
    // punctuation), scaled by an integer factor.
    void draw_label(int x, int y, const std::string &text, Rgb c, int scale = 1);

    // Throws std::runtime_error when the file cannot be written.
    void write_png(const std::string &path) const;

private:
    int m_width;
    int m_height;
    std::vector<Rgb> m_pixels;
};

} // namespace assetkit
