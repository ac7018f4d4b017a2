/*
 * Checks a picture's size, encodes it in memory with encode_png_rgb and writes the result to a
 * file, reporting each failure with the path.
 */
#include "sim/host/png_writer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "sim/host/panel_ui/png_encode.h"

namespace sim {

void write_png(const std::string& path, unsigned width, unsigned height, std::span<const std::uint8_t> rgb888)
{
    // Widened before multiplying, so that the product is not cut to 32 bits.
    const std::size_t expected = static_cast<std::size_t>(width) * height * 3;
    if (width == 0 || height == 0) {
        throw std::runtime_error("cannot write PNG '" + path + "': the picture is empty");
    }
    if (rgb888.size() != expected) {
        throw std::runtime_error("cannot write PNG '" + path + "': " + std::to_string(rgb888.size()) +
                                 " bytes given for " + std::to_string(width) + " x " + std::to_string(height) +
                                 " RGB pixels (" + std::to_string(expected) + " needed)");
    }
    // The page's quick encoding: tests take a screenshot at every look, and
    // libpng's default compression took longer than the simulated run
    // between two looks.
    const std::vector<std::uint8_t> png = encode_png_rgb(rgb888, static_cast<int>(width), static_cast<int>(height));
    // Opened, and so truncated, only after encoding has succeeded; a rejected picture leaves an
    // existing file as it was.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot write PNG '" + path + "': " + std::strerror(errno));
    }
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closing pushes out buffered bytes, so a full disk shows in the check below instead of
    // passing unnoticed in the destructor.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write PNG '" + path + "': the write failed");
    }
}

}  // namespace sim
