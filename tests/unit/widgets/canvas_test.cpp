// Canvas and container widgets: their paint steps, text placement and
// their indifference to the pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/widgets/widget_support.h"
#include "widgets/canvas.h"
#include "widgets/container.h"

namespace wtest {
namespace {

using gfxtest::FramebufferDisplay;
using gfxtest::RecordingDisplay;

// The colours are distinct, so the colour of a pixel tells which paint step wrote it last.
// Expectations compare against Device(colour), because the framebuffer holds translated values and
// not these 24-bit ones.
constexpr std::uint32_t kFill = 0x102030;
constexpr std::uint32_t kOutline = 0x405060;
constexpr std::uint32_t kText = 0x708090;
constexpr std::uint32_t kUntouched = FramebufferDisplay::kUntouched;

// Everything not assigned here starts as zero or null, so a test that wants an image or a paint
// callback has to set it itself. The text is set even when the style has no CANVAS_TEXT bit, so
// the style bits alone decide what is painted.
tCanvasWidget MakeCanvas(const tDisplay* display, tRectangle rect, std::uint32_t style) {
    tCanvasWidget c{};
    c.sBase.lSize = sizeof(tCanvasWidget);
    c.sBase.pDisplay = display;
    c.sBase.sPosition = rect;
    c.sBase.pfnMsgProc = CanvasMsgProc;
    c.ulStyle = style;
    c.ulFillColor = kFill;
    c.ulOutlineColor = kOutline;
    c.ulTextColor = kText;
    c.pFont = TestFont();
    c.pcText = "ab";
    return c;
}

// The perimeter of a rectangle.
std::vector<std::pair<int, int>> Edge(tRectangle r) {
    std::vector<std::pair<int, int>> out;
    // Both bounds are inclusive. A rectangle one row high would yield each of its pixels twice
    // here, since the top and the bottom row are then the same.
    for (int x = r.sXMin; x <= r.sXMax; ++x) {
        out.push_back({x, r.sYMin});
        out.push_back({x, r.sYMax});
    }
    // The rows start one below the top and stop one above the bottom, so the corners are not
    // listed twice. For (10, 12)-(29, 25) that gives 2 * 20 + 2 * 12 = 64 entries, and a test
    // compares this size with the number of touched pixels.
    for (int y = r.sYMin + 1; y < r.sYMax; ++y) {
        out.push_back({r.sXMin, y});
        out.push_back({r.sXMax, y});
    }
    return out;
}

using Canvas = WidgetTest;

// A static record with designated initialisers, as the screens declare
// theirs.
FramebufferDisplay* g_static_fb = nullptr;
// Members that are not named are zero or null, the display pointer among them. The test that uses
// the record must therefore set pDisplay before the paint message is processed.
tCanvasWidget g_sStaticLine = {
    .sBase = {.lSize = sizeof(tCanvasWidget),
              .sPosition = {0, 20, 39, 20},
              .pfnMsgProc = CanvasMsgProc},
    .ulStyle = CANVAS_FILL,
    .ulFillColor = 0xC0C0C0,
};

TEST_F(Canvas, AStaticRecordPaintsThroughTheQueue) {
    FramebufferDisplay fb(64, 64);
    // The display is a local of the test, so it can only be linked to the record at run time, and
    // this has to precede WidgetMessageQueueProcess, where the painting happens.
    g_sStaticLine.sBase.pDisplay = fb.display();
    WidgetAdd(&g_sRoot, &g_sStaticLine.sBase);
    WidgetMessageQueueAdd(&g_sStaticLine.sBase, WMSG_PAINT, 0, 0, 0, 0);
    WidgetMessageQueueProcess();
    // The rectangle is inclusive on both ends: columns 0 to 39 of the single row 20 are 40 pixels.
    // The equal total in the next check shows that nothing was painted elsewhere.
    EXPECT_EQ(fb.count(Device(0xC0C0C0), 0, 20, 39, 20), 40);
    EXPECT_EQ(fb.touched(), 40);
}

// The return value 1 means that the message was taken, which is independent of whether a step had
// anything to draw.
TEST_F(Canvas, NoStyleBitsPaintsNothingButAnswersThePaint) {
    RecordingDisplay rd;
    tCanvasWidget c = MakeCanvas(rd.display(), {10, 10, 50, 50}, 0);
    EXPECT_EQ(CanvasMsgProc(&c.sBase, WMSG_PAINT, 0, 0), 1);
    EXPECT_TRUE(rd.calls().empty());
}

TEST_F(Canvas, PointerMessagesAndOthersAreNotTaken) {
    RecordingDisplay rd;
    tCanvasWidget c = MakeCanvas(rd.display(), {10, 10, 50, 50}, CANVAS_FILL);
    tContainerWidget k{};
    k.sBase.pDisplay = rd.display();
    k.sBase.sPosition = {10, 10, 50, 50};
    k.ulStyle = CONTAINER_FILL;
    // The point (20, 20) lies inside both widgets, so the 0 cannot come from a missed hit test.
    // Both have their fill bit set, so a message mistaken for a paint would show up as a display
    // call. 99 stands for a message that neither procedure handles.
    for (std::uint32_t msg : {WMSG_POINTER_DOWN, WMSG_POINTER_MOVE, WMSG_POINTER_UP, 99}) {
        EXPECT_EQ(CanvasMsgProc(&c.sBase, msg, 20, 20), 0) << msg;
        EXPECT_EQ(ContainerMsgProc(&k.sBase, msg, 20, 20), 0) << msg;
    }
    EXPECT_TRUE(rd.calls().empty());
}

TEST_F(Canvas, FillThenOutlineInTheirTranslatedColours) {
    FramebufferDisplay fb(64, 64);
    const tRectangle r = {10, 12, 29, 25};
    tCanvasWidget c = MakeCanvas(fb.display(), r, CANVAS_FILL | CANVAS_OUTLINE);
    CanvasPaint(&c.sBase);
    for (auto [x, y] : Edge(r)) EXPECT_EQ(fb.at(x, y), Device(kOutline)) << x << "," << y;
    // The inside is the rectangle less one pixel on each side: 18 columns by 12 rows, 216 pixels.
    // With the 64 of the perimeter this makes the 20 * 14 = 280 touched pixels, so the two steps
    // leave no hole and do not spill over.
    EXPECT_EQ(fb.count(Device(kFill), 11, 13, 28, 24), 18 * 12);
    EXPECT_EQ(fb.touched(), 20 * 14);
}

TEST_F(Canvas, AnOutlineAloneLeavesTheInsideUntouched) {
    FramebufferDisplay fb(64, 64);
    const tRectangle r = {10, 12, 29, 25};
    tCanvasWidget c = MakeCanvas(fb.display(), r, CANVAS_OUTLINE);
    CanvasPaint(&c.sBase);
    EXPECT_EQ(fb.count(kUntouched, 11, 13, 28, 24), 18 * 12);
    // The perimeter list has no duplicates for this rectangle, so its size is the exact number of
    // pixels an outline may touch, here 64.
    EXPECT_EQ(fb.touched(), static_cast<int>(Edge(r).size()));
}

// Where a text lands, for canvas (10, 20)-(49, 39): centre (30, 30), "ab"
// 6 wide and 6 high. The test font's top-left set pixel is the string's
// origin.
struct Placement {
    const char* what;
    std::uint32_t style;
    // The expected column and row of the first set text pixel, in screen coordinates and not
    // relative to the canvas.
    int x, y;
};

class CanvasText : public WidgetTestWithParam<Placement> {};

// Only pixels in the text colour are measured, so the cases that also draw an outline can share
// the same check.
TEST_P(CanvasText, LandsWhereItsAlignmentBitsSay) {
    FramebufferDisplay fb(64, 64);
    tCanvasWidget c = MakeCanvas(fb.display(), {10, 20, 49, 39}, CANVAS_TEXT | GetParam().style);
    CanvasPaint(&c.sBase);
    const Box text = Bounds(fb, Device(kText));
    EXPECT_EQ(text.x_min, GetParam().x);
    EXPECT_EQ(text.y_min, GetParam().y);
    // A glyph cell is 3 wide with its last column blank. The set columns of two glyphs therefore
    // span 5 pixels although the string advances by 6.
    EXPECT_EQ(text.x_max - text.x_min + 1, 5) << "two glyphs: 2 set, 1 gap, 2 set";
}

// Centring gives 30 - 6 / 2 = 27 on both axes. Right and bottom subtract the text size from the
// inclusive edge: 49 - 6 = 43 and 39 - 6 = 33. An outline moves the clip in by one pixel on every
// side, so the edge cases become 11, 21, 48 - 6 = 42 and 38 - 6 = 32, while the centre stays where
// it was.
INSTANTIATE_TEST_SUITE_P(
    Alignment, CanvasText,
    ::testing::Values(Placement{"Centred", 0, 27, 27},
                      Placement{"Left", CANVAS_TEXT_LEFT, 10, 27},
                      Placement{"Right", CANVAS_TEXT_RIGHT, 43, 27},
                      Placement{"LeftWinsOverRight", CANVAS_TEXT_LEFT | CANVAS_TEXT_RIGHT, 10, 27},
                      Placement{"Top", CANVAS_TEXT_TOP, 27, 20},
                      Placement{"Bottom", CANVAS_TEXT_BOTTOM, 27, 33},
                      Placement{"TopWinsOverBottom", CANVAS_TEXT_TOP | CANVAS_TEXT_BOTTOM, 27, 20},
                      Placement{"TopLeftInOutline",
                                CANVAS_OUTLINE | CANVAS_TEXT_TOP | CANVAS_TEXT_LEFT, 11, 21},
                      Placement{"BottomRightInOutline",
                                CANVAS_OUTLINE | CANVAS_TEXT_BOTTOM | CANVAS_TEXT_RIGHT, 42, 32},
                      Placement{"CentredInOutline", CANVAS_OUTLINE, 27, 27}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Canvas, RightAlignedTextEndsOnePixelShortOfTheClip) {
    FramebufferDisplay fb(64, 64);
    // The opaque bit is needed to see the end of the text. The last column of a glyph cell has no
    // set pixels, so without it column 48 would stay untouched as well.
    tCanvasWidget c = MakeCanvas(fb.display(), {10, 20, 49, 39},
                                 CANVAS_TEXT | CANVAS_TEXT_OPAQUE | CANVAS_TEXT_RIGHT);
    CanvasPaint(&c.sBase);
    // Opaque cells: 6 columns from 43 to 48; column 49 is not reached.
    for (int y = 27; y < 33; ++y) {
        EXPECT_NE(fb.at(48, y), kUntouched) << y;
        EXPECT_EQ(fb.at(49, y), kUntouched) << y;
    }
}

// The style has no CANVAS_FILL in either round, so pixels in the fill colour can only come from
// the background of the text cells.
TEST_F(Canvas, OpaqueTextWithoutFillPaintsItsCellsInTheFillColour) {
    for (bool opaque : {false, true}) {
        FramebufferDisplay fb(64, 64);
        tCanvasWidget c = MakeCanvas(fb.display(), {10, 20, 49, 39},
                                     CANVAS_TEXT | (opaque ? CANVAS_TEXT_OPAQUE : 0));
        CanvasPaint(&c.sBase);
        // The cells of "ab" are (27, 27)-(32, 32): 36 pixels, 16 of them set.
        EXPECT_EQ(fb.count(Device(kText), 27, 27, 32, 32), 16);
        // 36 cell pixels less the 16 set ones leave 20 for the background. The touched total in
        // the next check confirms that the opaque bit paints the cells and not the whole canvas.
        EXPECT_EQ(fb.count(Device(kFill), 27, 27, 32, 32), opaque ? 20 : 0);
        EXPECT_EQ(fb.touched(), opaque ? 36 : 16);
    }
}

TEST_F(Canvas, TextClippedInsideTheOutlineNeverOverwritesIt) {
    FramebufferDisplay fb(64, 64);
    // Narrower and lower than the text: eleven glyphs from x = 2, rows 19
    // to 24; none starts on the clip's last column (25), where the library
    // draws no glyph at all.
    const tRectangle r = {10, 20, 26, 24};
    tCanvasWidget c = MakeCanvas(fb.display(), r, CANVAS_OUTLINE | CANVAS_TEXT | CANVAS_TEXT_OPAQUE);
    c.pcText = "abcdefghijk";
    CanvasPaint(&c.sBase);
    // The colour alone would not notice text drawn over the edge and then repaired by a later
    // outline. A write count of exactly 1 shows that no other step reached these pixels, corners
    // included.
    for (auto [x, y] : Edge(r)) {
        EXPECT_EQ(fb.at(x, y), Device(kOutline)) << x << "," << y;
        EXPECT_EQ(fb.writes(x, y), 1) << x << "," << y;
    }
    EXPECT_EQ(fb.count(kUntouched, 11, 21, 25, 23), 0) << "the inside is all text cells";
    EXPECT_EQ(fb.stray_calls(), 0);
}

TEST_F(Canvas, AnImageIsCentredAndATextLiesOverIt) {
    FramebufferDisplay fb(64, 64);
    const auto image = OneBitImage({"####", "#..#"});
    tCanvasWidget c = MakeCanvas(fb.display(), {10, 20, 49, 39}, CANVAS_IMAGE);
    // The widget keeps a pointer to the pixel data, so the image must stay alive through both
    // paints below.
    c.pucImage = image.data();
    CanvasPaint(&c.sBase);
    // Upper-left at (30 - 2, 30 - 1); 1 bits in the text colour, 0 bits in
    // the fill colour.
    EXPECT_EQ(Bounds(fb, Device(kText)), (Box{28, 29, 31, 30}));
    EXPECT_EQ(fb.at(29, 30), Device(kFill));
    // All 4 * 2 pixels of the image are written, the two 0 bits included, so an image has no
    // transparent pixels.
    EXPECT_EQ(fb.touched(), 8);

    // Clearing the framebuffer keeps pixels of the first paint from satisfying the checks on the
    // second.
    fb.clear();
    c.ulStyle = CANVAS_IMAGE | CANVAS_TEXT | CANVAS_TEXT_OPAQUE;
    // A single glyph is 3 wide, so its cell starts at 30 - 3 / 2 = 29. Column 31 is its blank
    // column, which makes the covered image pixel there turn from the text colour to the fill
    // colour.
    c.pcText = "a";
    CanvasPaint(&c.sBase);
    // The text cell (29, 27)-(31, 32) is drawn after the image.
    EXPECT_EQ(fb.at(31, 29), Device(kFill)) << "image pixel covered by the opaque cell";
    EXPECT_EQ(fb.at(28, 29), Device(kText)) << "image pixel outside the cell";
}

// The application's callback: called last, with the context as the
// earlier steps left it.
struct AppDrawn {
    // The paint callback is a plain function pointer that gets only the widget and the context, so
    // what it observes has to go through static members. These outlive a test, which is why the
    // count is reset before each paint.
    static inline int calls = 0;
    static inline tWidget* widget = nullptr;
    static inline tRectangle clip{};
    static inline std::uint32_t foreground = 0;
    static inline std::size_t display_calls_before = 0;
    static inline RecordingDisplay* display = nullptr;
    // The display pointer must be set before the paint, since it is dereferenced here. The clip
    // and the foreground are copied during the call because the context belongs to the painting
    // code.
    static void OnPaint(tWidget* w, tContext* ctx) {
        ++calls;
        widget = w;
        clip = ctx->sClipRegion;
        foreground = ctx->ulForeground;
        display_calls_before = display->calls().size();
    }
};

struct AppCase {
    const char* what;
    std::uint32_t style;
    tRectangle clip;
    // The foreground as the context holds it, that is, already translated for the display, which
    // is why the cases use Device().
    std::uint32_t foreground;
};

class CanvasAppDrawn : public WidgetTestWithParam<AppCase> {};

TEST_P(CanvasAppDrawn, TheCallbackComesLastWithTheContextSoFar) {
    RecordingDisplay rd(64, 64);
    AppDrawn::display = &rd;
    AppDrawn::calls = 0;
    const auto image = OneBitImage({"##"});
    tCanvasWidget c = MakeCanvas(rd.display(), {10, 20, 49, 39}, CANVAS_APP_DRAWN | GetParam().style);
    // The image is supplied in every case but is drawn only in those whose style has CANVAS_IMAGE.
    c.pucImage = image.data();
    c.pfnOnPaint = AppDrawn::OnPaint;
    CanvasPaint(&c.sBase);
    // This stops the test when the callback did not run exactly once, as the values below could
    // then be left over from an earlier case.
    ASSERT_EQ(AppDrawn::calls, 1);
    EXPECT_EQ(AppDrawn::widget, &c.sBase);
    // The count was taken inside the callback. If it equals the final one, no display call
    // followed.
    EXPECT_EQ(AppDrawn::display_calls_before, rd.calls().size()) << "nothing drawn after it";
    EXPECT_EQ(AppDrawn::clip.sXMin, GetParam().clip.sXMin);
    EXPECT_EQ(AppDrawn::clip.sYMin, GetParam().clip.sYMin);
    EXPECT_EQ(AppDrawn::clip.sXMax, GetParam().clip.sXMax);
    EXPECT_EQ(AppDrawn::clip.sYMax, GetParam().clip.sYMax);
    EXPECT_EQ(AppDrawn::foreground, GetParam().foreground);
}

// The clip shrinks from (10, 20)-(49, 39) to (11, 21)-(48, 38) only when an outline is combined
// with text or an image; an outline alone leaves it whole. The foreground is that of the last
// colour-setting step, and stays 0 when no step ran before the callback.
INSTANTIATE_TEST_SUITE_P(
    Styles, CanvasAppDrawn,
    ::testing::Values(AppCase{"Alone", 0, {10, 20, 49, 39}, 0},
                      AppCase{"OutlineOnlyKeepsTheFullClip", CANVAS_OUTLINE, {10, 20, 49, 39},
                              Device(kOutline)},
                      AppCase{"OutlinedTextInsets", CANVAS_OUTLINE | CANVAS_TEXT, {11, 21, 48, 38},
                              Device(kText)},
                      AppCase{"OutlinedImageInsets", CANVAS_OUTLINE | CANVAS_IMAGE, {11, 21, 48, 38},
                              Device(kText)},
                      AppCase{"TextWithoutOutline", CANVAS_FILL | CANVAS_TEXT, {10, 20, 49, 39},
                              Device(kText)}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Canvas, TheClipIsLimitedToTheDisplay) {
    FramebufferDisplay fb(64, 64);
    // The canvas exceeds the 64 by 64 display on all four sides. Left-aligned text starts right at
    // the clip's left edge, which makes the position of the clip measurable.
    tCanvasWidget c = MakeCanvas(fb.display(), {-10, -5, 80, 70},
                                 CANVAS_FILL | CANVAS_OUTLINE | CANVAS_TEXT | CANVAS_TEXT_LEFT);
    CanvasPaint(&c.sBase);
    EXPECT_EQ(fb.stray_calls(), 0);
    EXPECT_EQ(fb.touched(), 64 * 64);
    // The clip is limited to the display and then moved inward, so the
    // text starts at column 1 although the outline lies off the screen.
    EXPECT_EQ(Bounds(fb, Device(kText)).x_min, 1);
}

// ---------------------------------------------------------------------------
// Containers: (20, 50)-(119, 99), title "abcd" 12 wide, baseline 4, so the
// top edge runs at y = 52.

using Container = WidgetTest;

tContainerWidget MakeContainer(const tDisplay* display, std::uint32_t style,
                               const char* title = "abcd") {
    tContainerWidget k{};
    k.sBase.lSize = sizeof(tContainerWidget);
    k.sBase.pDisplay = display;
    // The rectangle is inclusive, so it is 100 wide and 50 high. The centring sums below use this
    // width of 100.
    k.sBase.sPosition = {20, 50, 119, 99};
    k.sBase.pfnMsgProc = ContainerMsgProc;
    k.ulStyle = style;
    k.ulFillColor = kFill;
    k.ulOutlineColor = kOutline;
    k.ulTextColor = kText;
    k.pFont = TestFont();
    // Only the pointer is stored, so a title built at run time has to outlive the paint.
    k.pcText = title;
    return k;
}

// The title string is set, but without CONTAINER_TEXT it counts as absent. The top edge then runs
// at y = 50 and not at half the baseline, y = 52.
TEST_F(Container, WithoutATitleTheOutlineIsTheRectangle) {
    FramebufferDisplay fb(128, 128);
    tContainerWidget k = MakeContainer(fb.display(), CONTAINER_OUTLINE | CONTAINER_FILL);
    EXPECT_EQ(ContainerMsgProc(&k.sBase, WMSG_PAINT, 0, 0), 1);
    for (auto [x, y] : Edge(k.sBase.sPosition)) EXPECT_EQ(fb.at(x, y), Device(kOutline));
    EXPECT_EQ(fb.count(Device(kFill), 21, 51, 118, 98), 98 * 48);
}

struct TitleCase {
    const char* what;
    std::uint32_t style;
    // The left end of the gap in the top edge. The gap box is the title's width plus 4 pixels on
    // either side, so the title itself starts at box_left + 4.
    int box_left; // lX1
};

class ContainerTitle : public WidgetTestWithParam<TitleCase> {};

TEST_P(ContainerTitle, TheTopEdgeRunsAtHalfTheBaselineWithAGapForTheTitle) {
    FramebufferDisplay fb(128, 128);
    tContainerWidget k = MakeContainer(fb.display(),
                                       CONTAINER_OUTLINE | CONTAINER_TEXT | GetParam().style);
    ContainerPaint(&k.sBase);
    // For the left-hand case this gives l = 24 and r = 24 + 12 + 8 = 44.
    const int l = GetParam().box_left, r = l + 12 + 8;

    // The title sits 4 pixels into its box, at the top of the container.
    const Box text = Bounds(fb, Device(kText));
    EXPECT_EQ(text.x_min, l + 4);
    EXPECT_EQ(text.y_min, 50);

    for (int x = 20; x <= 119; ++x) {
        // Both ends belong to the outline, so the comparisons are strict: with l = 24 and r = 44
        // the columns 25 to 43 are free. Title pixels crossing row 52 count as gap, because they
        // are in the text colour.
        const bool gap = x > l && x < r;
        EXPECT_EQ(fb.at(x, 52) == Device(kOutline), !gap) << "x " << x;
        EXPECT_EQ(fb.at(x, 99), Device(kOutline)) << "bottom, x " << x;
        EXPECT_NE(fb.at(x, 50), Device(kOutline)) << "nothing at sYMin, x " << x;
    }
    for (int y = 52; y <= 99; ++y) {
        EXPECT_EQ(fb.at(20, y), Device(kOutline)) << "left, y " << y;
        EXPECT_EQ(fb.at(119, y), Device(kOutline)) << "right, y " << y;
    }
    // The sides must begin at the lowered top edge too. Counting over the full width of the
    // display also catches outline pixels beside the container.
    EXPECT_EQ(fb.count(Device(kOutline), 0, 0, 127, 51), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Placement, ContainerTitle,
    ::testing::Values(TitleCase{"Left", 0, 24},
                      // 20 + (100 - 12 - 8) / 2
                      TitleCase{"Centred", CONTAINER_TEXT_CENTER, 60}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Container, AnOpaqueTitleHasItsCellsInTheFillColour) {
    for (bool opaque : {false, true}) {
        FramebufferDisplay fb(128, 128);
        tContainerWidget k =
            MakeContainer(fb.display(), CONTAINER_TEXT | (opaque ? CONTAINER_TEXT_OPAQUE : 0));
        ContainerPaint(&k.sBase);
        // Cells (28, 50)-(39, 55): 72 pixels, 32 set.
        EXPECT_EQ(fb.count(Device(kText), 28, 50, 39, 55), 32);
        // Four cells of 3 * 6 pixels make 72, of which 4 * 8 are set, leaving 40 for the
        // background. The cells start at 24 + 4 = 28, as with an outline, although none is drawn
        // here.
        EXPECT_EQ(fb.count(Device(kFill), 28, 50, 39, 55), opaque ? 40 : 0);
        EXPECT_EQ(fb.touched(), opaque ? 72 : 32) << "no outline without its bit";
    }
}

TEST_F(Container, ACentredTitleWiderThanTheContainerStartsLeftOfItAndIsCut) {
    FramebufferDisplay fb(160, 128);
    // 40 characters: 120 wide. lX1 = 20 + (100 - 120 - 8) / 2 = 6, so the
    // text starts at 10, ten columns left of the container.
    const std::string title(40, 'x');
    tContainerWidget k = MakeContainer(fb.display(), CONTAINER_TEXT | CONTAINER_TEXT_CENTER |
                                                         CONTAINER_OUTLINE, title.c_str());
    ContainerPaint(&k.sBase);
    EXPECT_EQ(fb.stray_calls(), 0);
    // The display is wider than the container on both sides, so text that escaped the clip would
    // land on visible pixels and be counted here.
    EXPECT_EQ(fb.count(kUntouched, 0, 0, 19, 127), 20 * 128) << "nothing left of the container";
    EXPECT_EQ(fb.count(kUntouched, 120, 0, 159, 127), 40 * 128) << "nor right of it";
    // Column 20 is column 10 of the text: the second set column of a glyph.
    EXPECT_EQ(fb.at(20, 50), Device(kText));
    // The gap spans the whole top edge; only its two corners are outline.
    EXPECT_EQ(fb.at(20, 52), Device(kOutline));
    EXPECT_EQ(fb.at(119, 52), Device(kOutline));
    // The gap would run from 6 to 6 + 120 + 8 = 134, beyond both sides, so no part of the top edge
    // is left between the corners. The corners themselves come from the vertical sides.
    EXPECT_EQ(fb.count(Device(kOutline), 21, 52, 118, 52), 0);
}

} // namespace
} // namespace wtest
