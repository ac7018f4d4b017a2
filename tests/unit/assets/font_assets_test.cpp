// The ten generated fonts: their records against the cell metrics the
// screens lay out against, every glyph decoded (by the test's own decoder
// and by the library's renderer) against what fontgen rendered, and the
// typographic properties the screens rely on.

#include "asset_decoders.h"
#include "framebuffer.h"
#include "generator_run.h"

#include "graphics/grlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace assettest;

struct FontRow {
    const char *name;
    const tFont *font;
    int max_width, height, baseline;
    int widest; // the widest glyph the metrics were drawn up for
};

// The cell metrics and widest glyphs the screens are laid out for.
const FontRow kFonts[] = {
    {"Cm12", &g_sFontCm12, 10, 13, 10, 12},     {"Cm14", &g_sFontCm14, 12, 14, 11, 14},
    {"Cm18", &g_sFontCm18, 16, 20, 15, 18},     {"Cm20", &g_sFontCm20, 18, 22, 17, 21},
    {"Cm20b", &g_sFontCm20b, 19, 21, 16, 22},   {"Cm22", &g_sFontCm22, 19, 22, 17, 22},
    {"Cm26", &g_sFontCm26, 23, 27, 20, 26},     {"Cm30", &g_sFontCm30, 27, 31, 23, 31},
    {"Cmss18i", &g_sFontCmss18i, 16, 20, 15, 18}, {"Cmss48", &g_sFontCmss48, 44, 49, 37, 49},
};

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

DecodedGlyph Glyph(const FontRow &f, int ch) { return DecodeGlyphRecord(f.font->pucData + f.font->pusOffset[ch - 0x20], f.height); }

// 8-connected groups of set pixels, each as the list of its rows.
std::vector<std::vector<int>> Components(const DecodedGlyph &g)
{
    std::vector<int> seen(g.pixels.size(), 0);
    std::vector<std::vector<int>> groups;
    for (int y0 = 0; y0 < g.height; ++y0)
        for (int x0 = 0; x0 < g.width; ++x0) {
            if (g.at(x0, y0) != 1 || seen[static_cast<std::size_t>(y0) * g.width + x0])
                continue;
            std::vector<int> rows;
            std::vector<std::pair<int, int>> stack{{x0, y0}};
            seen[static_cast<std::size_t>(y0) * g.width + x0] = 1;
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                rows.push_back(y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= g.width || ny >= g.height)
                            continue;
                        std::size_t at = static_cast<std::size_t>(ny) * g.width + nx;
                        if (g.at(nx, ny) == 1 && !seen[at]) {
                            seen[at] = 1;
                            stack.push_back({nx, ny});
                        }
                    }
            }
            groups.push_back(rows);
        }
    return groups;
}

TEST(FontAssets, RecordsCarryTheirCellMetrics)
{
    for (const FontRow &f : kFonts) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.font->ucFormat, FONT_FMT_PIXEL_RLE);
        EXPECT_EQ(f.font->ucMaxWidth, f.max_width);
        EXPECT_EQ(f.font->ucHeight, f.height);
        EXPECT_EQ(f.font->ucBaseline, f.baseline);
        EXPECT_EQ(GrFontHeightGet(f.font), f.height);
        EXPECT_EQ(GrFontBaselineGet(f.font), f.baseline);
    }
}

TEST(FontAssets, EveryGlyphCoversExactlyItsCellAndTheRecordsFillTheData)
{
    for (const FontRow &f : kFonts) {
        SCOPED_TRACE(f.name);
        const auto data = ReadArrayFromSource(SourceDir() + "/graphics/fonts/font" + Lower(f.name) + ".cpp",
                                              std::string("g_puc") + f.name + "Data");
        ASSERT_TRUE(data.has_value()) << "glyph data array not found or its bound is wrong";
        ASSERT_TRUE(std::equal(data->begin(), data->end(), f.font->pucData)) << "linked data differs from the source";
        EXPECT_EQ(f.font->pusOffset[95], 0);
        std::size_t expected_offset = 0;
        for (int ch = 0x20; ch <= 0x7E; ++ch) {
            SCOPED_TRACE(ch);
            ASSERT_EQ(f.font->pusOffset[ch - 0x20], expected_offset) << "records are not back to back";
            const DecodedGlyph g = Glyph(f, ch);
            EXPECT_GE(g.width, 1);
            EXPECT_FALSE(g.overran);
            EXPECT_EQ(g.coded, g.width * f.height);
            expected_offset += static_cast<std::size_t>(g.length);
            ASSERT_LE(expected_offset, data->size());
        }
        EXPECT_EQ(expected_offset, data->size()) << "bytes after the last glyph";
    }
}

