// Fonts, code point mapping, string measuring and text drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/grlib.h"
#include "tests/unit/graphics/fake_display.h"
#include "tests/unit/graphics/test_assets.h"

namespace gfxtest {
namespace {

// Draws and measures text with small fonts built in memory, and checks glyph decoding, clipping,
// character mapping and font lookup. TextContext joins a display, a clip and a font; GrStringDraw
// then turns characters into glyph runs, which reach the display as lines and pixels.
// FramebufferDisplay shows the resulting picture, while RecordingDisplay shows the driver calls
// behind it. The font must be set after the context is made and again after its map table is
// replaced, because setting it also selects the code point map. Wide and wrapped fonts go through
// the same entry points as the plain ones.
constexpr std::uint32_t kFg = Device(0xFFFFFF);
constexpr std::uint32_t kBg = Device(0x000000);
// A third colour besides foreground and background, so that a pixel left alone can be told from
// one painted with the background.
constexpr std::uint32_t kPaper = Device(0x336699);

// A 7-row font: 'A' is a letter shape, 'B' a solid 3-wide block, 'L' a
// 2-wide bar, '.' a dot, ' ' blank; everything else a blank column.
const GlyphArt kArtA = {"....", ".##.", "#..#", "####", "#..#", "....", "...."};
// Each column of this glyph is solid, so the painted columns of a string of them show directly
// where every character was placed and cut.
const GlyphArt kArtB = {"###", "###", "###", "###", "###", "###", "###"};
const GlyphArt kArtDot = {"..", "..", "..", "..", "#.", "..", ".."};

// Has no set pixels, but its width still moves the text position: Blank(3, 7) advances by three
// columns.
std::vector<unsigned char> Blank(int width, int height) {
    return RleGlyph(GlyphArt(static_cast<std::size_t>(height), std::string(width, '.')));
}

// The numbers are the maximum width 4, the height 7 and the baseline 5. The last argument is the
// glyph given to printable characters that are not listed, which makes them one column wide.
struct SmallFont {
    TestFont font{FONT_FMT_PIXEL_RLE, 4, 7, 5,
                  {{'A', RleGlyph(kArtA)},
                   {'B', RleGlyph(kArtB)},
                   {'.', RleGlyph(kArtDot)},
                   {' ', Blank(3, 7)}},
                  Blank(1, 7)};
};

// Goes through GrContextFontSet instead of assigning the font pointer, so that the code point map
// index is chosen to suit the font.
tContext TextContext(const tDisplay* d, const tFont* f, tRectangle clip = {0, 0, 239, 319}) {
    tContext ctx = MakeContext(d, clip);
    GrContextFontSet(&ctx, f);
    return ctx;
}

// Columns of the screen where anything was painted.
std::vector<int> Columns(const FramebufferDisplay& fb) {
    std::vector<int> cols;
    for (int x = 0; x < fb.width(); ++x) {
        for (int y = 0; y < fb.height(); ++y) {
            // Background pixels count as painted too. The inner loop stops at the first one, so a
            // column is listed once however many of its rows are painted.
            if (fb.at(x, y) != FramebufferDisplay::kUntouched) {
                cols.push_back(x);
                break;
            }
        }
    }
    return cols;
}

// Both ends are included. When last is below first the result is empty, which the zero-character
// case relies on with Range(0, -1).
std::vector<int> Range(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
}

// Ends every row with a newline, including the last, to match the text that picture() returns.
std::string Art(const GlyphArt& art) {
    std::string s;
    for (const auto& row : art) s += row + "\n";
    return s;
}

// ---------------------------------------------------------------------------
// Glyph decoding

TEST(GrFontGlyphRender, FullStopRecordOfTheTwelvePixelFaceSetsOnePixel) {
    // The cell is two pixels wide, so its only set pixel, number 18 counting from zero, falls in
    // row 18 / 2 = 9, column 0. Drawn at (10, 20), that is screen position (10, 29).
    const std::vector<unsigned char> dot = {0x05, 0x02, 0xF0, 0x31, 0x70};
    TestFont font(FONT_FMT_PIXEL_RLE, 10, 13, 10, {{'.', dot}}, Blank(2, 13));
    FramebufferDisplay fb(64, 64);
    tContext ctx = TextContext(fb.display(), font.font());

    GrStringDraw(&ctx, ".", -1, 10, 20, 0);
    EXPECT_EQ(fb.touched(), 1);
    EXPECT_EQ(fb.at(10, 29), kFg) << "column 0, row 9 of the cell";

    fb.clear();
    GrStringDraw(&ctx, ".", -1, 10, 20, 1);
    EXPECT_EQ(fb.count(kBg, 10, 20, 11, 32), 25);
    EXPECT_EQ(fb.at(10, 29), kFg);
    EXPECT_EQ(fb.touched(), 26) << "the 26 pixels fill the 2 x 13 cell";
}

TEST(GrFontGlyphRender, SpaceRecordUsesTheLongUnsetCode) {
    const std::vector<unsigned char> space = {0x05, 0x09, 0x00, 0x18, 0x60};
    TestFont font(FONT_FMT_PIXEL_RLE, 19, 22, 17, {{' ', space}}, Blank(2, 22));
    RecordingDisplay dpy(64, 64);
    tContext ctx = TextContext(dpy.display(), font.font());

    GrStringDraw(&ctx, " ", -1, 5, 3, 0);
    EXPECT_TRUE(dpy.calls().empty()) << "transparent text spends nothing on unset runs";

    GrStringDraw(&ctx, " ", -1, 5, 3, 1);
    // 192 unset pixels end three columns into the last row; the 6 that
    // follow are a run of their own, so that row comes in two pieces.
    std::vector<Call> rows;
    // The cell is 9 x 22. The first 21 rows use 21 * 9 = 189 of the 192 unset pixels, which leaves
    // three for columns 5..7 of the last row.
    for (int y = 3; y < 3 + 21; ++y) rows.push_back(LineHCall(5, 13, y, kBg));
    rows.push_back(LineHCall(5, 7, 24, kBg));
    rows.push_back(LineHCall(8, 13, 24, kBg));
    EXPECT_EQ(dpy.calls(), rows);
    // The advance is the width stored in the glyph's own record, 9, and not the font's maximum
    // width of 19.
    EXPECT_EQ(GrStringWidthGet(&ctx, " ", -1), 9);
}

TEST(GrFontGlyphRender, RunLengthGlyphsShowTheirPixels) {
    // Runs longer than 15 and whole multiples of 8, across row ends.
    const GlyphArt art = {
        "....................", // 20 unset + 4 unset: 24 = long unset code
        "....################", //
        "####################", // 37 set across two row ends: long set code
        "#..................#", //
        "...................#", //
        "##############......", //
    };
    const auto rec = RleGlyph(art);
    bool long_set = false, long_unset = false;
    // The first two bytes are the record's length and width, so the scan begins after them.
    // Stopping one byte early keeps rec[i + 1] inside the record.
    for (std::size_t i = 2; i + 1 < rec.size(); ++i) {
        // A zero byte introduces a long code. In the byte after it the top bit tells set from
        // unset, and the low seven bits count groups of eight pixels.
        if (rec[i] == 0 && (rec[i + 1] & 0x80)) long_set = true;
        if (rec[i] == 0 && !(rec[i + 1] & 0x80)) long_unset = true;
    }
    ASSERT_TRUE(long_set && long_unset) << "the fixture must use both long codes";

    TestFont font(FONT_FMT_PIXEL_RLE, 20, 6, 5, {{'X', rec}}, Blank(1, 6));
    FramebufferDisplay fb(64, 32);

    // Filling the screen with the paper colour first makes the two modes differ: opaque text must
    // turn unset pixels into background, and transparent text must leave them as paper.
    fb.clear(kPaper);
    tContext ctx = TextContext(fb.display(), font.font());
    GrStringDraw(&ctx, "X", 1, 3, 4, 1);
    EXPECT_EQ(fb.picture(3, 4, 22, 9, kFg, kBg), Art(art));

    fb.clear(kPaper);
    GrStringDraw(&ctx, "X", 1, 3, 4, 0);
    EXPECT_EQ(fb.picture(3, 4, 22, 9, kFg, kPaper), Art(art)) << "unset pixels keep their colour";
    // Paper pixels and foreground pixels inside the cell must add up to the whole screen, so
    // neither a background pixel nor one outside the cell can have been painted.
    EXPECT_EQ(fb.count(kPaper, 0, 0, 63, 31) + fb.count(kFg, 3, 4, 22, 9), 64 * 32);
}

TEST(GrFontGlyphRender, HandWrittenLongCodes) {
    // 00 83: 24 set; 00 02: 16 unset; 0x3F: 3 unset, 15 set - 58 pixels of
    // a 10 x 6 cell: the last two are not touched.
    const std::vector<unsigned char> rec = {7, 10, 0x00, 0x83, 0x00, 0x02, 0x3F};
    TestFont font(FONT_FMT_PIXEL_RLE, 10, 6, 5, {{'X', rec}}, Blank(1, 6));
    FramebufferDisplay fb(32, 32);
    tContext ctx = TextContext(fb.display(), font.font());

    GrStringDraw(&ctx, "X", 1, 0, 0, 1);

    // The 24 set pixels fill two rows and four columns of the third. The 16 unset ones finish that
    // row and take the fourth. The last 15 set pixels start at column 3 of the fifth row, with 7
    // there and 8 in the sixth. A dash marks a pixel that has neither colour.
    EXPECT_EQ(fb.picture(0, 0, 9, 5, kFg, kBg),
              "##########\n"
              "##########\n"
              "####......\n"
              "..........\n"
              "...#######\n"
              "########--\n");
}

TEST(GrFontGlyphRender, PlainBitmapTrailingBitsContinueIntoTheNextRows) {
    // 9 pixels in two bytes: the 7 bits after the last pixel are unset
    // pixels too, drawn (when opaque) as if the rows went on.
    const GlyphArt art = {"#.#", ".#.", "#.#"};
    TestFont font(FONT_FMT_UNCOMPRESSED, 3, 3, 3, {{'X', BitmapGlyph(art)}}, BitmapGlyph({".", ".", "."}));
    FramebufferDisplay fb(16, 16);
    tContext ctx = TextContext(fb.display(), font.font());

    GrStringDraw(&ctx, "X", 1, 2, 2, 0);
    EXPECT_EQ(fb.picture(2, 2, 4, 7, kFg, kBg), "#-#\n-#-\n#-#\n---\n---\n---\n");

    GrStringDraw(&ctx, "X", 1, 2, 2, 1);
    // The 7 extra bits fill two more rows of three and one pixel of a third, so opaque drawing
    // reaches rows 5..7 of the screen, below the 3-row cell.
    EXPECT_EQ(fb.picture(2, 2, 4, 7, kFg, kBg), "#.#\n.#.\n#.#\n...\n...\n.--\n");
}

TEST(GrFontGlyphRender, PlainBitmapRunsCrossByteEnds) {
    // Rows are packed without padding, so here they start at bits 0, 6, 12, 18 and 24. The first
    // set run covers bits 4..12 and the second bits 23..26, and both cross a byte boundary as well
    // as a row end.
    const GlyphArt art = {"....##", "######", "#.....", ".....#", "###..."};
    TestFont font(FONT_FMT_UNCOMPRESSED, 6, 5, 4, {{'X', BitmapGlyph(art)}}, BitmapGlyph({".", ".", ".", ".", "."}));
    FramebufferDisplay fb(16, 16);
    tContext ctx = TextContext(fb.display(), font.font());

    GrStringDraw(&ctx, "X", 1, 1, 1, 1);

    EXPECT_EQ(fb.picture(1, 1, 6, 5, kFg, kBg), Art(art));
}

TEST(GrFontGlyphRender, RunsBecomeLinesAndSinglePixelsBecomePixels) {
    // Transparent: "##.#" then a 4-pixel run crossing the row end.
    const GlyphArt art = {"##.#", "..##", "##.."};
    TestFont font(FONT_FMT_PIXEL_RLE, 4, 3, 3, {{'X', RleGlyph(art)}}, Blank(1, 3));
    RecordingDisplay dpy(64, 64);
    tContext ctx = TextContext(dpy.display(), font.font());

    GrStringDraw(&ctx, "X", 1, 10, 20, 0);

    // A line call covers a single row, so the 4-pixel run is split at the row end into columns
    // 12..13 of row 21 and 10..11 of row 22.
    EXPECT_EQ(dpy.calls(), (std::vector<Call>{LineHCall(10, 11, 20, kFg), PixelCall(13, 20, kFg),
                                              LineHCall(12, 13, 21, kFg),
                                              LineHCall(10, 11, 22, kFg)}));
}

// ---------------------------------------------------------------------------
// Strings

TEST(GrStringDraw, LengthCountsBytesAndZeroAlwaysEnds) {
    SmallFont f;
    struct Case {
        const char* text;
        std::int32_t length;
        int chars; // solid 3-wide blocks drawn from x = 0
    };
    // A length of -1 reads up to the terminating zero. A larger length does not carry the text
    // past a zero byte: "BB\0B" with length 4 still gives two blocks.
    const std::vector<Case> cases = {
        {"BBBB", -1, 4}, {"BBBB", 3, 3}, {"BBBB", 0, 0}, {"BB\0B", 4, 2}, {"BB\0B", -1, 2}};
    for (const auto& c : cases) {
        FramebufferDisplay fb(64, 16);
        tContext ctx = TextContext(fb.display(), f.font.font());
        GrStringDraw(&ctx, c.text, c.length, 0, 0, 0);
        // Measuring and drawing must agree: three characters paint columns 0..8 and measure 9.
        EXPECT_EQ(Columns(fb), Range(0, 3 * c.chars - 1)) << c.text << " / " << c.length;
        EXPECT_EQ(GrStringWidthGet(&ctx, c.text, c.length), 3 * c.chars);
    }
}

TEST(GrStringDraw, GoesThroughTheContextRenderer) {
    // The renderer is a plain function pointer and cannot capture locals, so what it sees is kept
    // in static variables.
    static int calls;
    static std::int32_t seen[4];
    struct Spy {
        static void render(const tContext*, const char* s, std::int32_t len, std::int32_t x,
                           std::int32_t y, std::uint32_t opaque) {
            ++calls;
            seen[0] = len, seen[1] = x, seen[2] = y, seen[3] = static_cast<std::int32_t>(opaque);
            EXPECT_STREQ(s, "hi");
        }
    };
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display());
    ctx.pfnStringRenderer = Spy::render;

