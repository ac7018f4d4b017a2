// The two pictures of the web pages, drawn by the tool and encoded in their
// file formats: the maker's logo as a GIF89a and the page icon as an ICO.
#pragma once

#include "rgb_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace webgen {

constexpr int kLogoWidth = 300;
constexpr int kLogoHeight = 70;

// The maker's name in light grey on a dark field, as on the panel's own
// banner, lettered with the Computer Modern bold face in face_dir. The
// picture is returned too, for the contact sheet.
std::vector<std::uint8_t> logo_gif(const std::string &face_dir, assetkit::RgbImage &picture);

// An icon file with two 16 x 16 images: one of 16 colours (4 bits per
// pixel), then one of 256 colours (8 bits per pixel). `pictures` receives
// both as drawn, side by side.
std::vector<std::uint8_t> favicon_ico(assetkit::RgbImage &pictures);

} // namespace webgen