TEST(FontAssets, GlyphsDecodeToWhatTheGeneratorRendered)
{
    TempDir tmp;
    const std::string dump = tmp.sub("dump");
    ASSERT_EQ(RunGenerator(KV_FONTGEN_EXE, tmp.sub("out"), dump), 0);
    for (const FontRow &f : kFonts) {
        SCOPED_TRACE(f.name);
        const auto rendered = ReadFontDump(dump + "/font" + Lower(f.name) + ".glyphs");
        ASSERT_EQ(rendered.size(), 95u);
        for (int ch = 0x20; ch <= 0x7E; ++ch) {
            const DecodedGlyph g = Glyph(f, ch);
            const DumpedGlyph &want = rendered.at(ch);
            ASSERT_EQ(g.width, want.width) << "char " << ch;
            ASSERT_EQ(static_cast<int>(want.rows.size()), f.height);
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    ASSERT_EQ(g.at(x, y), want.rows[y][x] == '#' ? 1 : 0) << "char " << ch << " at " << x << "," << y;
        }
    }
}

TEST(FontAssets, WidthsMatchTheLayoutTheScreensWereDrawnFor)
{
    for (const FontRow &f : kFonts) {
        SCOPED_TRACE(f.name);
        int widest = 0;
        for (int ch = 0x20; ch <= 0x7E; ++ch)
            widest = std::max(widest, Glyph(f, ch).width);
        EXPECT_NEAR(widest, f.widest, 1);
        // The maximum width is only the advance of a missing glyph: the em
        // dash, and W in all but the italic, are wider.
        EXPECT_GT(Glyph(f, 0x7C).width, f.max_width);
        if (std::string(f.name) != "Cmss18i")
            EXPECT_GT(Glyph(f, 'W').width, f.max_width);
        else
            EXPECT_LE(Glyph(f, 'W').width, f.max_width);
        for (int ch = 0x20; ch <= 0x7E; ++ch)
            EXPECT_LE(f.font->pucData[f.font->pusOffset[ch - 0x20]], 255);
    }
}

// Glyphs are their ink and one blank column, the space half the maximum
// width: the full stop of the twelve-pixel face and the space of the
// twenty-two-pixel face, byte for byte.
TEST(FontAssets, FullStopAndSpaceAreTheKnownRecords)
{
    auto record = [](const tFont &font, int ch) {
        const unsigned char *p = font.pucData + font.pusOffset[ch - 0x20];
        return std::vector<unsigned char>(p, p + p[0]);
    };
    EXPECT_EQ(record(g_sFontCm12, '.'), (std::vector<unsigned char>{0x05, 0x02, 0xF0, 0x31, 0x70}));
    EXPECT_EQ(record(g_sFontCm22, ' '), (std::vector<unsigned char>{0x05, 0x09, 0x00, 0x18, 0x60}));
}

TEST(FontAssets, FlatBottomedLettersSitOnTheBaseline)
{
    for (const FontRow &f : kFonts)
        for (int ch : {'l', 'x', 'H', 'E', 'z'}) {
            const DecodedGlyph g = Glyph(f, ch);
            int bottom = -1;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    if (g.at(x, y) == 1)
                        bottom = y;
            EXPECT_EQ(bottom, f.baseline - 1) << f.name << " '" << static_cast<char>(ch) << "'";
        }
}