    GrStringDraw(&ctx, "hi", 2, 7, 8, 1);

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen[0], 2);
    EXPECT_EQ(seen[1], 7);
    EXPECT_EQ(seen[2], 8);
    EXPECT_EQ(seen[3], 1);
    // No driver call may appear, because the spy draws nothing and GrStringDraw must leave all
    // drawing to the renderer.
    EXPECT_TRUE(dpy.calls().empty());
}

TEST(GrStringDraw, CharactersWithoutGlyphShowTheFullStop) {
    SmallFont f;
    // The literals are split because a hex escape takes in every hex digit that follows. Written
    // as one piece, "\xE9A" would read the letter A as part of the escape.
    for (const char* text : {"A\xE9" "A", "A\x01" "A", "A\x7F" "A"}) {
        FramebufferDisplay fb(64, 16);
        tContext ctx = TextContext(fb.display(), f.font.font());

        GrStringDraw(&ctx, text, -1, 0, 0, 1);

        // The replaced character advances by the width of the full stop, 2, not by the font's
        // maximum width or that of the blank glyph.
        EXPECT_EQ(GrStringWidthGet(&ctx, text, -1), 4 + 2 + 4);
        // The full stop's dot at column 4, row 4; the second A from column 6.
        EXPECT_EQ(fb.picture(4, 0, 5, 6, kFg, kBg), Art(kArtDot));
        EXPECT_EQ(fb.picture(6, 0, 9, 6, kFg, kBg), Art(kArtA));
    }
}

