// Reducing a drawn picture to the 16 or 64 colours of its palette.
#pragma once

#include "rgb_image.h"

#include <cstdint>
#include <vector>

namespace imagegen {

struct Quantised {
    std::vector<assetkit::Rgb> palette;  // exactly the requested number of entries
    std::vector<std::uint8_t> indices;   // one per pixel, row-major
};

// Median cut over the picture's colours weighted by how many pixels use
// them, refined by a few rounds of k-means, then every pixel mapped to its
// nearest entry. Pure black, where the picture has it, keeps an entry of its
// own so that backgrounds stay exactly black. No dithering: flat areas stay
// flat, which is what the window compression pays for. Deterministic:
// ties are broken by colour value, never by memory order.
Quantised quantise(const std::vector<assetkit::Rgb> &pixels, int palette_size);

} // namespace imagegen
