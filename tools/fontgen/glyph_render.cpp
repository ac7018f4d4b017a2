#include "glyph_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fontgen {

namespace {

constexpr int kSolid = 128;      // at least half covered: always set
constexpr int kFaint = 40;       // below this a pixel is never set
constexpr int kCrestMargin = 48; // how much a crest must stand above its flanks

void check(FT_Error err, const char *what)
{
    if (err)
        throw std::runtime_error(std::string("FreeType: ") + what + " failed, error " + std::to_string(err));
}

} // namespace

std::vector<std::uint8_t> threshold_coverage(const std::vector<std::uint8_t> &coverage, int width,
                                             int height)
{
    auto cov = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return coverage[static_cast<std::size_t>(y) * width + x];
    };
    // A crest along one axis: not below the neighbour on one side, above the
    // one on the other (so a stroke shared evenly by two pixels gives one),
    // and clearly above both together, which rejects the soft flanks along
    // the edge of a thick stroke.
    auto crest = [](int c, int before, int after) {
        return c >= before && c > after && (c - before) + (c - after) >= kCrestMargin;
    };
    // The gap between a dot and its stem (i, j, the exclamation marks) is a
    // faint pixel in a column of its own with clearly darker pixels above
    // and below; the crest test alone would close it.
    auto gap = [](int c, int l, int r, int u, int d) {
        return l < kFaint && r < kFaint && std::min(u, d) >= c + c / 8 + 1;
    };
    std::vector<std::uint8_t> bits(coverage.size(), 0);
    bool any = false;
    int best = 0;
    std::size_t best_at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int c = cov(x, y);
            const int l = cov(x - 1, y), r = cov(x + 1, y), u = cov(x, y - 1), d = cov(x, y + 1);
            bool set = c >= kSolid || (c >= kFaint && (crest(c, l, r) || crest(c, u, d)) &&
                                       !gap(c, l, r, u, d));
            std::size_t at = static_cast<std::size_t>(y) * width + x;
            bits[at] = set ? 1 : 0;
            any |= set;
            if (c > best) {
                best = c;
                best_at = at;
            }
        }
    }
    // A mark smaller than a pixel (a dot accent at small sizes) still shows.
    if (!any && best > 0)
        bits[best_at] = 1;
    return bits;
}

GlyphRenderer::GlyphRenderer(const std::string &face_path, double pixels_per_em)
{
    check(FT_Init_FreeType(&m_library), "initialisation");
    if (FT_New_Face(m_library, face_path.c_str(), 0, &m_face)) {
        FT_Done_FreeType(m_library);
        throw std::runtime_error("cannot load font face " + face_path);
    }
    check(FT_Set_Char_Size(m_face, 0, static_cast<FT_F26Dot6>(std::lround(pixels_per_em * 64)), 72, 72),
          "setting the size");
}

GlyphRenderer::~GlyphRenderer()
{
    FT_Done_Face(m_face);
    FT_Done_FreeType(m_library);
}

RenderedGlyph GlyphRenderer::render(std::uint32_t codepoint, int height, int baseline, int blank_width) const
{
    FT_UInt index = FT_Get_Char_Index(m_face, codepoint);
    if (index == 0)
        throw std::runtime_error("face " + std::string(m_face->family_name) + " has no glyph for U+" +
                                 std::to_string(codepoint));
    // Light hinting snaps heights (baseline, x-height, cap height) to whole
    // rows, so flat bottoms and tops are crisp, but leaves widths alone.
    check(FT_Load_Glyph(m_face, index, FT_LOAD_TARGET_LIGHT), "loading a glyph");
    // The side bearings are dropped below, so the outline's left edge may as
    // well sit on a pixel boundary: the ink then spills into no extra column
    // and its left stem is crisp.
    if (m_face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&m_face->glyph->outline, &box);
        FT_Outline_Translate(&m_face->glyph->outline, -(box.xMin & 63), 0);
    }
    check(FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_NORMAL), "rendering a glyph");
    const FT_GlyphSlot slot = m_face->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    const int bw = static_cast<int>(bm.width), bh = static_cast<int>(bm.rows);

    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(bw) * bh);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            coverage[static_cast<std::size_t>(y) * bw + x] = bm.buffer[y * bm.pitch + x];
    const std::vector<std::uint8_t> bits = threshold_coverage(coverage, bw, bh);

    // The cell is the ink and one blank column after it: the side bearings
    // of the face are dropped, so glyphs set one pixel apart whatever the
    // face's own spacing, and italic overhangs stay inside their cell. A
    // glyph without ink (the space) is as wide as the caller asks.
    int ink_left = bw, ink_right = -1;
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            if (bits[static_cast<std::size_t>(y) * bw + x]) {
                ink_left = std::min(ink_left, x);
                ink_right = std::max(ink_right, x);
            }
    int left = 0, width = std::max(blank_width, 1);
    if (ink_right >= 0) {
        left = -ink_left;
        width = ink_right - ink_left + 2;
    }

    RenderedGlyph out;
    out.cell.width = width;
    out.cell.height = height;
    out.cell.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    // Parentheses and brackets span the whole body of the face, which at some
    // sizes is a fraction of a row taller than the cell; they move by that
    // row rather than lose it.
    int top = baseline - slot->bitmap_top;
    int ink_top = bh, ink_bottom = -1;
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            if (bits[static_cast<std::size_t>(y) * bw + x]) {
                ink_top = std::min(ink_top, y);
                ink_bottom = std::max(ink_bottom, y);
            }
    if (ink_bottom >= 0) {
        int below = top + ink_bottom - (height - 1), above = -(top + ink_top);
        if (below > 0 && above < 0)
            top -= std::min(below, -above);
        else if (above > 0 && below < 0)
            top += std::min(above, -below);
    }
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            if (!bits[static_cast<std::size_t>(y) * bw + x])
                continue;
            int cx = left + x, cy = top + y;
            if (cx < 0 || cx >= width || cy < 0 || cy >= height)
                ++out.clipped_pixels;
            else
                out.cell.pixels[static_cast<std::size_t>(cy) * width + cx] = 1;
        }
    return out;
}

} // namespace fontgen