TEST(GrStringDraw, WithoutFullStopTheSpaceStandsInAndWithoutBothTheMaxWidth) {
    std::map<int, std::vector<unsigned char>> glyphs;
    // The range ends at 0x2D, one short of the full stop at 0x2E, so the first choice of
    // substitute is missing and only the space remains.
    for (int c = 0x20; c <= 0x2D; ++c) glyphs[c] = RleGlyph(kArtB);
    glyphs[' '] = Blank(5, 7);
    TestFont with_space(FONT_FMT_PIXEL_RLE, 6, 7, 5, 0x20, 0x2D, glyphs);

    TestFont no_substitute(FONT_FMT_PIXEL_RLE, 6, 7, 5, 'A', 'C',
                           {{'A', RleGlyph(kArtB)}, {'B', RleGlyph(kArtB)}, {'C', RleGlyph(kArtB)}});

    FramebufferDisplay fb(64, 16);
    tContext ctx = TextContext(fb.display(), with_space.font());
    EXPECT_EQ(GrStringWidthGet(&ctx, "#Z#", -1), 3 + 5 + 3);
    // 'Z' becomes the 5-wide space: the first block covers columns 0..2, the space 3..7, and the
    // second block starts at 8.
    GrStringDraw(&ctx, "#Z#", -1, 0, 0, 0);
    EXPECT_EQ(Columns(fb), (std::vector<int>{0, 1, 2, 8, 9, 10}));

    fb.clear();
    ctx = TextContext(fb.display(), no_substitute.font());
    EXPECT_EQ(GrStringWidthGet(&ctx, "AZA", -1), 3 + 6 + 3);
    GrStringDraw(&ctx, "AZA", -1, 0, 0, 1);
    // The missing character moves the text on by the maximum width, 6, so the last block starts at
    // 3 + 6 = 9. Columns 3..8 stay untouched even though the text is opaque, because there is no
    // glyph to paint a background from.
    EXPECT_EQ(Columns(fb), (std::vector<int>{0, 1, 2, 9, 10, 11}));
}

