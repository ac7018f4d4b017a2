/*
 * Draws the logo as a grid of ink coverage and encodes it as a GIF in memory. FreeType renders the
 * letters into coverage values from 0 to 1, a fading rule is added on either side, and each value
 * is rounded to one of 16 levels. The level serves directly as colour index, into a table that
 * runs from the field colour to the ink colour. The same indexes and table then fill the preview
 * picture, so it shows what the GIF holds.
 */
#include "pictures.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace webgen {
namespace {

constexpr int kLevels = 16; // ink coverage steps: a 4-bit colour table
const assetkit::Rgb kField{22, 24, 30};
const assetkit::Rgb kInk{208, 208, 208};

// Coverage (0..1) of the word set in the face at `pixels` high, centred in
// a w x h field with its baseline at `baseline`, letters `spacing` apart.
std::vector<double> letter_coverage(const std::string &face_path, int pixels, const std::string &word, int w,
                                    int h, int baseline, int spacing)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0)
        throw std::runtime_error("FreeType does not start");
    if (FT_New_Face(lib, face_path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(lib);
        throw std::runtime_error("cannot open the face " + face_path + " (Debian's fonts-cmu)");
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));

    // First pass for the width, second to draw.
    std::vector<double> cover(static_cast<std::size_t>(w) * h, 0.0);
    // The first pass only adds up the advances, since the left edge is unknown until the whole
    // width is. A width of 240 in a field of 300 would give left = 30 for the drawing pass.
    for (int pass = 0, left = 0; pass < 2; ++pass) {
        int pen = 0;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (FT_Load_Char(face, static_cast<unsigned char>(word[i]), FT_LOAD_RENDER) != 0)
                throw std::runtime_error("the face has no glyph for the logo");
            const FT_GlyphSlot g = face->glyph;
            if (pass == 1)
                for (unsigned row = 0; row < g->bitmap.rows; ++row)
                    for (unsigned col = 0; col < g->bitmap.width; ++col) {
                        // bitmap_left and bitmap_top place the glyph's bitmap relative to the pen
                        // and the baseline. bitmap_top counts upwards while y grows downwards, so
                        // it is subtracted.
                        const int x = left + pen + g->bitmap_left + static_cast<int>(col);
                        const int y = baseline - g->bitmap_top + static_cast<int>(row);
                        if (x >= 0 && x < w && y >= 0 && y < h)
                            cover[static_cast<std::size_t>(y) * w + x] =
                                g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col] / 255.0;
                    }
            // The advance is in 1/64 pixel, hence the shift. Spacing goes between letters only, or
            // the word would sit left of centre: seven letters get six gaps.
            pen += static_cast<int>(g->advance.x >> 6) + (i + 1 < word.size() ? spacing : 0);
        }
        left = (w - pen) / 2;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return cover;
}

void put_gif(GifFileType *gif, int ok)
{
    if (ok != GIF_OK)
        throw std::runtime_error(std::string("giflib: ") + GifErrorString(gif->Error));
}

int append_bytes(GifFileType *gif, const GifByteType *bytes, int n)
{
    // UserData is the vector handed to EGifOpen. Returning n tells giflib that all the bytes were
    // taken.
    auto *out = static_cast<std::vector<std::uint8_t> *>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

} // namespace

std::vector<std::uint8_t> logo_gif(const std::string &face_dir, assetkit::RgbImage &picture)
{
    const int w = kLogoWidth, h = kLogoHeight;
    const std::vector<double> ink = letter_coverage(face_dir + "/cmunbx.ttf", 32, "MORVITH", w, h, 46, 7);

    int first = w, last = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink[static_cast<std::size_t>(y) * w + x] > 0) {
                first = std::min(first, x);
                last = std::max(last, x);
            }

    // Index = ink level. Thin rules either side of the name fade out towards
    // the edges, as on the panel's banner.
    std::vector<GifByteType> index(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double c = ink[static_cast<std::size_t>(y) * w + x];
            // The rules fill rows 33 to 35, starting 12 pixels from the edge and stopping short of
            // the letters. With first = 60, x runs from 13 to 45 and the rule from 1/34 to 33/34.
            // At first = 26 the divisor would be 0, but then no x passes the test. The factor 0.7
            // keeps the rules dimmer than full ink.
            if (y >= 33 && y < 36) {
                double rule = 0;
                if (x > 12 && x < first - 14)
                    rule = double(x - 12) / (first - 26);
                else if (x > last + 14 && x < w - 12)
                    rule = double(w - 12 - x) / (w - 26 - last);
                c = std::max(c, 0.7 * std::clamp(rule, 0.0, 1.0));
            }
            index[static_cast<std::size_t>(y) * w + x] =
                static_cast<GifByteType>(std::lround(c * (kLevels - 1)));
        }

    GifColorType colours[kLevels];
    for (int i = 0; i < kLevels; ++i) {
        auto blend = [&](std::uint8_t a, std::uint8_t b) {
            // Level 0 gives the field colour and level 15 the ink colour; level 5 has red 22 + 186
            // * 5 / 15 = 84.
            return static_cast<GifByteType>(std::lround(a + (b - a) * double(i) / (kLevels - 1)));
        };
        colours[i] = {blend(kField.r, kInk.r), blend(kField.g, kInk.g), blend(kField.b, kInk.b)};
    }

    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, append_bytes, &error);
    if (!gif)
        throw std::runtime_error(std::string("giflib: ") + GifErrorString(error));
    EGifSetGifVersion(gif, true); // GIF89a
    ColorMapObject *map = GifMakeMapObject(kLevels, colours);
    try {
        put_gif(gif, EGifPutScreenDesc(gif, w, h, 4, 0, map));
        // The null map makes the image use the screen's colour table, so the screen descriptor has
        // to come first.
        put_gif(gif, EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr));
        for (int y = 0; y < h; ++y)
            put_gif(gif, EGifPutLine(gif, &index[static_cast<std::size_t>(y) * w], w));
    } catch (...) {
        // giflib keeps its own copy of the map, so this one is freed on both paths. The close here
        // releases the encoder, and the first error is the one passed on.
        GifFreeMapObject(map);
        EGifCloseFile(gif, &error);
        throw;
    }
    GifFreeMapObject(map);
    // Closing writes the GIF's trailer through append_bytes, so `out` is complete only after this
    // succeeds.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        throw std::runtime_error(std::string("giflib: ") + GifErrorString(error));

    picture = assetkit::RgbImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const GifColorType &c = colours[index[static_cast<std::size_t>(y) * w + x]];
            picture.set(x, y, {c.Red, c.Green, c.Blue});
        }
    return out;
}

} // namespace webgen
