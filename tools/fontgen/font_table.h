// The ten fonts of the panel: which Computer Modern face, at what size, into
// which cell. The cell metrics and glyph widths are what the screens lay out
// against; the pixel size is chosen per face so that the em dash, the widest
// glyph, comes out as wide as the layout expects.
#pragma once

#include <cstdint>
#include <string_view>

namespace fontgen {

struct FontSpec {
    std::string_view name;      // "Cm22" -> g_sFontCm22, g_pucCm22Data, fontcm22.cpp
    std::string_view face_file; // under the CMU font directory
    std::string_view face_name; // for the generated file's header
    double pixels_per_em;
    int max_width;
    int height;
    int baseline;
};

inline constexpr FontSpec kFonts[] = {
    {"Cm12", "cmunrm.ttf", "CMU Serif Roman", 11.0, 10, 13, 10},
    {"Cm14", "cmunrm.ttf", "CMU Serif Roman", 13.0, 12, 14, 11},
    {"Cm18", "cmunrm.ttf", "CMU Serif Roman", 17.0, 16, 20, 15},
    {"Cm20", "cmunrm.ttf", "CMU Serif Roman", 20.0, 18, 22, 17},
    {"Cm20b", "cmunbx.ttf", "CMU Serif Bold Extended", 18.0, 19, 21, 16},
    {"Cm22", "cmunrm.ttf", "CMU Serif Roman", 21.0, 19, 22, 17},
    {"Cm26", "cmunrm.ttf", "CMU Serif Roman", 25.0, 23, 27, 20},
    {"Cm30", "cmunrm.ttf", "CMU Serif Roman", 30.0, 27, 31, 23},
    {"Cmss18i", "cmunsi.ttf", "CMU Sans Serif Oblique", 16.5, 16, 20, 15},
    {"Cmss48", "cmunss.ttf", "CMU Sans Serif", 48.0, 44, 49, 37},
};

// The Computer Modern text layout puts typographic marks where ASCII has
// characters that TeX text never needs; every other printable position is
// the ASCII character itself.
inline std::uint32_t layout_codepoint(int ch)
{
    switch (ch) {
    case 0x22: return 0x201D; // closing double quote
    case 0x27: return 0x2019; // closing single quote
    case 0x3C: return 0x00A1; // inverted exclamation mark
    case 0x3E: return 0x00BF; // inverted question mark
    case 0x5C: return 0x201C; // opening double quote
    case 0x5E: return 0x02C6; // circumflex accent
    case 0x5F: return 0x02D9; // dot accent
    case 0x60: return 0x2018; // opening single quote
    case 0x7B: return 0x2013; // en dash
    case 0x7C: return 0x2014; // em dash
    case 0x7D: return 0x02DD; // double acute accent
    case 0x7E: return 0x02DC; // tilde accent
    default: return static_cast<std::uint32_t>(ch);
    }
}

} // namespace fontgen
