// The panel's pictures, drawn here from geometry (and, for the lettering,
// from a Computer Modern face) rather than taken from files.
#pragma once

#include "rgb_image.h"

#include <string>
#include <string_view>
#include <vector>

namespace imagegen {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<assetkit::Rgb> pixels; // row-major, full colour before quantising
};

struct PictureSpec {
    std::string_view symbol;      // g_pucLogo
    std::string_view file_stem;   // logo -> logo.cpp
    std::string_view description; // for the source's header
    int width;
    int height;
    int bits_per_pixel; // 4 (16 colours) or 8 (64 colours)
};

extern const PictureSpec kPictures[12];

// Throws std::runtime_error when a face the lettering needs is missing.
Picture draw_picture(const PictureSpec &spec, const std::string &face_dir);

} // namespace imagegen
