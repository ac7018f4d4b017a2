/*
 * Draws into a row-major pixel buffer and writes it out as an 8-bit RGB PNG through libpng.
 * Rectangles, frames and labels all end in set(), whose bounds check does the clipping for them. A
 * label turns each lit bit of a small built-in font into a filled square, and write_png reads the
 * finished buffer without changing it.
 */
#include "rgb_image.h"

#include <png.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace assetkit {

namespace {

// Each glyph: five rows of three bits, most significant bit leftmost.
struct LabelGlyph {
    char ch;
    std::uint8_t rows[5];
};

constexpr LabelGlyph kLabelFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 3, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}}, {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}},
    {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}},
    {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}},
    {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}},
    {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}},
    {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},
    {'.', {0, 0, 0, 0, 2}}, {':', {0, 2, 0, 2, 0}}, {'-', {0, 0, 7, 0, 0}},
    {'/', {1, 1, 2, 4, 4}}, {'(', {1, 2, 2, 2, 1}}, {')', {4, 2, 2, 2, 4}},
    {'%', {5, 1, 2, 4, 5}}, {'_', {0, 0, 0, 0, 7}}, {'+', {0, 2, 7, 2, 0}},
};

// Lower-case letters find the upper-case shapes. The cast to unsigned char is needed because
// toupper is undefined for negative values other than EOF. Returns null for a character the font
// lacks.
const LabelGlyph *find_label_glyph(char c)
{
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto &g : kLabelFont)
        if (g.ch == c)
            return &g;
    return nullptr;
}

} // namespace

// The width is widened before multiplying, so the product is not computed in int.
RgbImage::RgbImage(int width, int height, Rgb fill)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height, fill)
{
}

void RgbImage::set(int x, int y, Rgb c)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    m_pixels[static_cast<std::size_t>(y) * m_width + x] = c;
}

// Reading outside the picture gives black, the default Rgb, not the fill colour.
Rgb RgbImage::get(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return {};
    return m_pixels[static_cast<std::size_t>(y) * m_width + x];
}

void RgbImage::fill_rect(int x, int y, int w, int h, Rgb c)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            set(i, j, c);
}

// The frame lies inside the rectangle: with x 10 and w 5 the vertical sides are columns 10 and 14.
void RgbImage::frame_rect(int x, int y, int w, int h, Rgb c)
{
    for (int i = x; i < x + w; ++i) {
        set(i, y, c);
        set(i, y + h - 1, c);
    }
    for (int j = y; j < y + h; ++j) {
        set(x, j, c);
        set(x + w - 1, j, c);
    }
}

void RgbImage::draw_label(int x, int y, const std::string &text, Rgb c, int scale)
{
    for (char ch : text) {
        if (const LabelGlyph *g = find_label_glyph(ch)) {
            // The mask 4 >> col tests the bits 4, 2 and 1 from left to right, so a row value of 6
            // lights columns 0 and 1.
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (g->rows[row] & (4 >> col))
                        fill_rect(x + col * scale, y + row * scale, scale, scale, c);
        }
        // Three columns and one blank make the step. It is taken for unknown characters too, so a
        // space leaves a gap.
        x += 4 * scale;
    }
}

void RgbImage::write_png(const std::string &path) const
{
    // The deleter closes the file on every way out, including the throws below.
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        throw std::runtime_error("cannot open " + path + " for writing");

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng could not start writing " + path);
    }
    // libpng reports errors by jumping back here, where setjmp then returns non-zero, so this must
    // come before the writing calls.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed writing " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(m_width), static_cast<png_uint_32>(m_height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One buffer serves all rows, with three bytes per pixel in the order red, green, blue.
    std::vector<png_byte> row(static_cast<std::size_t>(m_width) * 3);
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const Rgb &p = m_pixels[static_cast<std::size_t>(y) * m_width + x];
            row[3 * x] = p.r;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.b;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

} // namespace assetkit
