// Rendering one face at one size into one-bit glyph cells with FreeType.
#pragma once

#include "glyph_bitmap.h"

#include <cstdint>
#include <string>

typedef struct FT_LibraryRec_ *FT_Library;
typedef struct FT_FaceRec_ *FT_Face;

namespace fontgen {

struct RenderedGlyph {
    GlyphBitmap cell;
    int clipped_pixels = 0; // ink that fell outside the cell (reported, not fatal)
};

class GlyphRenderer {
public:
    // Throws std::runtime_error when the face cannot be loaded or sized.
    GlyphRenderer(const std::string &face_path, double pixels_per_em);
    ~GlyphRenderer();
    GlyphRenderer(const GlyphRenderer &) = delete;
    GlyphRenderer &operator=(const GlyphRenderer &) = delete;

    // The glyph of `codepoint` in a cell `height` rows high with the
    // baseline `baseline` rows below the top: its ink from column 0 and one
    // blank column after it, or `blank_width` blank columns for a glyph
    // without ink. Throws when the face has no glyph for the code point.
    RenderedGlyph render(std::uint32_t codepoint, int height, int baseline, int blank_width) const;

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// Turns anti-aliased coverage (0..255, row-major) into set pixels. Solid
// coverage is kept at half; below that a pixel is still set when it is the
// crest of a stroke across it, horizontally or vertically, so that the thin
// hairlines of a roman face are not lost at twelve pixels to the em.
std::vector<std::uint8_t> threshold_coverage(const std::vector<std::uint8_t> &coverage, int width,
                                             int height);

} // namespace fontgen
