/*
 * Turns glyph records and palette images back into pixels, and lifts generated arrays out of their
 * source text. The two decoders treat bad input differently: DecodeImage checks each read against
 * the size it is given and returns empty when data runs out, while DecodeGlyphRecord takes no
 * size, reads as far as the record's own length byte says and reports trouble through the fields
 * of its result.
 */
#include "asset_decoders.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace assettest {

DecodedGlyph DecodeGlyphRecord(const std::uint8_t *record, int height)
{
    DecodedGlyph g;
    g.length = record[0];
    g.width = record[1];
    g.height = height;
    const int total = g.width * height;
    g.pixels.assign(static_cast<std::size_t>(total), -1);
    // Appends a run at the position g.coded. Pixels beyond the cell are dropped and only flagged,
    // so coded never exceeds total.
    auto put = [&](int count, int value) {
        for (int k = 0; k < count; ++k) {
            if (g.coded >= total) {
                g.overran = true;
                return;
            }
            g.pixels[static_cast<std::size_t>(g.coded++)] = value;
        }
    };
    int i = 2;
    while (i < g.length) {
        // A nonzero byte holds an unset count above a set count: 0x31 is 3 unset, then 1 set. Zero
        // is an escape whose next byte counts in eights, its top bit choosing set pixels: 0x18 is
        // 192 unset, 0x82 is 16 set.
        const std::uint8_t b = record[i++];
        if (b != 0) {
            put(b >> 4, 0);
            put(b & 0x0F, 1);
        } else if (i < g.length) {
            const std::uint8_t n = record[i++];
            if (n & 0x80)
                put((n & 0x7F) * 8, 1);
            else
                put(n * 8, 0);
        } else {
            g.overran = true; // an escape with no count byte
        }
    }
    return g;
}

int DecodedImage::index_at(int x, int y) const
{
    // The leftmost pixel sits in the highest bits of its byte. At 4 bits per pixel x = 5 is the
    // low half of byte 2; at 1 bit x = 10 is bit 5 of byte 1.
    const std::uint8_t b = rows[static_cast<std::size_t>(y) * stride() + x * bits_per_pixel / 8];
    switch (bits_per_pixel) {
    case 8: return b;
    case 4: return x % 2 == 0 ? b >> 4 : b & 0x0F;
    default: return (b >> (7 - x % 8)) & 1;
    }
}

std::optional<DecodedImage> DecodeImage(const std::uint8_t *image, std::size_t size)
{
    if (size < 5)
        return std::nullopt;
    DecodedImage d;
    d.format = image[0];
    d.bits_per_pixel = image[0] & 0x7F;
    d.width = image[1] | (image[2] << 8);
    d.height = image[3] | (image[4] << 8);
    std::size_t pos = 5;
    // One-bit images carry no palette, so their rows start right after the five-byte header.
    if (d.bits_per_pixel != 1) {
        if (size < 6)
            return std::nullopt;
        const int entries = image[5] + 1;
        pos = 6;
        for (int e = 0; e < entries; ++e, pos += 3) {
            if (pos + 3 > size)
                return std::nullopt;
            // Entries are stored blue, green, red.
            d.palette.push_back(static_cast<std::uint32_t>(image[pos + 2]) << 16 |
                                static_cast<std::uint32_t>(image[pos + 1]) << 8 | image[pos]);
        }
    }
    const std::size_t want = static_cast<std::size_t>(d.stride()) * d.height;
    // With the top bit of the format clear the rows are stored as they are.
    if (!(d.format & 0x80)) {
        if (pos + want > size)
            return std::nullopt;
        d.rows.assign(image + pos, image + pos + want);
        d.stored_bytes_used = pos + want;
        return d;
    }
    // A 32-byte history that starts as zeros; matches copy one byte at a
    // time from 32 - (M >> 3) bytes back.
    std::uint8_t history[32] = {};
    std::size_t written = 0;
    std::vector<std::uint8_t> out;
    while (out.size() < want) {
        if (pos >= size)
            return std::nullopt;
        const std::uint8_t flags = image[pos++];
        // Flags are used from the top bit down, and a set bit means a match. The loop stops as
        // soon as the rows are full, as the last flag byte may have bits left over. A match still
        // runs to its full length, which is where overshoot comes from.
        for (int bit = 7; bit >= 0 && out.size() < want; --bit) {
            if (pos >= size)
                return std::nullopt;
            const std::uint8_t item = image[pos++];
            if (!((flags >> bit) & 1)) {
                history[written++ % 32] = item;
                out.push_back(item);
            } else {
                // Five bits give a distance of 1 to 32 and three bits a length of 2 to 9.
                const std::size_t back = 32 - (item >> 3);
                for (int k = 0; k < (item & 7) + 2; ++k) {
                    const std::uint8_t v = history[(written + 32 - back) % 32];
                    // Storing each byte before the next is fetched lets a match be longer than its
                    // distance: 1 back for 9 bytes repeats the last byte nine times.
                    history[written++ % 32] = v;
                    out.push_back(v);
                }
            }
        }
    }
    d.overshoot = static_cast<int>(out.size() - want);
    out.resize(want);
    d.rows = std::move(out);
    d.stored_bytes_used = pos;
    return d;
}

std::optional<std::vector<std::uint8_t>> ReadArrayFromSource(const std::string &path, const std::string &name)
{
    std::ifstream f(path);
    if (!f)
        return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    // The word boundary keeps the name from matching the tail of a longer identifier. The name
    // enters the pattern unescaped, so it must hold no regex characters.
    const std::regex head("\\b" + name + "\\[(\\d+)\\] = \\{");
    std::smatch m;
    if (!std::regex_search(text, m, head))
        return std::nullopt;
    const std::size_t bound = std::stoul(m[1]);
    const std::size_t begin = static_cast<std::size_t>(m.position(0) + m.length(0));
    const std::size_t end = text.find("};", begin);
    if (end == std::string::npos)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // Values only; the comment lines between glyphs carry no hex numbers
    // that start with 0x.
    std::istringstream body(text.substr(begin, end - begin));
    std::string line;
    const std::regex value("0x([0-9A-Fa-f]{2})");
    while (std::getline(body, line)) {
        const std::size_t comment = line.find("//");
        if (comment != std::string::npos)
            line.resize(comment);
        for (std::sregex_iterator it(line.begin(), line.end(), value), stop; it != stop; ++it)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul((*it)[1], nullptr, 16)));
    }
    if (bytes.size() != bound)
        return std::nullopt;
    return bytes;
}

std::string SourceDir()
{
    const char *dir = std::getenv("KEYVANE_SOURCE_DIR");
    // A variable that is set but empty counts as unset, and the compiled-in directory is used.
    return dir && *dir ? dir : KV_SOURCE_DIR;
}

} // namespace assettest
