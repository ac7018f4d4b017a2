// Decoders for the two asset formats, written from the formats alone and
// independent of the generators' encoders and of the graphics library, so
// that each side checks the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace assettest {

// One glyph record decoded into its cell. Pixels are 1 (set), 0 (unset) or
// -1 where the record stopped before reaching them.
struct DecodedGlyph {
    int length = 0;
    int width = 0;
    int height = 0;
    std::vector<int> pixels;
    int coded = 0;           // pixels the record covers
    bool overran = false;    // a code ran past the end of the cell

    int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

DecodedGlyph DecodeGlyphRecord(const std::uint8_t *record, int height);

// A palette image: header, palette (as 0xRRGGBB) and the pixel rows after
// decompression (stride x height bytes).
struct DecodedImage {
    int format = 0;
    int width = 0;
    int height = 0;
    int bits_per_pixel = 0;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> rows;
    std::size_t stored_bytes_used = 0; // bytes of the array the decoder read
    int overshoot = 0;                 // bytes the last match produced beyond the rows

    int stride() const { return (width * bits_per_pixel + 7) / 8; }
    int index_at(int x, int y) const;
};

// Empty when the data ends before the image is complete.
std::optional<DecodedImage> DecodeImage(const std::uint8_t *image, std::size_t size);

// The bytes of the array defined in a generated source file, read from its
// text: "name[N] = { 0x.., ... };". Empty when the file or array is missing
// or the declared bound differs from the number of values.
std::optional<std::vector<std::uint8_t>> ReadArrayFromSource(const std::string &path, const std::string &name);

// Directory of the source tree (the tests get it from the environment).
std::string SourceDir();

} // namespace assettest
