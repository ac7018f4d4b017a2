/*
 * Turns packed RGB888 pixels into a PNG held in a vector, row by row through libpng. Output
 * arrives in pieces at append_bytes, which finds the vector through libpng's io pointer. A libpng
 * error jumps back to the setjmp in encode_png_rgb and leaves it as an exception, so the jump
 * target must be set before the first write call.
 */
#include "sim/host/panel_ui/png_encode.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

}  // namespace

std::vector<std::uint8_t> encode_png_rgb(std::span<const std::uint8_t> rgb, int width, int height)
{
    // The exact size keeps the row pointers below inside the span: 240 x 320 needs 230400 bytes.
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * std::size_t(height) * 3) {
        throw std::invalid_argument("encode_png_rgb: " + std::to_string(rgb.size()) +
                                    " bytes do not make a " + std::to_string(width) + "x" +
                                    std::to_string(height) + " RGB picture");
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        throw std::runtime_error("libpng: cannot create a write structure");
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng: cannot create an info structure");
    }
    // Nothing with a destructor lives between setjmp and the libpng calls
    // below but `out`, which was constructed before it.
    std::vector<std::uint8_t> out;
    // Only a first guess, 57600 bytes for 230400 of pixels; the vector grows if the PNG is larger.
    out.reserve(rgb.size() / 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng: encoding failed");
    }
    png_set_write_fn(png, &out, append_bytes, flush_nothing);
    png_set_compression_level(png, 1);
    // Sub stores each byte's difference from the pixel to its left, so flat areas become zeros
    // that even level 1, zlib's fastest, packs well.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int row = 0; row < height; ++row) {
        // libpng's row pointer is not const, but writing only reads it.
        auto* line = const_cast<png_bytep>(rgb.data() + std::size_t(row) * std::size_t(width) * 3);
        png_write_row(png, line);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace sim
