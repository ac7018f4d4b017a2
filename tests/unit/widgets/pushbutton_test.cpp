// Push buttons: set-up, painting of both shapes, the hit test, click on
// press or on release, auto-repeat, and a keypad-like tree driven through
// the queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/widgets/widget_support.h"
#include "widgets/canvas.h"
#include "widgets/pushbutton.h"

namespace wtest {
namespace {

using gfxtest::FramebufferDisplay;
using gfxtest::RecordingDisplay;

// The colours differ from one another, so counting one of them in the framebuffer isolates a
// single part of the button. Expected pixels go through Device() first, while kUntouched is
// compared as it is.
constexpr std::uint32_t kFill = 0x101010;
constexpr std::uint32_t kPressFill = 0x202020;
constexpr std::uint32_t kOutline = 0x303030;
constexpr std::uint32_t kText = 0x404040;
constexpr std::uint32_t kUntouched = FramebufferDisplay::kUntouched;

// Clicks, counted, with what the screen showed at the moment of each.
struct Clicks {
    static inline int count = 0;
    static inline tWidget* last = nullptr;
    static inline const FramebufferDisplay* fb = nullptr;
    static inline std::vector<std::uint32_t> pixel_at_click;
    static inline int px = 0, py = 0;
    // fb must go back to null because it points at a framebuffer local to the test that set it; a
    // click in a later test would otherwise read a destroyed object. px and py keep their values,
    // since OnClick reads them only when fb is set, so a test that sets fb sets both as well.
    static void Reset() {
        count = 0;
        last = nullptr;
        fb = nullptr;
        pixel_at_click.clear();
    }
    // The pixel is sampled inside the callback, which is what lets a test tell a repaint made
    // before the click from one made after it.
    static void OnClick(tWidget* w) {
        ++count;
        last = w;
        if (fb) pixel_at_click.push_back(fb->at(px, py));
    }
};

class Button : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        Clicks::Reset();
    }
};

template <typename T>
class ButtonWithParam : public WidgetTestWithParam<T> {
protected:
    // The base call is qualified with its template argument because the base class depends on T.
    void SetUp() override {
        WidgetTestWithParam<T>::SetUp();
        Clicks::Reset();
    }
};

// r has inclusive corners while the init function takes a width and a height, hence the + 1: {10,
// 10, 29, 19} becomes 20 by 10. The fields are set after the init because it zeroes the record.
// The result is always set up as a rectangle; tests of the circle replace pfnMsgProc afterwards.
tPushButtonWidget MakeButton(const tDisplay* display, tRectangle r, std::uint32_t style) {
    tPushButtonWidget b;
    RectangularButtonInit(&b, display, r.sXMin, r.sYMin, r.sXMax - r.sXMin + 1, r.sYMax - r.sYMin + 1);
    b.ulStyle = style;
    b.ulFillColor = kFill;
    b.ulPressFillColor = kPressFill;
    b.ulOutlineColor = kOutline;
    b.ulTextColor = kText;
    b.pFont = TestFont();
    b.pcText = "ab";
    b.pfnOnClick = Clicks::OnClick;
    return b;
}

// Calls the button's own message procedure directly, with no queue or widget tree between.
// Coordinates travel as unsigned parameters, so a negative one arrives as its bit pattern: -20 is
// sent as 0xFFFFFFEC and has to be read back as signed.
std::int32_t Send(tPushButtonWidget& b, std::uint32_t msg, std::int32_t x, std::int32_t y) {
    return b.sBase.pfnMsgProc(&b.sBase, msg, static_cast<std::uint32_t>(x),
                              static_cast<std::uint32_t>(y));
}

// ---------------------------------------------------------------------------
// Set-up

TEST_F(Button, InitZeroesTheRecordAndSetsTheHead) {
    RecordingDisplay rd;
    tPushButtonWidget b;
    // Every byte starts non-zero, so a field found to be zero or null below was written by the
    // init and not left over by luck.
    std::memset(static_cast<void*>(&b), 0xA5, sizeof b);
    RectangularButtonInit(&b, rd.display(), 5, 25, 70, 60);

    EXPECT_EQ(b.sBase.lSize, static_cast<std::int32_t>(sizeof(tPushButtonWidget)));
    EXPECT_EQ(b.sBase.pParent, nullptr);
    EXPECT_EQ(b.sBase.pNext, nullptr);
    EXPECT_EQ(b.sBase.pChild, nullptr);
    EXPECT_EQ(b.sBase.pDisplay, rd.display());
    EXPECT_EQ(b.sBase.sPosition.sXMin, 5);
    EXPECT_EQ(b.sBase.sPosition.sYMin, 25);
    // The right and bottom edges are inclusive: 5 + 70 - 1 = 74 and 25 + 60 - 1 = 84.
    EXPECT_EQ(b.sBase.sPosition.sXMax, 74);
    EXPECT_EQ(b.sBase.sPosition.sYMax, 84);
    EXPECT_EQ(b.sBase.pfnMsgProc, RectangularButtonMsgProc);
    EXPECT_EQ(b.ulStyle, 0u);
    // The OR is zero only if all four colours are zero.
    EXPECT_EQ(b.ulFillColor | b.ulPressFillColor | b.ulOutlineColor | b.ulTextColor, 0u);
    EXPECT_EQ(b.pFont, nullptr);
    EXPECT_EQ(b.pcText, nullptr);
    EXPECT_EQ(b.pucImage, nullptr);
    EXPECT_EQ(b.pucPressImage, nullptr);
    EXPECT_EQ(b.usAutoRepeatDelay, 0);
    EXPECT_EQ(b.usAutoRepeatRate, 0);
    EXPECT_EQ(b.ulAutoRepeatCount, 0u);
    EXPECT_EQ(b.pfnOnClick, nullptr);
}

