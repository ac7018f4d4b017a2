#include "sim/host/png_writer.h"

#include <png.h>

#include <stdexcept>

namespace sim {

void write_png(const std::string& path, unsigned width, unsigned height, std::span<const std::uint8_t> rgb888)
{
    const std::size_t expected = static_cast<std::size_t>(width) * height * 3;
    if (width == 0 || height == 0) {
        throw std::runtime_error("cannot write PNG '" + path + "': the picture is empty");
    }
    if (rgb888.size() != expected) {
        throw std::runtime_error("cannot write PNG '" + path + "': " + std::to_string(rgb888.size()) +
                                 " bytes given for " + std::to_string(width) + " x " + std::to_string(height) +
                                 " RGB pixels (" + std::to_string(expected) + " needed)");
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb888.data(),
                                           static_cast<png_int_32>(width * 3), nullptr);
    if (!ok) {
        std::string reason = image.message[0] ? image.message : "unknown libpng error";
        png_image_free(&image);
        throw std::runtime_error("cannot write PNG '" + path + "': " + reason);
    }
}

}  // namespace sim
