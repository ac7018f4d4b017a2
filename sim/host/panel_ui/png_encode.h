// PNG encoding into memory, for pictures served over HTTP.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// An 8-bit RGB picture (rows from the top, no padding) as a PNG file.
// Favours speed over size: the page asks for a new picture at every change
// of the screen. Throws std::runtime_error if libpng fails.
std::vector<std::uint8_t> encode_png_rgb(std::span<const std::uint8_t> rgb, int width, int height);

}  // namespace sim