struct HClipCase {
    const char* name;
    std::int32_t x;
    tRectangle clip;
    std::vector<int> columns;
};

class StringHClip : public ::testing::TestWithParam<HClipCase> {};

// Drawing stops once the position of the next character is at or beyond sXMax, even though that
// column is itself inside the clip. A block at 19 with the edge at 20 shows columns 19 and 20,
// whereas a block at 20 shows nothing.
TEST_P(StringHClip, StopsAtTheRightEdgeAndCutsAtTheClip) {
    SmallFont f;
    FramebufferDisplay fb(64, 16);
    tContext ctx = TextContext(fb.display(), f.font.font(), GetParam().clip);

    // Six blocks take 18 columns. From x = 2 they end at column 19, so in the left_cut case the
    // right edge at 30 plays no part.
    GrStringDraw(&ctx, "BBBBBB", -1, GetParam().x, 0, 1);

    EXPECT_EQ(Columns(fb), GetParam().columns);
    EXPECT_EQ(fb.stray_calls(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringHClip,
    ::testing::Values(
        // Blocks at 14, 17, then 20 reaches sXMax: drawing stops.
        HClipCase{"stops_at_first_char_reaching_edge", 14, {0, 0, 20, 15}, Range(14, 19)},
        // Block at 17 crosses the edge at 18: cut there.
        HClipCase{"cut_at_edge", 14, {0, 0, 18, 15}, Range(14, 18)},
        HClipCase{"first_char_at_edge", 20, {0, 0, 20, 15}, {}},
        HClipCase{"first_char_right_of_edge", 25, {0, 0, 20, 15}, {}},
        HClipCase{"one_left_of_edge", 19, {0, 0, 20, 15}, {19, 20}},
        // Left edge: blocks at 2..17; the one at 8 shows its third column.
        HClipCase{"left_cut", 2, {10, 0, 30, 15}, Range(10, 19)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GrFontGlyphRender, GlyphJustLeftOfTheClipGivesCrossedLines) {
    SmallFont f;
    RecordingDisplay dpy(64, 16);
    tContext ctx = TextContext(dpy.display(), f.font.font(), {10, 0, 40, 15});

    // Its last column is 9: within reach of the check, so each row is
    // handed over with crossed ends, which the driver draws as nothing.
    GrStringDraw(&ctx, "B", -1, 7, 0, 0);
    ASSERT_EQ(dpy.calls().size(), 7u);
    // Clipping raises the start to 10 while the end stays at 9. A display driver used with this
    // renderer must therefore accept a start beyond the end and draw nothing for it.
    for (const Call& c : dpy.calls()) EXPECT_EQ(c, LineHCall(10, 9, c.y, kFg));

    dpy.clear();
    GrStringDraw(&ctx, "B", -1, 6, 0, 0); // 6 + 3 < 10: not even started
    EXPECT_TRUE(dpy.calls().empty());
}

TEST(GrStringDraw, VerticalClipKeepsTheRowsInside) {
    SmallFont f;
    struct Case {
        // The top row of the cell. With a height of 7, y = 7 covers rows 7..13, of which the clip
        // leaves 10..13.
        std::int32_t y;
        int first_row, last_row; // rows painted, -1 for none
    };
    const tRectangle clip{0, 10, 63, 20};
    const std::vector<Case> cases = {
        {7, 10, 13},  // straddles sYMin: cell rows 3..6 show
        {16, 16, 20}, // straddles sYMax: rows 0..4 show
        {21, -1, -1}, // below
        {2, -1, -1},  // ends on row 8, above the clip
        {3, -1, -1},  // ends on row 9: decoded, nothing shows
    };
    for (const auto& c : cases) {
        // The same text is drawn twice: the framebuffer shows which pixels were painted, and the
        // recorder shows whether calls were made for rows outside the clip, which would leave no
        // trace in the picture.
        FramebufferDisplay fb(64, 32);
        RecordingDisplay dpy(64, 32);
        tContext ctx = TextContext(fb.display(), f.font.font(), clip);
        GrStringDraw(&ctx, "BB", -1, 0, c.y, 1);
        tContext rctx = TextContext(dpy.display(), f.font.font(), clip);
        GrStringDraw(&rctx, "BB", -1, 0, c.y, 1);

        for (int y = 0; y < 32; ++y) {
            bool want = c.first_row >= 0 && y >= c.first_row && y <= c.last_row;
            // Two solid blocks of three columns give 6 foreground pixels in a visible row, and any
            // other row must have none.
            EXPECT_EQ(fb.count(kFg, 0, y, 63, y), want ? 6 : 0) << "y " << c.y << " row " << y;
        }
        for (const Call& call : dpy.calls()) {
            EXPECT_GE(call.y, clip.sYMin);
            EXPECT_LE(call.y, clip.sYMax) << "decoding stops at the last row inside";
        }
        EXPECT_EQ(fb.stray_calls(), 0);
    }
}

TEST(GrStringDraw, TransparentKeepsThePaperAndOpaquePaintsTheCell) {
    SmallFont f;
    FramebufferDisplay fb(32, 16);
    fb.clear(kPaper);
    tContext ctx = TextContext(fb.display(), f.font.font());

    GrStringDraw(&ctx, "A", -1, 1, 1, 0);
    EXPECT_EQ(fb.picture(1, 1, 4, 7, kFg, kPaper), Art(kArtA));

    fb.clear(kPaper);
    GrStringDraw(&ctx, "A", -1, 1, 1, 1);
    EXPECT_EQ(fb.picture(1, 1, 4, 7, kFg, kBg), Art(kArtA));
    // An opaque draw covers exactly its 4 x 7 cell, so 512 - 28 = 484 pixels keep the paper
    // colour.
    EXPECT_EQ(fb.count(kPaper, 0, 0, 31, 15), 32 * 16 - 4 * 7);
}

// ---------------------------------------------------------------------------
// Code point maps

TEST(GrContextFontSet, PicksTheFirstMatchingMapEntry) {
    SmallFont f;
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display());

    GrContextFontSet(&ctx, f.font.font());
    EXPECT_EQ(ctx.pFont, f.font.font());
    EXPECT_EQ(ctx.ucCodePointMap, 1) << "ISO 8859-1 strings onto an ISO 8859-1 font";

    // No match: entry 0.
    ctx.usCodepage = 0x1234;
    GrContextFontSet(&ctx, f.font.font());
    EXPECT_EQ(ctx.ucCodePointMap, 0);

    // No font: nothing changes.
    ctx.usCodepage = 0;
    // The previous step left the index at 0, so it is set to 1 here. A call without a font that
    // fell back to entry 0 would then be noticed.
    ctx.ucCodePointMap = 1;
    GrContextFontSet(&ctx, nullptr);
    EXPECT_EQ(ctx.pFont, nullptr);
    EXPECT_EQ(ctx.ucCodePointMap, 1);
}

// Two bytes per character, most significant first.
std::uint32_t MapTwoBytes(const char* s, std::uint32_t count, std::uint32_t* skip) {
    // A lone final byte cannot form a character. Skipping all that is left and returning 0 ends
    // the string without reading past its given length.
    if (count < 2) {
        *skip = count;
        return 0;
    }
    *skip = 2;
    // Plain char may be signed, so each byte is converted to unsigned first. Otherwise a byte of
    // 0x80 or more would become negative and spoil the combined value.
    return (static_cast<unsigned char>(s[0]) << 8) | static_cast<unsigned char>(s[1]);
}

TEST(GrStringNextCharGet, UsesTheChosenMapOrTheRawByte) {
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display());
    // Starts at a value that no mapping here produces, so the later check for 1 proves that the
    // function stored the skip itself.
    std::uint32_t skip = 99;

    EXPECT_EQ(GrStringNextCharGet(&ctx, "\xE9", 0, &skip), 0u);
    EXPECT_EQ(GrStringNextCharGet(&ctx, "\xE9", 1, &skip), 0xE9u);
    EXPECT_EQ(skip, 1u);
    EXPECT_EQ(GrStringNextCharGet(&ctx, "", 5, &skip), 0u);

    // The index is set by hand below, so the code pages in these entries are not used for
    // matching. The table is static because the context holds only a pointer to it.
    static const tCodePointMap two[2] = {{0, 0, GrMapISO8859_1_Unicode}, {0, 0, MapTwoBytes}};
    ctx.pCodePointMapTable = two;
    ctx.ucCodePointMap = 1;
    EXPECT_EQ(GrStringNextCharGet(&ctx, "\x01\x02", 2, &skip), 0x0102u);
    EXPECT_EQ(skip, 2u);

    // Without a table each byte is its own code point, and 0x80 must come back as 0x80 without
    // sign extension.
    ctx.pCodePointMapTable = nullptr;
    EXPECT_EQ(GrStringNextCharGet(&ctx, "\x80\x02", 2, &skip), 0x80u);
    EXPECT_EQ(skip, 1u);
}

// ---------------------------------------------------------------------------
// Other font record forms

// A wide font in one blob: header, two blocks, their glyph tables, glyphs.
struct WideFont {
    // Everything sits in one object because the font finds its parts by byte offset. Block entries
    // hold offsets from the start of the header, while table entries hold offsets from the start
    // of their own table.
    struct Layout {
        tFontWide header;
        tFontBlock blocks[2];
        std::uint32_t table0[3]; // code points 0x41..0x43
        std::uint32_t table1[2]; // code points 0x100..0x101
        unsigned char glyphs[64];
    } blob{};

    WideFont() {
        blob.header = {FONT_FMT_WIDE | FONT_FMT_PIXEL_RLE, 6, 7, 5, CODEPAGE_UNICODE, 2};
        // A block gives its first code point, the number of code points and the offset of its
        // table. This one covers 0x41..0x43 and the next covers 0x100..0x101.
        blob.blocks[0] = {0x41, 3, offsetof(Layout, table0)};
        blob.blocks[1] = {0x100, 2, offsetof(Layout, table1)};
        auto b = RleGlyph(kArtB);
        auto a = RleGlyph(kArtA);
        // Each glyph record has 32 bytes of the array to itself. A longer first record would be
        // overwritten by the second, and a longer second one would run past the end.
        std::memcpy(blob.glyphs, b.data(), b.size());
        std::memcpy(blob.glyphs + 32, a.data(), a.size());
        // The two tables start at different places, so the same glyph needs a different offset
        // from each of them.
        const std::uint32_t to_b0 = offsetof(Layout, glyphs) - offsetof(Layout, table0);
        const std::uint32_t to_b1 = offsetof(Layout, glyphs) - offsetof(Layout, table1);
        blob.table0[0] = to_b0;      // 'A' -> block glyph
        blob.table0[1] = 0;          // 'B' has none
        blob.table0[2] = to_b0 + 32; // 'C' -> letter glyph
        // The order is the reverse of the first block: 0x100 gets the 4-wide letter and 0x101 the
        // 3-wide block. Their widths then show which entry was used.
        blob.table1[0] = to_b1 + 32;
        blob.table1[1] = to_b1;
    }
    // The pointer leads into this object, so a WideFont has to outlive every context that uses it.
    // The format value in the header tells the library to read the wide layout.
    const tFont* font() const { return reinterpret_cast<const tFont*>(&blob); }
};

TEST(GrFontGlyphDataGet, WideFontsLookUpTheirBlocks) {
    WideFont wide;
    unsigned char width = 0;

    const unsigned char* g = GrFontGlyphDataGet(wide.font(), 0x41, &width);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g, wide.blob.glyphs);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(GrFontGlyphDataGet(wide.font(), 0x43, &width), wide.blob.glyphs + 32);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(GrFontGlyphDataGet(wide.font(), 0x101, &width), wide.blob.glyphs);
    EXPECT_EQ(GrFontGlyphDataGet(wide.font(), 0x42, nullptr), nullptr) << "offset 0: no glyph";
    // This and the next two code points lie just outside the blocks: 0x44 after the first, 0x40
    // before it, and 0xFF right below the second.
    EXPECT_EQ(GrFontGlyphDataGet(wide.font(), 0x44, nullptr), nullptr);
    EXPECT_EQ(GrFontGlyphDataGet(wide.font(), 0x40, nullptr), nullptr);
    EXPECT_EQ(GrFontGlyphDataGet(wide.font(), 0xFF, nullptr), nullptr);

    EXPECT_EQ(GrFontCodepageGet(wide.font()), CODEPAGE_UNICODE);
    EXPECT_EQ(GrFontHeightGet(wide.font()), 7);
    EXPECT_EQ(GrFontBaselineGet(wide.font()), 5);
}

TEST(GrStringDraw, WideFontThroughTheUnicodeMap) {
    WideFont wide;
    FramebufferDisplay fb(64, 16);
    tContext ctx = MakeContext(fb.display());

    GrContextFontSet(&ctx, wide.font());
    EXPECT_EQ(ctx.ucCodePointMap, 0) << "ISO 8859-1 strings onto a Unicode font";

    // 'B' has no glyph and the font has no '.' or ' ': max width 6.
    EXPECT_EQ(GrStringWidthGet(&ctx, "ACB", -1), 3 + 4 + 6);
    GrStringDraw(&ctx, "CA", -1, 0, 0, 1);
    EXPECT_EQ(fb.picture(0, 0, 3, 6, kFg, kBg), Art(kArtA));
    // 'C' takes columns 0..3 and 'A' maps to the solid block, so columns 4..6 hold 3 * 7 = 21 set
    // pixels.
    EXPECT_EQ(fb.count(kFg, 4, 0, 6, 6), 21);

    // A map that reads two bytes per character reaches the second block.
    static const tCodePointMap two[1] = {{0, CODEPAGE_UNICODE, MapTwoBytes}};
    ctx.pCodePointMapTable = two;
    // The entry count has to change along with the table, and the font is then set again so that
    // the index is chosen from the new entries.
    ctx.ucNumCodePointMaps = 1;
    GrContextFontSet(&ctx, wide.font());
    // The second byte is zero but is only half of the character 0x0100, so it does not end the
    // text. The widths are 4 for 0x100 and 3 for 0x101.
    EXPECT_EQ(GrStringWidthGet(&ctx, "\x01\x00\x01\x01", 4), 4 + 3);
    EXPECT_EQ(GrStringWidthGet(&ctx, "\x01\x00\x01\x01", 3), 4) << "a cut character ends it";
}

TEST(GrFontGlyphDataGet, ExtendedFontsHonourTheirRange) {
    // This form stores its own first and last character. '@' and 'C' are the direct neighbours of
    // 'A'..'B', so they test both limits.
    TestFont ex(FONT_FMT_PIXEL_RLE, 6, 7, 5, 'A', 'B', {{'A', RleGlyph(kArtA)}, {'B', RleGlyph(kArtB)}});
    unsigned char width = 0;

    EXPECT_NE(GrFontGlyphDataGet(ex.font(), 'A', &width), nullptr);
    EXPECT_EQ(width, 4);
    EXPECT_NE(GrFontGlyphDataGet(ex.font(), 'B', &width), nullptr);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(GrFontGlyphDataGet(ex.font(), '@', &width), nullptr);
    EXPECT_EQ(GrFontGlyphDataGet(ex.font(), 'C', &width), nullptr);
    EXPECT_EQ(GrFontCodepageGet(ex.font()), CODEPAGE_ISO8859_1);

    // The plain form has a fixed range that ends at 0x7E. That character is not listed in
    // SmallFont, yet it has a glyph because the blank default fills the gaps.
    SmallFont plain;
    EXPECT_EQ(GrFontGlyphDataGet(plain.font.font(), 0x1F, &width), nullptr);
    EXPECT_EQ(GrFontGlyphDataGet(plain.font.font(), 0x7F, &width), nullptr);
    EXPECT_NE(GrFontGlyphDataGet(plain.font.font(), 0x7E, &width), nullptr);
}

// A wrapped font answering through its access table.
namespace wrapped {
// The callbacks compare this by address, not by content, so the library must hand back the very
// pointer stored in the wrapper.
const unsigned char kId[] = "font-id";
const std::vector<unsigned char> kGlyph = RleGlyph(kArtB);
int info_calls, glyph_calls;

void Info(const unsigned char* id, unsigned char* fmt, unsigned char* maxw, unsigned char* h,
          unsigned char* base) {
    EXPECT_EQ(id, kId);
    ++info_calls;
    *fmt = FONT_FMT_PIXEL_RLE, *maxw = 9, *h = 7, *base = 6;
}
// Returns a pointer into the vector at namespace scope, which stays valid after the call. For any
// character but 'W' it returns null and leaves the width unwritten, so callers may read the width
// only after a non-null result.
const unsigned char* Glyph(const unsigned char* id, std::uint32_t cp, unsigned char* width) {
    EXPECT_EQ(id, kId);
    ++glyph_calls;
    if (cp != 'W') return nullptr;
    *width = 3;
    return kGlyph.data();
}
std::uint16_t Codepage(const unsigned char*) { return 0x0042; }

const tFontAccessFuncs kFuncs = {Info, Glyph, Codepage, nullptr, nullptr};
const tFontWrapper kFont = {FONT_FMT_WRAPPED, kId, &kFuncs};
} // namespace wrapped

TEST(GrFontInfoGet, WrappedFontsAnswerThroughTheirAccessTable) {
    // The cast works like that of the wide font: the format value at the front marks the object as
    // a wrapper, and the library then calls its access table.
    const tFont* font = reinterpret_cast<const tFont*>(&wrapped::kFont);
    unsigned char fmt, maxw, h, base, width = 0;

    GrFontInfoGet(font, &fmt, &maxw, &h, &base);
    EXPECT_EQ(fmt, FONT_FMT_PIXEL_RLE);
    EXPECT_EQ(maxw, 9);
    EXPECT_EQ(GrFontHeightGet(font), 7);
    EXPECT_EQ(GrFontBaselineGet(font), 6);
    EXPECT_EQ(GrFontCodepageGet(font), 0x0042);
    EXPECT_EQ(GrFontGlyphDataGet(font, 'W', &width), wrapped::kGlyph.data());
    EXPECT_EQ(width, 3);

    FramebufferDisplay fb(32, 16);
    tContext ctx = MakeContext(fb.display());
    GrContextFontSet(&ctx, font);
    // 'x' has no glyph, and neither have the full stop or the space, so it advances by the maximum
    // width of 9 that Info reports.
    EXPECT_EQ(GrStringWidthGet(&ctx, "WxW", -1), 3 + 9 + 3);
    GrStringDraw(&ctx, "WW", -1, 0, 0, 0);
    // Two solid blocks of 3 x 7 pixels give 42 set pixels in columns 0..5.
    EXPECT_EQ(fb.count(kFg, 0, 0, 5, 6), 42);
}

TEST(GrFontInfoGet, PlainFontsReadTheirFirstFourBytes) {
    SmallFont f;
    // None of the expected values is zero, so a field that was not filled in would fail its check.
    unsigned char fmt = 0, maxw = 0, h = 0, base = 0;

    GrFontInfoGet(f.font.font(), &fmt, &maxw, &h, &base);

    EXPECT_EQ(fmt, FONT_FMT_PIXEL_RLE);
    EXPECT_EQ(maxw, 4);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(base, 5);
    EXPECT_EQ(GrFontHeightGet(f.font.font()), 7);
    EXPECT_EQ(GrFontBaselineGet(f.font.font()), 5);
    EXPECT_EQ(GrFontCodepageGet(f.font.font()), CODEPAGE_ISO8859_1);
}

} // namespace
} // namespace gfxtest