// Style 0 has no release-notify bit, so the click belongs to the press and the release must leave
// the count at 1. Paint still returns 1 although nothing is drawn, and neither the press nor the
// release repaints.
TEST_F(Button, AnUnstyledButtonDrawsNothingAndTakesAPressAtOnce) {
    RecordingDisplay rd;
    tPushButtonWidget b = MakeButton(rd.display(), {0, 0, 239, 319}, 0);
    EXPECT_EQ(Send(b, WMSG_PAINT, 0, 0), 1);
    EXPECT_EQ(Send(b, WMSG_POINTER_DOWN, 120, 160), 1);
    EXPECT_EQ(Clicks::count, 1);
    EXPECT_EQ(Clicks::last, &b.sBase);
    EXPECT_EQ(Send(b, WMSG_POINTER_UP, 120, 160), 1);
    EXPECT_EQ(Clicks::count, 1);
    EXPECT_TRUE(rd.calls().empty());
}

TEST_F(Button, OtherMessagesAreNotTaken) {
    RecordingDisplay rd;
    // The fill style matters here: with it a press would repaint, so a message wrongly taken as
    // one would show up in the recorded calls.
    tPushButtonWidget b = MakeButton(rd.display(), {0, 0, 9, 9}, PUSHBTN_FILL);
    EXPECT_EQ(Send(b, 0, 5, 5), 0);
    EXPECT_EQ(Send(b, 77, 5, 5), 0);
    b.sBase.pfnMsgProc = CircularButtonMsgProc;
    EXPECT_EQ(Send(b, 77, 5, 5), 0);
    EXPECT_TRUE(rd.calls().empty());
    EXPECT_EQ(Clicks::count, 0);
}

// ---------------------------------------------------------------------------
// Painting

TEST_F(Button, RectangularFillOutlineAndTextCentredOnHalfTheBaseline) {
    FramebufferDisplay fb(64, 64);
    // (10, 10)-(29, 19): centre (20, 15); "ab" 6 wide, baseline 4: origin
    // (20 - 3, 15 - 2).
    tPushButtonWidget b = MakeButton(fb.display(), {10, 10, 29, 19},
                                     PUSHBTN_FILL | PUSHBTN_OUTLINE | PUSHBTN_TEXT);
    // The three parts are told apart by colour and must add up: 56 outline, 16 text and 128 fill
    // pixels make the 200 of the whole button.
    RectangularButtonPaint(&b.sBase);
    EXPECT_EQ(fb.at(10, 10), Device(kOutline));
    EXPECT_EQ(fb.at(29, 19), Device(kOutline));
    // The top and bottom rows have 20 pixels each; the sides add 8 each, because their corners are
    // already counted in the rows.
    EXPECT_EQ(fb.count(Device(kOutline), 10, 10, 29, 19), 2 * 20 + 2 * 8);
    const Box text = Bounds(fb, Device(kText));
    // The ink is narrower than the 6-wide text: each glyph is 3 wide with a blank last column, so
    // column 22 stays free of text colour.
    EXPECT_EQ(text, (Box{17, 13, 21, 16}));
    // The interior inside the outline is 18 by 8, less the 16 ink pixels of the two glyphs.
    EXPECT_EQ(fb.count(Device(kFill), 11, 11, 28, 18), 18 * 8 - 16);
    // Equality with the button's area also proves that nothing was painted outside it.
    EXPECT_EQ(fb.touched(), 20 * 10);
}

