// A one-bit glyph cell as fontgen renders it: `height` rows of `width`
// pixels, row-major, 1 = set (drawn in the foreground colour).
#pragma once

#include <cstdint>
#include <vector>

namespace fontgen {

struct GlyphBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] != 0; }
};

} // namespace fontgen
