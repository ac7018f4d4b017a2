// PNG files of pictures the simulator holds (the LCD's screenshots).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

// Writes an 8-bit RGB PNG of `width` x `height` pixels, rows from the top,
// 3 bytes (R, G, B) per pixel. Throws std::runtime_error naming the path
// and the reason when the picture does not fit the size or the file cannot
// be written.
void write_png(const std::string& path, unsigned width, unsigned height, std::span<const std::uint8_t> rgb888);

}  // namespace sim