// The clip is limited to the display first and then moved inward, so an
// outlined button that reaches off the screen keeps its text off the
// screen's first column too. "abcdefg" is 21 wide from x = -15: its sixth
// glyph has ink on columns 0 and 1.
TEST_F(Button, AnOutlinedButtonOffTheScreenInsetsTheDisplayLimitedClip) {
    FramebufferDisplay fb(64, 64);
    // The button is 30 wide, so its centre is x = -20 + 15 = -5 and the text starts at -5 - 10 =
    // -15. Five glyphs of 3 columns end before x = 0, which puts the sixth exactly there.
    tPushButtonWidget b = MakeButton(fb.display(), {-20, 0, 9, 19},
                                     PUSHBTN_FILL | PUSHBTN_OUTLINE | PUSHBTN_TEXT);
    b.pcText = "abcdefg";
    RectangularButtonPaint(&b.sBase);
    EXPECT_EQ(fb.stray_calls(), 0);
    // Column 1 still shows ink, so the clip has removed column 0 and not the whole glyph.
    // Insetting first would give -19, limited to 0, and column 0 would then carry text.
    EXPECT_EQ(Bounds(fb, Device(kText)).x_min, 1);
    EXPECT_EQ(fb.count(Device(kText), 0, 0, 0, 19), 0);
}

TEST_F(Button, OpaqueTextTakesTheCurrentFillAsBackground) {
    for (bool pressed : {false, true}) {
        FramebufferDisplay fb(64, 64);
        // The fill bit is left out on purpose: any fill-coloured pixel can then come only from the
        // background of the opaque text.
        tPushButtonWidget b = MakeButton(fb.display(), {10, 10, 29, 19},
                                         PUSHBTN_TEXT | PUSHBTN_TEXT_OPAQUE |
                                             (pressed ? PUSHBTN_PRESSED : 0));
        RectangularButtonPaint(&b.sBase);
        // Cells (17, 13)-(22, 18): the unset pixels in the fill of the state.
        EXPECT_EQ(fb.count(Device(pressed ? kPressFill : kFill), 17, 13, 22, 18), 20);
        EXPECT_EQ(fb.touched(), 36);
    }
}

TEST_F(Button, OutlinedTextIsClippedInsideTheOutline) {
    FramebufferDisplay fb(64, 64);
    // The button is 10 by 5 and its interior, (11, 11)-(18, 13), is 8 by 3. Opaque text longer
    // than the button should cover that interior fully and leave the outline alone.
    tPushButtonWidget b = MakeButton(fb.display(), {10, 10, 19, 14},
                                     PUSHBTN_OUTLINE | PUSHBTN_TEXT | PUSHBTN_TEXT_OPAQUE);
    // Nine glyphs from x = 2; none starts on the clip's last column, where
    // the library draws no glyph at all.
    b.pcText = "abcdefghi";
    RectangularButtonPaint(&b.sBase);
    // An outline count of 20 + 6 = 26 shows that no text cell overwrote the border, although the
    // text runs past it on both sides.
    EXPECT_EQ(fb.count(Device(kOutline), 10, 10, 19, 14), 2 * 10 + 2 * 3);
    EXPECT_EQ(fb.count(kUntouched, 11, 11, 18, 13), 0);
    // 26 outline pixels and 24 interior pixels make 50, so the text did not spill outside the
    // button.
    EXPECT_EQ(fb.touched(), 50);
}

struct ImageCase {
    const char* what;
    bool pressed;
    bool has_press_image;
    bool expect_press_image;
};

class ButtonImage : public ButtonWithParam<ImageCase> {};

TEST_P(ButtonImage, ShowsThePressedImageOnlyWhenPressedAndPresent) {
    FramebufferDisplay fb(64, 64);
    // The two images have the same size and ink in their outer columns, so their bounds match and
    // the pixel counts decide which was drawn: 8 set bits when released, 4 when pressed.
    const auto released = OneBitImage({"####", "####"});
    const auto pressed = OneBitImage({"#..#", "#..#"});
    tPushButtonWidget b = MakeButton(fb.display(), {10, 10, 29, 19},
                                     PUSHBTN_IMAGE | (GetParam().pressed ? PUSHBTN_PRESSED : 0));
    b.pucImage = released.data();
    b.pucPressImage = GetParam().has_press_image ? pressed.data() : nullptr;
    RectangularButtonPaint(&b.sBase);
    // Centre (20, 15): upper-left (18, 14). 0 bits in the current fill.
    EXPECT_EQ(Bounds(fb, Device(kText)), (Box{18, 14, 21, 15}));
    EXPECT_EQ(fb.count(Device(kText), 18, 14, 21, 15), GetParam().expect_press_image ? 4 : 8);
    // The pressed image has 4 zero bits, which take the pressed fill. The released image has none,
    // so falling back to it while pressed gives 0.
    EXPECT_EQ(fb.count(Device(kPressFill), 18, 14, 21, 15), GetParam().expect_press_image ? 4 : 0);
}