TEST(FontAssets, TheTypefaceLayoutReplacesAsciiAtItsTwelvePositions)
{
    for (const FontRow &f : kFonts) {
        SCOPED_TRACE(f.name);
        // "<" is an inverted exclamation mark: a dot above a stroke that
        // reaches below the dot, the reverse of "!".
        const auto inverted = Components(Glyph(f, '<'));
        const auto upright = Components(Glyph(f, '!'));
        ASSERT_EQ(inverted.size(), 2u);
        ASSERT_EQ(upright.size(), 2u);
        auto top_of = [](const std::vector<int> &rows) { return *std::min_element(rows.begin(), rows.end()); };
        auto upper = [&](const auto &c) { return top_of(c[0]) < top_of(c[1]) ? c[0] : c[1]; };
        auto lower = [&](const auto &c) { return top_of(c[0]) < top_of(c[1]) ? c[1] : c[0]; };
        EXPECT_LT(upper(inverted).size(), lower(inverted).size()) << "the dot is on top";
        EXPECT_GT(upper(upright).size(), lower(upright).size());
        // The dashes are one horizontal bar each, the em dash the wider.
        EXPECT_EQ(Components(Glyph(f, 0x7B)).size(), 1u);
        EXPECT_EQ(Components(Glyph(f, 0x7C)).size(), 1u);
        EXPECT_GT(Glyph(f, 0x7C).width, Glyph(f, 0x7B).width);
        // Opening and closing quotes are different marks.
        EXPECT_NE(Glyph(f, 0x5C).pixels, Glyph(f, 0x22).pixels);
        EXPECT_NE(Glyph(f, 0x60).pixels, Glyph(f, 0x27).pixels);
        // The accents sit above the x-height: nothing on the baseline row
        // above which flat letters end.
        for (int ch : {0x5E, 0x5F, 0x7D, 0x7E}) {
            const DecodedGlyph g = Glyph(f, ch);
            for (int x = 0; x < g.width; ++x)
                EXPECT_NE(g.at(x, f.baseline - 1), 1) << "accent 0x" << std::hex << ch << " reaches the baseline";
        }
    }
}

// The library's renderer draws every glyph as decoded here: set pixels in
// the foreground, the rest of the cell in the background, nothing outside.
TEST(FontAssets, TheLibraryRendererDrawsEveryGlyphAsDecoded)
{
    Framebuffer fb(120, 80);
    tContext ctx;
    GrContextInit(&ctx, fb.display());
    GrContextForegroundSet(&ctx, 0xFFFFFF);
    GrContextBackgroundSet(&ctx, 0x000080);
    for (const FontRow &f : kFonts) {
        GrContextFontSet(&ctx, f.font);
        for (int ch = 0x20; ch <= 0x7E; ++ch) {
            fb.clear();
            const char text[2] = {static_cast<char>(ch), 0};
            const int x0 = 7, y0 = 5;
            GrStringDraw(&ctx, text, -1, x0, y0, 1);
            const DecodedGlyph g = Glyph(f, ch);
            ASSERT_EQ(fb.touched_outside(x0, y0, x0 + g.width - 1, y0 + f.height - 1), 0) << f.name << " " << ch;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    ASSERT_EQ(fb.at(x0 + x, y0 + y), g.at(x, y) == 1 ? 0xFFFFFFu : 0x000080u)
                        << f.name << " char " << ch << " at " << x << "," << y;
            EXPECT_EQ(GrStringWidthGet(&ctx, text, -1), g.width);
        }
    }
}

TEST(FontAssets, SlidersInTheTwentyPixelFaceEndTheLOnRowSixteen)
{
    Framebuffer fb;
    tContext ctx;
    GrContextInit(&ctx, fb.display());
    GrContextForegroundSet(&ctx, 0xFFFFFF);
    GrContextFontSet(&ctx, &g_sFontCm20);
    const int y0 = 40, x0 = 10;
    GrStringDraw(&ctx, "Sliders", -1, x0, y0, 0);
    const int l_left = x0 + GrStringWidthGet(&ctx, "S", 1), l_right = x0 + GrStringWidthGet(&ctx, "Sl", 2) - 1;
    int bottom = -1;
    for (int y = 0; y < 320; ++y)
        for (int x = l_left; x <= l_right; ++x)
            if (fb.at(x, y) == 0xFFFFFFu)
                bottom = y;
    EXPECT_EQ(bottom, y0 + 16);
}

} // namespace
