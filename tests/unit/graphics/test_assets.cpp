/*
 * Turns text art, pixel indices and raw bytes into the fonts and images that tests need. Glyph art
 * is flattened to pixels, coded as runs or bits, and given a two-byte head; the font constructors
 * then join such records in one byte vector and note where each begins. Images are built in a
 * similar way: indices are packed into rows, compressed if asked, and put behind a header.
 * Decompress undoes Compress, so the two must agree on the item layout.
 */
#include "tests/unit/graphics/test_assets.h"

#include <algorithm>
#include <stdexcept>

namespace gfxtest {

// Row breaks are dropped, so a run of pixels may carry on from one row into the next. Empty art
// gives width 0 and no pixels.
static std::vector<bool> Pixels(const GlyphArt& art, unsigned* width) {
    *width = art.empty() ? 0 : static_cast<unsigned>(art[0].size());
    std::vector<bool> px;
    for (const auto& row : art) {
        if (row.size() != *width) throw std::invalid_argument("ragged glyph art");
        for (char c : row) px.push_back(c == '#');
    }
    return px;
}

static std::vector<unsigned char> Record(unsigned width, std::vector<unsigned char> data) {
    // The length byte counts itself and the width byte, so at most 253 data bytes fit.
    if (data.size() + 2 > 255) throw std::invalid_argument("glyph too long");
    data.insert(data.begin(), {static_cast<unsigned char>(data.size() + 2),
                               static_cast<unsigned char>(width)});
    return data;
}

// The short form is one byte, unset count in the high four bits, set count in the low four. Longer
// runs use 0x00 and a count of eights, with the top bit marking set pixels. For 20 unset and 18
// set: 00 02 leaves 4 unset, 4F takes 4 and 15, and 03 the last 3.
static void EmitPair(std::vector<unsigned char>& out, unsigned off, unsigned on) {
    while (off > 15) {
        // The cap of 127 keeps the top bit clear; a run above 1016 pixels goes round again.
        unsigned n = std::min(off / 8, 127u);
        out.push_back(0x00);
        out.push_back(static_cast<unsigned char>(n));
        off -= 8 * n;
    }
    unsigned first = std::min(on, 15u);
    // Two zero counts must write nothing, because a 0x00 byte opens a long run.
    if (off || first) out.push_back(static_cast<unsigned char>((off << 4) | first));
    on -= first;
    while (on > 15) {
        unsigned n = std::min(on / 8, 127u);
        out.push_back(0x00);
        out.push_back(static_cast<unsigned char>(0x80 | n));
        on -= 8 * n;
    }
    if (on) out.push_back(static_cast<unsigned char>(on));
}

std::vector<unsigned char> RleGlyph(const GlyphArt& art) {
    unsigned width;
    std::vector<bool> px = Pixels(art, &width);
    std::vector<unsigned char> data;
    std::size_t i = 0;
    // Either run may be empty, at the start or end of the art, but not both, so the loop always
    // moves on.
    while (i < px.size()) {
        unsigned off = 0, on = 0;
        while (i < px.size() && !px[i]) ++off, ++i;
        while (i < px.size() && px[i]) ++on, ++i;
        EmitPair(data, off, on);
    }
    return Record(width, data);
}

std::vector<unsigned char> BitmapGlyph(const GlyphArt& art) {
    unsigned width;
    std::vector<bool> px = Pixels(art, &width);
    // Rows are not padded: 5 by 3 pixels are 15 bits in 2 bytes.
    std::vector<unsigned char> data((px.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < px.size(); ++i)
        if (px[i]) data[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    return Record(width, data);
}

TestFont::TestFont(unsigned char format, unsigned char max_width, unsigned char height,
                   unsigned char baseline, const std::map<int, std::vector<unsigned char>>& glyphs,
                   const std::vector<unsigned char>& filler) {
    m_font.ucFormat = format;
    m_font.ucMaxWidth = max_width;
    m_font.ucHeight = height;
    m_font.ucBaseline = baseline;
    for (int c = 0x20; c <= 0x7E; ++c) {
        auto it = glyphs.find(c);
        const auto& rec = it != glyphs.end() ? it->second : filler;
        m_font.pusOffset[c - 0x20] = static_cast<std::uint16_t>(m_data.size());
        m_data.insert(m_data.end(), rec.begin(), rec.end());
    }
    m_font.pusOffset[95] = 0;
    // Taken after the last insert, since growth can move the bytes.
    m_font.pucData = m_data.data();
}

TestFont::TestFont(unsigned char format, unsigned char max_width, unsigned char height,
                   unsigned char baseline, unsigned char first, unsigned char last,
                   const std::map<int, std::vector<unsigned char>>& glyphs)
    : m_extended(true) {
    // The counter is an int so that a last character of 255 still ends the loop. A missing glyph
    // makes at() throw.
    for (int c = first; c <= last; ++c) {
        const auto& rec = glyphs.at(c);
        m_offsets.push_back(static_cast<std::uint16_t>(m_data.size()));
        m_data.insert(m_data.end(), rec.begin(), rec.end());
    }
    m_ex.ucFormat = static_cast<unsigned char>(format | FONT_FMT_EX);
    m_ex.ucMaxWidth = max_width;
    m_ex.ucHeight = height;
    m_ex.ucBaseline = baseline;
    m_ex.ucFirst = first;
    m_ex.ucLast = last;
    m_ex.pusOffset = m_offsets.data();
    m_ex.pucData = m_data.data();
}

std::vector<unsigned char> PackRows(int bpp, int width, int height,
                                    const std::vector<unsigned>& indices) {
    int stride = (width * bpp + 7) / 8;
    std::vector<unsigned char> out(static_cast<std::size_t>(stride * height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned v = indices.at(static_cast<std::size_t>(y * width + x));
            int bit = x * bpp;
            // At 4 bpp pixel 0 is shifted by 4 and pixel 1 by 0. An index must fit in bpp bits or
            // it spills into its neighbours.
            int shift = 8 - bpp - (bit % 8);
            out[static_cast<std::size_t>(y * stride + bit / 8)] |=
                static_cast<unsigned char>(v << shift);
        }
    }
    return out;
}

std::vector<unsigned char> Compress(const std::vector<unsigned char>& raw) {
    std::vector<unsigned char> out;
    // Bytes before the start read as 0, so nine leading zeros match at once and become 80 FF.
    auto src = [&](long i) -> unsigned char { return i < 0 ? 0 : raw[static_cast<std::size_t>(i)]; };
    std::size_t pos = 0;
    while (pos < raw.size()) {
        // Kept as an index because push_back may move the buffer.
        std::size_t flag_at = out.size();
        out.push_back(0);
        for (int item = 0; item < 8 && pos < raw.size(); ++item) {
            int best_len = 0, best_back = 0;
            for (int back = 1; back <= 32; ++back) {
                int len = 0;
                // A match may run into the bytes it is producing: distance 1 repeats one byte up
                // to nine times.
                while (len < 9 && pos + len < raw.size() &&
                       src(static_cast<long>(pos + len) - back) == raw[pos + len])
                    ++len;
                if (len > best_len) best_len = len, best_back = back;
            }
            if (best_len >= 2) {
                out[flag_at] |= static_cast<unsigned char>(0x80 >> item);
                // Distance 4 and length 5 give 28 << 3 | 3, or E3. Lengths 2 to 9 fit the three
                // low bits.
                out.push_back(static_cast<unsigned char>(((32 - best_back) << 3) | (best_len - 2)));
                pos += static_cast<std::size_t>(best_len);
            } else {
                out.push_back(raw[pos++]);
            }
        }
    }
    return out;
}

std::vector<unsigned char> Decompress(const std::vector<unsigned char>& stream, std::size_t size,
                                      std::size_t* used) {
    std::vector<unsigned char> out;
    std::size_t in = 0;
    auto back = [&](std::size_t distance) -> unsigned char {
        return distance > out.size() ? 0 : out[out.size() - distance];
    };
    while (out.size() < size) {
        unsigned flags = stream.at(in++);
        for (unsigned bit = 0x80; bit && out.size() < size; bit >>= 1) {
            if (flags & bit) {
                unsigned m = stream.at(in++);
                // Bytes are appended one at a time so that an overlapping match can read what it
                // has just written.
                for (unsigned k = 0; k < (m & 7) + 2; ++k) out.push_back(back(32 - (m >> 3)));
            } else {
                out.push_back(stream.at(in++));
            }
        }
    }
    if (used) *used = in;
    // Cuts off what a last match wrote beyond size.
    out.resize(size);
    return out;
}

std::vector<unsigned char> MakeImage(int bpp, int width, int height,
                                     const std::vector<std::uint32_t>& palette,
                                     const std::vector<unsigned>& indices, bool compressed) {
    std::vector<unsigned char> img{
        static_cast<unsigned char>(bpp | (compressed ? 0x80 : 0)),
        static_cast<unsigned char>(width & 0xFF), static_cast<unsigned char>(width >> 8),
        static_cast<unsigned char>(height & 0xFF), static_cast<unsigned char>(height >> 8)};
    if (bpp != 1) {
        // Stored less one so that 256 colours fit in a byte; the palette must not be empty.
        img.push_back(static_cast<unsigned char>(palette.size() - 1));
        for (std::uint32_t rgb : palette) {
            img.push_back(static_cast<unsigned char>(rgb));
            img.push_back(static_cast<unsigned char>(rgb >> 8));
            img.push_back(static_cast<unsigned char>(rgb >> 16));
        }
    }
    std::vector<unsigned char> data = PackRows(bpp, width, height, indices);
    if (compressed) data = Compress(data);
    img.insert(img.end(), data.begin(), data.end());
    return img;
}

} // namespace gfxtest