// The last case is the fallback: pressed, but with a null press image, the button keeps showing
// its normal image.
INSTANTIATE_TEST_SUITE_P(
    States, ButtonImage,
    ::testing::Values(ImageCase{"Released", false, true, false},
                      ImageCase{"Pressed", true, true, true},
                      ImageCase{"PressedWithoutPressImage", true, false, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Button, TheLabelIsDrawnOverTheImage) {
    FramebufferDisplay fb(64, 64);
    const auto image = OneBitImage({"######", "######", "######", "######", "######", "######"});
    tPushButtonWidget b = MakeButton(fb.display(), {10, 10, 29, 19},
                                     PUSHBTN_IMAGE | PUSHBTN_TEXT | PUSHBTN_TEXT_OPAQUE);
    b.pucImage = image.data();
    b.ulTextColor = kText;
    RectangularButtonPaint(&b.sBase);
    // The image covers (17, 12)-(22, 17); the opaque text cells (17, 13)-
    // (22, 18) come after it, so an unset glyph pixel shows the fill.
    EXPECT_EQ(fb.at(19, 13), Device(kFill));
    EXPECT_EQ(fb.at(17, 12), Device(kText)) << "image row above the text";
}

// The radius follows the width, 21 / 2 = 10, and the extra height is ignored. The circle thus sits
// at the top of the rectangle and not in its middle.
TEST_F(Button, CircularPaintMatchesTheLibrarysCircleOnTheTopLeftSquare) {
    // Width 21, height 40: R = 10, centre (sXMin + 10, sYMin + 10).
    FramebufferDisplay fb(64, 64), expected(64, 64);
    tPushButtonWidget b = MakeButton(fb.display(), {10, 5, 30, 44}, PUSHBTN_FILL | PUSHBTN_OUTLINE);
    b.sBase.pfnMsgProc = CircularButtonMsgProc;
    EXPECT_EQ(Send(b, WMSG_PAINT, 0, 0), 1);

    // The reference is drawn with the clip set to the button's rectangle and with the fill before
    // the outline, so the outline wins where the two overlap.
    tContext ctx = gfxtest::MakeContext(expected.display(), {10, 5, 30, 44});
    GrContextForegroundSet(&ctx, kFill);
    GrCircleFill(&ctx, 20, 15, 10);
    GrContextForegroundSet(&ctx, kOutline);
    GrCircleDraw(&ctx, 20, 15, 10);
    // An ASSERT ends the test at the first differing pixel, instead of reporting up to 4096 of
    // them.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(fb.at(x, y), expected.at(x, y)) << x << "," << y;
    // Guards against two blank screens comparing equal. A disc of radius 10 has about 314 pixels,
    // so more than 200 remain after the outline is taken off.
    EXPECT_GT(fb.count(Device(kFill), 0, 0, 63, 63), 200);
}

// The rectangle's own middle is near y = 25, so text rows 13 to 16 show that the circle's centre
// at y = 15 is used.
TEST_F(Button, CircularTextIsCentredOnTheCircle) {
    FramebufferDisplay fb(64, 64);
    tPushButtonWidget b = MakeButton(fb.display(), {10, 5, 30, 44}, PUSHBTN_TEXT);
    b.sBase.pfnMsgProc = CircularButtonMsgProc;
    CircularButtonPaint(&b.sBase);
    EXPECT_EQ(Bounds(fb, Device(kText)), (Box{17, 13, 21, 16})) << "origin (20 - 3, 15 - 2)";
}

// ---------------------------------------------------------------------------
// Hit test

struct HitCase {
    const char* what;
    bool circular;
    std::int32_t x, y;
    bool inside;
};

class ButtonHit : public ButtonWithParam<HitCase> {};

// Without release-notify a taken press clicks at once, and with the fill style it also repaints.
// The return value, the click count, the pressed bit and the drawing must therefore agree for
// every point.
TEST_P(ButtonHit, APointerDownIsTakenOnlyOnTheButton) {
    RecordingDisplay rd;
    // Rectangle (10, 20)-(30, 24): for the circle R = 10, centre (20, 30),
    // so the circle reaches below the rectangle.
    tPushButtonWidget b = MakeButton(rd.display(), {10, 20, 30, 24}, PUSHBTN_FILL);
    if (GetParam().circular) b.sBase.pfnMsgProc = CircularButtonMsgProc;
    EXPECT_EQ(Send(b, WMSG_POINTER_DOWN, GetParam().x, GetParam().y), GetParam().inside ? 1 : 0);
    EXPECT_EQ(Clicks::count, GetParam().inside ? 1 : 0);
    EXPECT_EQ((b.ulStyle & PUSHBTN_PRESSED) != 0, GetParam().inside);
    EXPECT_EQ(rd.calls().empty(), !GetParam().inside) << "a press outside repaints nothing";
}

// The rectangle includes its maximum edges. For the circle, offset (6, 8) gives 36 + 64 = 100 = R
// * R and counts as inside, while (8, 7) gives 113 and is outside. The far point has squared
// offsets near 4e12, too large for 32 bits, so wrapped arithmetic could make it look close.
INSTANTIATE_TEST_SUITE_P(
    Points, ButtonHit,
    ::testing::Values(HitCase{"RectTopLeftCorner", false, 10, 20, true},
                      HitCase{"RectOnXMaxYMax", false, 30, 24, true},
                      HitCase{"RectPastXMax", false, 31, 24, false},
                      HitCase{"RectPastYMax", false, 30, 25, false},
                      HitCase{"RectLeftOf", false, 9, 22, false},
                      HitCase{"RectNegative", false, -20, -30, false},
                      HitCase{"CircleRightByRadius", true, 30, 30, true},
                      HitCase{"CircleDownByRadiusBelowTheRect", true, 20, 40, true},
                      HitCase{"CircleOffset8x7Outside", true, 28, 37, false},
                      HitCase{"CircleOffset6x8OnTheEdge", true, 26, 38, true},
                      HitCase{"CircleCentre", true, 20, 30, true},
                      HitCase{"CircleRectCornerOutside", true, 10, 20, false},
                      HitCase{"CircleFarAway", true, 2000000, -2000000, false}),
    [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// Click on press or on release

struct Step {
    std::uint32_t msg;
    std::int32_t x, y;
    std::int32_t result;
    int clicks_after;
    bool pressed_after;
};

struct ClickCase {
    const char* what;
    std::uint32_t style;
    std::vector<Step> steps;
};

// The bool selects the shape, so each sequence runs once as a rectangle and once as a circle with
// the same expectations.
class ButtonClick : public ButtonWithParam<std::tuple<ClickCase, bool>> {};

// Button (10, 10)-(29, 29); (20, 20) is inside, (50, 50) outside.
TEST_P(ButtonClick, CallsBackAtTheRightMoment) {
    const auto& [c, circular] = GetParam();
    RecordingDisplay rd;
    tPushButtonWidget b = MakeButton(rd.display(), {10, 10, 29, 29}, c.style);
    if (circular) b.sBase.pfnMsgProc = CircularButtonMsgProc;
    int i = 0;
    for (const Step& s : c.steps) {
        EXPECT_EQ(Send(b, s.msg, s.x, s.y), s.result) << "step " << i;
        EXPECT_EQ(Clicks::count, s.clicks_after) << "step " << i;
        EXPECT_EQ((b.ulStyle & PUSHBTN_PRESSED) != 0, s.pressed_after) << "step " << i;
        ++i;
    }
}

constexpr std::uint32_t D = WMSG_POINTER_DOWN, M = WMSG_POINTER_MOVE, U = WMSG_POINTER_UP;

// A drag off the button returns 0 yet keeps the pressed bit, which is why coming back for the
// release still clicks. A release outside also returns 0, but it clears the bit without a click.
// In TwoPresses, y = 29 is the button's last row.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ButtonClick,
    ::testing::Combine(
        ::testing::Values(
            ClickCase{"PressReleaseInside", PUSHBTN_FILL,
                      {{D, 20, 20, 1, 1, true}, {M, 21, 21, 1, 1, true}, {U, 21, 21, 1, 1, false}}},
            ClickCase{"PressReleaseInsideReleaseNotify", PUSHBTN_FILL | PUSHBTN_RELEASE_NOTIFY,
                      {{D, 20, 20, 1, 0, true}, {M, 21, 21, 1, 0, true}, {U, 21, 21, 1, 1, false}}},
            ClickCase{"DragOutReleaseOutsideReleaseNotify", PUSHBTN_FILL | PUSHBTN_RELEASE_NOTIFY,
                      {{D, 20, 20, 1, 0, true}, {M, 50, 50, 0, 0, true}, {U, 50, 50, 0, 0, false}}},
            ClickCase{"DragOutAndBackReleaseNotify", PUSHBTN_RELEASE_NOTIFY,
                      {{D, 20, 20, 1, 0, true}, {M, 50, 50, 0, 0, true}, {U, 22, 22, 1, 1, false}}},
            ClickCase{"PressOutside", PUSHBTN_FILL,
                      {{D, 50, 50, 0, 0, false}, {U, 50, 50, 0, 0, false}}},
            ClickCase{"TwoPresses", 0,
                      {{D, 20, 20, 1, 1, true}, {U, 20, 20, 1, 1, false}, {D, 20, 29, 1, 2, true},
                       {U, 20, 29, 1, 2, false}}}),
        ::testing::Bool()),
    [](const auto& info) {
        // Both shapes share the case name, and test names must be unique within a suite, so the
        // shape is appended.
        return std::string(std::get<0>(info.param).what) +
               (std::get<1>(info.param) ? "_Circular" : "_Rectangular");
    });

// The style and a rate of 1 with no delay make the move due for a repeat and the release due for a
// click, so both paths meet the null callback. The messages must still be taken and the pressed
// bit cleared.
TEST_F(Button, NoCallbackStillTracksThePress) {
    RecordingDisplay rd;
    tPushButtonWidget b = MakeButton(rd.display(), {10, 10, 29, 29},
                                     PUSHBTN_AUTO_REPEAT | PUSHBTN_RELEASE_NOTIFY);
    b.pfnOnClick = nullptr;
    b.usAutoRepeatRate = 1;
    EXPECT_EQ(Send(b, WMSG_POINTER_DOWN, 20, 20), 1);
    EXPECT_EQ(Send(b, WMSG_POINTER_MOVE, 20, 20), 1);
    EXPECT_EQ(Send(b, WMSG_POINTER_UP, 20, 20), 1);
    EXPECT_EQ(b.ulStyle & PUSHBTN_PRESSED, 0u);
}

// ---------------------------------------------------------------------------
// Repaint on press and release

TEST_F(Button, AFilledButtonShowsThePressedColourBeforeItsCallback) {
    FramebufferDisplay fb(64, 64);
    tPushButtonWidget b = MakeButton(fb.display(), {10, 10, 29, 29}, PUSHBTN_FILL);
    Clicks::fb = &fb;
    Clicks::px = 15;
    Clicks::py = 15;
    // The released look is painted first, so the pressed colour seen in the callback must come
    // from the press itself.
    RectangularButtonPaint(&b.sBase);
    Send(b, WMSG_POINTER_DOWN, 20, 20);
    EXPECT_EQ(Clicks::pixel_at_click, (std::vector<std::uint32_t>{Device(kPressFill)}));
    Send(b, WMSG_POINTER_UP, 20, 20);
    EXPECT_EQ(fb.at(15, 15), Device(kFill));

    // With release-notify the up repaints before the callback too.
    b.ulStyle |= PUSHBTN_RELEASE_NOTIFY;
    // The first half left one sample behind; without the clear, the final comparison with a single
    // entry would fail.
    Clicks::pixel_at_click.clear();
    Send(b, WMSG_POINTER_DOWN, 20, 20);
    // With release-notify the press makes no click and hence no sample, so the screen is read
    // directly.
    EXPECT_EQ(fb.at(15, 15), Device(kPressFill));
    Send(b, WMSG_POINTER_UP, 20, 20);
    EXPECT_EQ(Clicks::pixel_at_click, (std::vector<std::uint32_t>{Device(kFill)}));
}

TEST_F(Button, DraggedOffAndReleasedOutsideIsRepaintedReleased) {
    FramebufferDisplay fb(64, 64);
    tPushButtonWidget b = MakeButton(fb.display(), {10, 10, 29, 29},
                                     PUSHBTN_FILL | PUSHBTN_RELEASE_NOTIFY);
    Send(b, WMSG_POINTER_DOWN, 20, 20);
    EXPECT_EQ(fb.at(15, 15), Device(kPressFill));
    Send(b, WMSG_POINTER_MOVE, 60, 60);
    EXPECT_EQ(fb.at(15, 15), Device(kPressFill)) << "still pressed while dragged off";
    // The release lies outside and is not a click, but it must still restore the look, or the
    // button would stay drawn as pressed.
    Send(b, WMSG_POINTER_UP, 60, 60);
    EXPECT_EQ(fb.at(15, 15), Device(kFill));
    EXPECT_EQ(Clicks::count, 0);
}

struct RepaintCase {
    const char* what;
    std::uint32_t style;
    bool press_image;
    bool repaints;
};

class ButtonRepaint : public ButtonWithParam<RepaintCase> {};

// A repaint is due when the look depends on the pressed state: with the fill bit, or with the
// image bit together with a press image. The normal image is set in every case, so it cannot be
// what decides.
TEST_P(ButtonRepaint, OnlyWhenThePressedStateChangesTheLook) {
    RecordingDisplay rd;
    const auto image = OneBitImage({"##"});
    tPushButtonWidget b = MakeButton(rd.display(), {10, 10, 29, 29}, GetParam().style);
    b.pucImage = image.data();
    b.pucPressImage = GetParam().press_image ? image.data() : nullptr;
    Send(b, WMSG_POINTER_DOWN, 20, 20);
    EXPECT_EQ(rd.calls().empty(), !GetParam().repaints) << "down";
    // Clearing the record between steps ties each check to its own message; the calls from the
    // press would otherwise hide a missing repaint at the release.
    rd.clear();
    Send(b, WMSG_POINTER_MOVE, 21, 20);
    EXPECT_TRUE(rd.calls().empty()) << "a move never repaints";
    Send(b, WMSG_POINTER_UP, 20, 20);
    EXPECT_EQ(rd.calls().empty(), !GetParam().repaints) << "up";
}

INSTANTIATE_TEST_SUITE_P(
    Styles, ButtonRepaint,
    ::testing::Values(RepaintCase{"TextOnly", PUSHBTN_TEXT | PUSHBTN_OUTLINE, false, false},
                      RepaintCase{"ImageWithoutPressImage", PUSHBTN_IMAGE | PUSHBTN_TEXT, false, false},
                      RepaintCase{"ImageWithPressImage", PUSHBTN_IMAGE, true, true},
                      RepaintCase{"PressImageButNoImageBit", PUSHBTN_TEXT, true, false},
                      RepaintCase{"Fill", PUSHBTN_FILL, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// Auto-repeat

struct RepeatCase {
    const char* what;
    std::uint32_t style;
    std::uint16_t delay, rate;
    int moves;
    std::vector<int> repeat_moves; // moves after which a repeat came
    int clicks_at_press;
};

class ButtonRepeat : public ButtonWithParam<RepeatCase> {};

// A repeat falls on the move that reaches the delay and then on every rate-th move after it. Moves
// are numbered from 1, as the press itself is not counted, and a change in the click total marks a
// repeat.
TEST_P(ButtonRepeat, RepeatsOnTheCountedMovesWhileHeld) {
    const RepeatCase& c = GetParam();
    RecordingDisplay rd;
    tPushButtonWidget b = MakeButton(rd.display(), {10, 10, 29, 29}, PUSHBTN_AUTO_REPEAT | c.style);
    b.usAutoRepeatDelay = c.delay;
    b.usAutoRepeatRate = c.rate;
    Send(b, WMSG_POINTER_DOWN, 20, 20);
    EXPECT_EQ(Clicks::count, c.clicks_at_press);
    std::vector<int> repeats;
    for (int m = 1; m <= c.moves; ++m) {
        const int before = Clicks::count;
        Send(b, WMSG_POINTER_MOVE, 20, 20);
        if (Clicks::count != before) repeats.push_back(m);
    }
    EXPECT_EQ(repeats, c.repeat_moves);
}

// Delay 3 and rate 2 give 3, 3 + 2 = 5 and 5 + 2 = 7. Release-notify removes the click at the
// press but leaves the repeats where they were. With delay 0 the first repeat waits for a full
// rate, at move 4. Rate 0 must not be used as a divisor: it gives one repeat, at the delay, and
// then none.
INSTANTIATE_TEST_SUITE_P(
    Timing, ButtonRepeat,
    ::testing::Values(RepeatCase{"Delay3Rate2", 0, 3, 2, 7, {3, 5, 7}, 1},
                      RepeatCase{"Delay3Rate2ReleaseNotify", PUSHBTN_RELEASE_NOTIFY, 3, 2, 7,
                                 {3, 5, 7}, 0},
                      RepeatCase{"Demonstration125And25", 0, 125, 25, 180, {125, 150, 175}, 1},
                      RepeatCase{"Delay0Rate4", 0, 0, 4, 9, {4, 8}, 1},
                      RepeatCase{"Rate0RepeatsOnceAtTheDelay", 0, 2, 0, 6, {2}, 1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Button, MovesOffTheButtonDoNotCountAndAPressRestartsTheCount) {
    RecordingDisplay rd;
    tPushButtonWidget b = MakeButton(rd.display(), {10, 10, 29, 29}, PUSHBTN_AUTO_REPEAT);
    b.usAutoRepeatDelay = 3;
    b.usAutoRepeatRate = 2;
    Send(b, WMSG_POINTER_DOWN, 20, 20);
    Send(b, WMSG_POINTER_MOVE, 20, 20);
    Send(b, WMSG_POINTER_MOVE, 20, 20);
    // Had these five moves counted, the total would have reached 7 and brought repeats at 3, 5 and
    // 7. Instead the count holds at 2 and resumes when the pointer returns.
    for (int i = 0; i < 5; ++i) Send(b, WMSG_POINTER_MOVE, 90, 90);
    EXPECT_EQ(b.ulAutoRepeatCount, 2u);
    EXPECT_EQ(Clicks::count, 1);
    Send(b, WMSG_POINTER_MOVE, 20, 20);
    EXPECT_EQ(Clicks::count, 2) << "the third counted move";

    Send(b, WMSG_POINTER_UP, 20, 20);
    Send(b, WMSG_POINTER_DOWN, 20, 20);
    EXPECT_EQ(b.ulAutoRepeatCount, 0u);
    // One click from the first press, one from the repeat and one from the second press; the
    // release adds none without release-notify.
    EXPECT_EQ(Clicks::count, 3);
}

// The press is silent, the two moves each bring a repeat because delay and rate are 1, and the
// release adds its own click even though repeats have already happened: 0 + 2 + 1 = 3.
TEST_F(Button, RepeatWithReleaseNotifyClicksOnceMoreOnARelease) {
    RecordingDisplay rd;
    tPushButtonWidget b = MakeButton(rd.display(), {10, 10, 29, 29},
                                     PUSHBTN_AUTO_REPEAT | PUSHBTN_RELEASE_NOTIFY);
    b.usAutoRepeatDelay = 1;
    b.usAutoRepeatRate = 1;
    Send(b, WMSG_POINTER_DOWN, 20, 20);
    Send(b, WMSG_POINTER_MOVE, 20, 20);
    Send(b, WMSG_POINTER_MOVE, 20, 20);
    EXPECT_EQ(Clicks::count, 2);
    Send(b, WMSG_POINTER_UP, 20, 20);
    EXPECT_EQ(Clicks::count, 3);
}

// ---------------------------------------------------------------------------
// Through the queue: a keypad-like screen. A full-screen unstyled button
// catches what no key takes; a canvas lying on it passes touches through.

tPushButtonWidget g_sTestBackground;
tPushButtonWidget g_psTestKeys[2];
tCanvasWidget g_sTestHelp;
std::vector<std::string> g_clicked;

// One callback serves all the buttons and identifies the sender by its address. Names are
// collected in order, so a second click or one from the wrong widget shows up in the comparison.
void OnKey(tWidget* w) {
    if (w == &g_sTestBackground.sBase) g_clicked.push_back("background");
    for (int i = 0; i < 2; ++i)
        if (w == &g_psTestKeys[i].sBase) g_clicked.push_back("key" + std::to_string(i));
}

TEST_F(Button, TouchesReachTheKeyUnderTheFingerOrElseTheBackground) {
    FramebufferDisplay fb(240, 320);
    g_clicked.clear();
    // The init has to come before WidgetAdd because it clears the parent, sibling and child links.
    RectangularButtonInit(&g_sTestBackground, fb.display(), 0, 0, 240, 320);
    g_sTestBackground.pfnOnClick = OnKey;
    g_sTestHelp = tCanvasWidget{};
    g_sTestHelp.sBase = {.lSize = sizeof(tCanvasWidget), .pDisplay = fb.display(),
                         .sPosition = {0, 300, 239, 319}, .pfnMsgProc = CanvasMsgProc};
    g_sTestHelp.ulStyle = CANVAS_FILL;
    WidgetAdd(&g_sRoot, &g_sTestBackground.sBase);
    WidgetAdd(&g_sTestBackground.sBase, &g_sTestHelp.sBase);
    for (int i = 0; i < 2; ++i) {
        // The keys cover x = 5 to 74 and 85 to 154, rows 25 to 84, leaving a gap of ten columns
        // between them. The fill colour is left at the 0 set by the init, so released is black and
        // pressed is red.
        RectangularButtonInit(&g_psTestKeys[i], fb.display(), 5 + 80 * i, 25, 70, 60);
        g_psTestKeys[i].ulStyle = PUSHBTN_FILL;
        g_psTestKeys[i].ulPressFillColor = 0xFF0000;
        g_psTestKeys[i].pfnOnClick = OnKey;
        WidgetAdd(&g_sTestBackground.sBase, &g_psTestKeys[i].sBase);
    }

    // A null name means no click is expected. (80, 50) and its moves up to x = 82 stay in the gap
    // between the keys, (120, 310) lies on the canvas, and (-5, 400) is outside even the
    // full-screen button.
    struct Tap {
        int x, y;
        const char* clicked;
    } taps[] = {{100, 50, "key1"}, {40, 30, "key0"}, {80, 50, "background"},
                {120, 310, "background"}, {-5, 400, nullptr}};
    for (const Tap& t : taps) {
        g_clicked.clear();
        WidgetPointerMessage(WMSG_POINTER_DOWN, t.x, t.y);
        WidgetPointerMessage(WMSG_POINTER_MOVE, t.x + 1, t.y);
        WidgetPointerMessage(WMSG_POINTER_MOVE, t.x + 2, t.y);
        WidgetPointerMessage(WMSG_POINTER_UP, t.x + 2, t.y);
        // The down, both moves and the up are handled in this one call, so the queue has to keep
        // their order.
        WidgetMessageQueueProcess();
        EXPECT_EQ(g_clicked, t.clicked ? std::vector<std::string>{t.clicked}
                                       : std::vector<std::string>{})
            << t.x << "," << t.y;
        // The up must end the capture of the pointer, or the next tap would start with the
        // previous widget still holding it.
        EXPECT_EQ(g_pPointerWidget, nullptr);
    }
    // The key was repainted released at its up, through the queue's
    // delivery, with nothing queued for it.
    EXPECT_EQ(fb.at(100, 50), Device(0x000000));
    EXPECT_EQ(fb.stray_calls(), 0);
}

} // namespace
} // namespace wtest
