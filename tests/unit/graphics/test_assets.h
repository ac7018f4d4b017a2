// Small fonts and images built by hand in the tests, in the firmware's own
// formats, so that the library is tested without the generated assets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/grlib.h"

namespace gfxtest {

// A glyph drawn as text rows: '#' is a set pixel, anything else unset.
using GlyphArt = std::vector<std::string>;

// Glyph record bytes (length, width, data) coded with the run-length code
// or as a plain bitmap.
std::vector<unsigned char> RleGlyph(const GlyphArt& art);
std::vector<unsigned char> BitmapGlyph(const GlyphArt& art);

// Holds the glyph records and the font record that points into them.
// Characters without a glyph of their own get `filler` (a plain font must
// have a record for every character from 0x20 to 0x7E).
class TestFont {
public:
    TestFont(unsigned char format, unsigned char max_width, unsigned char height,
             unsigned char baseline, const std::map<int, std::vector<unsigned char>>& glyphs,
             const std::vector<unsigned char>& filler);
    // An extended font covering first..last; every character in the range
    // needs a glyph.
    TestFont(unsigned char format, unsigned char max_width, unsigned char height,
             unsigned char baseline, unsigned char first, unsigned char last,
             const std::map<int, std::vector<unsigned char>>& glyphs);
    TestFont(const TestFont&) = delete;
    TestFont& operator=(const TestFont&) = delete;

    const tFont* font() const {
        return m_extended ? reinterpret_cast<const tFont*>(&m_ex) : &m_font;
    }

private:
    bool m_extended = false;
    std::vector<unsigned char> m_data;
    std::vector<std::uint16_t> m_offsets;
    tFont m_font{};
    tFontEx m_ex{};
};

// Pixel indices, row after row, packed at bpp bits with rows starting on
// byte boundaries, leftmost pixel in the most significant bits.
std::vector<unsigned char> PackRows(int bpp, int width, int height,
                                    const std::vector<unsigned>& indices);

// Codes bytes with the 32-byte window compression (greedy longest match).
std::vector<unsigned char> Compress(const std::vector<unsigned char>& raw);

// Decodes a compressed stream into `size` bytes (the reference decoder of
// the tests, written from the format; used to check Compress).
std::vector<unsigned char> Decompress(const std::vector<unsigned char>& stream, std::size_t size,
                                      std::size_t* used = nullptr);

// A whole image: header, palette (24-bit colours, for 4 and 8 bpp only),
// pixel data, compressed or not.
std::vector<unsigned char> MakeImage(int bpp, int width, int height,
                                     const std::vector<std::uint32_t>& palette,
                                     const std::vector<unsigned>& indices, bool compressed);

} // namespace gfxtest
