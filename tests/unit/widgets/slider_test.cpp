// Sliders: the mapping between values and split positions in both
// orientations, painting of the two parts with text and images clipped at
// the split, dragging with its callback, and the partial repaint of only the
// strip that changed.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/unit/widgets/widget_support.h"
#include "widgets/slider.h"

namespace wtest {
namespace {

using gfxtest::FramebufferDisplay;
using gfxtest::RecordingDisplay;

constexpr std::uint32_t kFill = 0x101010;
constexpr std::uint32_t kBackFill = 0x202020;
constexpr std::uint32_t kOutline = 0x303030;
constexpr std::uint32_t kText = 0x404040;
constexpr std::uint32_t kBackText = 0x505050;
constexpr std::uint32_t kUntouched = FramebufferDisplay::kUntouched;
constexpr std::uint32_t D = WMSG_POINTER_DOWN, M = WMSG_POINTER_MOVE, U = WMSG_POINTER_UP;

struct Changes {
    static inline std::vector<std::int32_t> values;
    // What the record held while the callback ran.
    static inline std::vector<std::int32_t> old_values;
    static inline std::vector<std::int16_t> old_positions;
    static void On(tWidget* w, std::int32_t value) {
        const auto* s = reinterpret_cast<const tSliderWidget*>(w);
        values.push_back(value);
        old_values.push_back(s->lValue);
        old_positions.push_back(s->sPos);
    }
};

class Slider : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        Changes::values.clear();
        Changes::old_values.clear();
        Changes::old_positions.clear();
    }
};

tSliderWidget MakeSlider(const tDisplay* display, tRectangle r, std::uint32_t style, std::int32_t min,
                         std::int32_t max, std::int32_t value) {
    tSliderWidget s{};
    s.sBase.lSize = sizeof s;
    s.sBase.pDisplay = display;
    s.sBase.sPosition = r;
    s.sBase.pfnMsgProc = SliderMsgProc;
    s.ulStyle = style;
    s.ulFillColor = kFill;
    s.ulBackgroundFillColor = kBackFill;
    s.ulOutlineColor = kOutline;
    s.ulTextColor = kText;
    s.ulBackgroundTextColor = kBackText;
    s.pFont = TestFont();
    s.pcText = "abcd";
    s.pfnOnChange = Changes::On;
    s.lMin = min;
    s.lMax = max;
    s.lValue = value;
    return s;
}

std::int32_t Send(tSliderWidget& s, std::uint32_t msg, std::int32_t x, std::int32_t y) {
    return s.sBase.pfnMsgProc(&s.sBase, msg, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

// ---------------------------------------------------------------------------
// Values and positions

struct PositionCase {
    const char* what;
    tRectangle r;
    std::uint32_t style;
    std::int32_t min, max, value;
    std::int16_t position;
};

class SliderValueToPosition_ : public WidgetTestWithParam<PositionCase> {};

TEST_P(SliderValueToPosition_, GivesTheSplit) {
    const PositionCase& c = GetParam();
    tSliderWidget s = MakeSlider(nullptr, c.r, c.style, c.min, c.max, 0);
    EXPECT_EQ(SliderValueToPosition(&s, c.value), c.position);
}

constexpr tRectangle kBar{5, 0, 154, 9};       // horizontal, x 5 to 154
constexpr tRectangle kColumn{0, 90, 9, 249};   // vertical, y 90 to 249
constexpr std::uint32_t O = SLIDER_OUTLINE, V = SLIDER_VERTICAL;

INSTANTIATE_TEST_SUITE_P(
    Cases, SliderValueToPosition_,
    ::testing::Values(
        PositionCase{"HorizontalMiddle", kBar, 0, 0, 100, 50, 79},   // 5 + 50 * 150 / 101
        PositionCase{"HorizontalMaxPastTheEnd", kBar, 0, 0, 100, 100, 155},
        PositionCase{"HorizontalMinBeforeTheStart", kBar, 0, 0, 100, 0, 4},
        PositionCase{"HorizontalAboveRange", kBar, 0, 0, 100, 1000, 155},
        PositionCase{"HorizontalBelowRange", kBar, 0, 0, 100, -7, 4},
        PositionCase{"HorizontalOneAboveMin", kBar, 0, 0, 100, 1, 6},
        PositionCase{"HorizontalOneBelowMax", kBar, 0, 0, 100, 99, 152},
        PositionCase{"OutlineMiddle", kBar, O, 0, 100, 50, 79},      // 6 + 50 * 148 / 101
        PositionCase{"OutlineMax", kBar, O, 0, 100, 100, 154},
        PositionCase{"OutlineMin", kBar, O, 0, 100, 0, 5},
        PositionCase{"VerticalMax", kColumn, O | V, 0, 100, 100, 90},
        PositionCase{"VerticalMin", kColumn, O | V, 0, 100, 0, 249},
        PositionCase{"VerticalOne", kColumn, O | V, 0, 100, 1, 247},  // 248 - 158 / 101
        PositionCase{"VerticalMiddle", kColumn, O | V, 0, 100, 50, 170},  // 248 - 50 * 158 / 101
        PositionCase{"VerticalNoOutlineMiddle", kColumn, V, 0, 100, 50, 170},  // 249 - 50 * 160 / 101
        // lMin >= lMax: at or above lMax the bar is full, below it empty.
        PositionCase{"EmptyRangeAtMax", kBar, 0, 50, 50, 50, 155},
        PositionCase{"EmptyRangeBelow", kBar, 0, 50, 50, 49, 4},
        PositionCase{"ReversedRangeAboveMax", kBar, 0, 100, 0, 50, 155},
        PositionCase{"ReversedRangeBelowMax", kBar, 0, 100, 0, -1, 4},
        // Wider than 32-bit products can hold.
        PositionCase{"HugeRangeMiddle", kBar, 0, INT_MIN, INT_MAX, 0, 80}),  // 5 + 2^31 * 150 / 2^32
    [](const auto& info) { return std::string(info.param.what); });

struct ValueCase {
    const char* what;
    tRectangle r;
    std::uint32_t style;
    std::int32_t min, max;
    std::int16_t position;
    std::int32_t value;
};

class SliderPositionToValue_ : public WidgetTestWithParam<ValueCase> {};

TEST_P(SliderPositionToValue_, GivesTheValue) {
    const ValueCase& c = GetParam();
    tSliderWidget s = MakeSlider(nullptr, c.r, c.style, c.min, c.max, 0);
    EXPECT_EQ(SliderPositionToValue(&s, c.position), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliderPositionToValue_,
    ::testing::Values(
        ValueCase{"HorizontalMiddle", kBar, 0, 0, 100, 79, 49},     // 74 * 101 / 150
        ValueCase{"HorizontalLowEnd", kBar, 0, 0, 100, 5, 0},
        ValueCase{"HorizontalHighEnd", kBar, 0, 0, 100, 154, 100},  // 149 * 101 / 150
        ValueCase{"HorizontalBeyondTheRight", kBar, 0, 0, 100, 400, 100},
        ValueCase{"HorizontalBeyondTheLeft", kBar, 0, 0, 100, -400, 0},
        ValueCase{"OutlinePinnedInside", kBar, O, 0, 100, 5, 0},
        ValueCase{"OutlineHighEnd", kBar, O, 0, 100, 153, 100},     // 147 * 101 / 148
        ValueCase{"VerticalTop", kColumn, O | V, 0, 100, 90, 100},  // pinned to 91: 157 * 101 / 158
        ValueCase{"VerticalBottom", kColumn, O | V, 0, 100, 249, 0},
        ValueCase{"VerticalMiddle", kColumn, O | V, 0, 100, 170, 49},  // 78 * 101 / 158
        ValueCase{"OffsetRange", kBar, 0, -50, 50, 79, -1},          // -50 + 74 * 101 / 150
        // A range with more values than the span has pixels stops short of lMax.
        ValueCase{"WideRangeStopsShort", kBar, 0, 0, 1000, 154, 994},  // 149 * 1001 / 150
        // A usable span of one pixel or less gives lMin everywhere.
        ValueCase{"OnePixelSpan", {5, 0, 5, 9}, 0, 10, 20, 5, 10},
        ValueCase{"OnePixelInsideOutline", {5, 0, 7, 9}, O, 10, 20, 6, 10},
        ValueCase{"NoSpanInsideOutline", {5, 0, 6, 9}, O, 10, 20, 6, 10}),
    [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// Painting

TEST_F(Slider, HorizontalPartsSplitAtThePosition) {
    FramebufferDisplay fb(64, 64);
    // x 10 to 49, value 50: 10 + 50 * 40 / 101 = 29.
    tSliderWidget s = MakeSlider(fb.display(), {10, 10, 49, 19}, SLIDER_FILL | SLIDER_BACKGROUND_FILL, 0, 100, 50);
    EXPECT_EQ(Send(s, WMSG_PAINT, 0, 0), 1);
    EXPECT_EQ(s.sPos, 29);
    EXPECT_EQ(Bounds(fb, Device(kFill)), (Box{10, 10, 29, 19}));
    EXPECT_EQ(Bounds(fb, Device(kBackFill)), (Box{30, 10, 49, 19}));
    EXPECT_EQ(fb.touched(), 400);
}

TEST_F(Slider, OutlineStaysAndTheBarLiesInsideIt) {
    FramebufferDisplay fb(64, 64);
    // Usable 11 to 48: 11 + 50 * 38 / 101 = 29.
    tSliderWidget s = MakeSlider(fb.display(), {10, 10, 49, 19},
                                 SLIDER_OUTLINE | SLIDER_FILL | SLIDER_BACKGROUND_FILL, 0, 100, 50);
    SliderPaint(&s.sBase, &s.sBase.sPosition);
    EXPECT_EQ(fb.count(Device(kOutline), 10, 10, 49, 19), 2 * 40 + 2 * 8);
    EXPECT_EQ(Bounds(fb, Device(kFill)), (Box{11, 11, 29, 18}));
    EXPECT_EQ(Bounds(fb, Device(kBackFill)), (Box{30, 11, 48, 18}));
}

TEST_F(Slider, EndValuesLeaveOnePartEmpty) {
    for (std::int32_t value : {0, 100}) {
        FramebufferDisplay fb(64, 64);
        tSliderWidget s = MakeSlider(fb.display(), {10, 10, 49, 19},
                                     SLIDER_OUTLINE | SLIDER_FILL | SLIDER_BACKGROUND_FILL, 0, 100, value);
        SliderPaint(&s.sBase, &s.sBase.sPosition);
        EXPECT_EQ(fb.count(Device(kFill), 10, 10, 49, 19), value ? 38 * 8 : 0) << value;
        EXPECT_EQ(fb.count(Device(kBackFill), 10, 10, 49, 19), value ? 0 : 38 * 8) << value;
        EXPECT_EQ(fb.count(Device(kOutline), 10, 10, 49, 19), 2 * 40 + 2 * 8) << value;
    }
}

TEST_F(Slider, VerticalValuePartAtTheBottom) {
    FramebufferDisplay fb(64, 64);
    // y 10 to 49, value 25: 49 - 25 * 40 / 101 = 40.
    tSliderWidget s = MakeSlider(fb.display(), {10, 10, 19, 49},
                                 SLIDER_VERTICAL | SLIDER_FILL | SLIDER_BACKGROUND_FILL, 0, 100, 25);
    SliderPaint(&s.sBase, &s.sBase.sPosition);
    EXPECT_EQ(s.sPos, 40);
    EXPECT_EQ(Bounds(fb, Device(kFill)), (Box{10, 40, 19, 49}));
    EXPECT_EQ(Bounds(fb, Device(kBackFill)), (Box{10, 10, 19, 39}));
}

// The text "abcd" (12 wide) centred on (30, 15) starts at (24, 13); its
// glyphs' set columns are 24-25, 27-28, 30-31, 33-34, so a split at 29
// draws two glyphs in each part's colour.
TEST_F(Slider, TextChangesColourAtTheSplit) {
    FramebufferDisplay fb(64, 64);
    tSliderWidget s = MakeSlider(fb.display(), {10, 10, 49, 19}, SLIDER_TEXT | SLIDER_BACKGROUND_TEXT, 0, 100, 50);
    SliderPaint(&s.sBase, &s.sBase.sPosition);
    EXPECT_EQ(Bounds(fb, Device(kText)), (Box{24, 13, 28, 16}));
    EXPECT_EQ(Bounds(fb, Device(kBackText)), (Box{30, 13, 34, 16}));
}

TEST_F(Slider, OpaqueTextTakesItsPartsFill) {
    FramebufferDisplay fb(64, 64);
    tSliderWidget s = MakeSlider(fb.display(), {10, 10, 49, 19},
                                 SLIDER_TEXT | SLIDER_TEXT_OPAQUE | SLIDER_BACKGROUND_TEXT, 0, 100, 50);
    SliderPaint(&s.sBase, &s.sBase.sPosition);
    EXPECT_EQ(fb.at(26, 13), Device(kFill)) << "an unset glyph pixel in the value part";
    EXPECT_EQ(fb.at(32, 13), kUntouched) << "the empty part's text is transparent";
    EXPECT_EQ(fb.count(kUntouched, 24, 13, 29, 18), 0);
}

TEST_F(Slider, ImagesAreCentredOnTheWidgetAndClippedByEachPart) {
    FramebufferDisplay fb(64, 64);
    const auto bar = OneBitImage({"########", "########"});
    tSliderWidget s = MakeSlider(fb.display(), {10, 10, 49, 19}, SLIDER_IMAGE | SLIDER_BACKGROUND_IMAGE, 0, 100, 50);
    s.pucImage = bar.data();
    s.pucBackgroundImage = bar.data();
    SliderPaint(&s.sBase, &s.sBase.sPosition);
    // Upper-left (30 - 4, 15 - 1); one-bit set pixels in each part's text colour.
    EXPECT_EQ(Bounds(fb, Device(kText)), (Box{26, 14, 29, 15}));
    EXPECT_EQ(Bounds(fb, Device(kBackText)), (Box{30, 14, 33, 15}));
}

TEST_F(Slider, AOnePixelDirtyAreaOrSliderPaintsNothing) {
    FramebufferDisplay fb(64, 64);
    tSliderWidget s = MakeSlider(fb.display(), {10, 10, 49, 19},
                                 SLIDER_OUTLINE | SLIDER_FILL | SLIDER_BACKGROUND_FILL, 0, 100, 50);
    const tRectangle strip{29, 10, 29, 19};
    SliderPaint(&s.sBase, &strip);
    const tRectangle outside{100, 100, 120, 120};
    SliderPaint(&s.sBase, &outside);
    tSliderWidget thin = MakeSlider(fb.display(), {10, 30, 10, 39}, SLIDER_FILL | SLIDER_OUTLINE, 0, 100, 50);
    EXPECT_EQ(Send(thin, WMSG_PAINT, 0, 0), 1);
    EXPECT_EQ(fb.calls(), 0);
}

// A part only one pixel wide is still a part: with a range wider than the
// bar has pixels, the first value above lMin fills one column, the last
// ones below lMax leave one column empty. The whole bar is painted, and the
// two parts never paint over each other.
struct ThinPartCase {
    const char* what;
    tRectangle r;
    std::uint32_t style;
    std::int32_t value;
    tRectangle thin;  // the one-pixel column or row
    std::uint32_t colour;
};

class SliderThinPart : public WidgetTestWithParam<ThinPartCase> {};

TEST_P(SliderThinPart, IsPainted) {
    const ThinPartCase& c = GetParam();
    FramebufferDisplay fb(64, 64);
    tSliderWidget s = MakeSlider(fb.display(), c.r, c.style | SLIDER_FILL | SLIDER_BACKGROUND_FILL, 0, 1000,
                                 c.value);
    SliderPaint(&s.sBase, &s.sBase.sPosition);
    EXPECT_EQ(fb.count(kUntouched, c.r.sXMin, c.r.sYMin, c.r.sXMax, c.r.sYMax), 0);
    const int pixels = (c.thin.sXMax - c.thin.sXMin + 1) * (c.thin.sYMax - c.thin.sYMin + 1);
    EXPECT_EQ(fb.count(Device(c.colour), c.thin.sXMin, c.thin.sYMin, c.thin.sXMax, c.thin.sYMax), pixels);
}

constexpr tRectangle kWide{10, 10, 49, 19};  // 40 pixels along x
constexpr tRectangle kTall{10, 10, 19, 49};  // 40 pixels along y

INSTANTIATE_TEST_SUITE_P(
    Cases, SliderThinPart,
    ::testing::Values(
        // 1 * 40 / 1001 = 0: the split at 10, a value part of column 10.
        ThinPartCase{"HorizontalValueColumn", kWide, 0, 1, {10, 10, 10, 19}, kFill},
        // 951 * 40 / 1001 = 38: the split at 48, an empty part of column 49.
        ThinPartCase{"HorizontalEmptyColumn", kWide, 0, 951, {49, 10, 49, 19}, kBackFill},
        // 990 * 40 / 1001 = 39: the split at 49, no empty part at all.
        ThinPartCase{"HorizontalNoEmptyPart", kWide, 0, 990, {10, 10, 49, 19}, kFill},
        ThinPartCase{"VerticalValueRow", kTall, SLIDER_VERTICAL, 1, {10, 49, 19, 49}, kFill},
        ThinPartCase{"VerticalEmptyRow", kTall, SLIDER_VERTICAL, 951, {10, 10, 19, 10}, kBackFill},
        ThinPartCase{"VerticalNoEmptyPart", kTall, SLIDER_VERTICAL, 990, {10, 10, 19, 49}, kFill}),
    [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// Pointer handling

// Horizontal, x 5 to 154, no outline, painted at value 50 (split 79).
class SliderDrag : public Slider {
protected:
    void SetUp() override {
        Slider::SetUp();
        s = MakeSlider(fb.display(), {5, 0, 154, 9}, SLIDER_FILL | SLIDER_BACKGROUND_FILL, 0, 100, 50);
        SliderPaint(&s.sBase, &s.sBase.sPosition);
    }
    FramebufferDisplay fb{160, 16};
    tSliderWidget s;
};

TEST_F(SliderDrag, ReportsEachNewValueOnceWithTheOldStateStillInTheRecord) {
    struct Step {
        std::uint32_t msg;
        std::int32_t x, result;
        std::vector<std::int32_t> values;
    };
    const std::vector<Step> steps = {
        {D, 79, 1, {49}},              // (74 * 101) / 150
        {M, 79, 1, {49}},              // the same value: nothing
        {M, 400, 1, {49, 100}},        // dragged past the right end: pinned
        {M, 155, 1, {49, 100}},        // further moves beyond report nothing
        {M, -50, 1, {49, 100, 0}},     // and past the left end, no hit test
        {U, 79, 0, {49, 100, 0}},      // a release changes nothing
    };
    int i = 0;
    for (const Step& st : steps) {
        EXPECT_EQ(Send(s, st.msg, st.x, 5), st.result) << "step " << i;
        EXPECT_EQ(Changes::values, st.values) << "step " << i;
        ++i;
    }
    EXPECT_EQ(Changes::old_values, (std::vector<std::int32_t>{50, 49, 100}));
    EXPECT_EQ(Changes::old_positions, (std::vector<std::int16_t>{79, 77, 155}));
    EXPECT_EQ(s.lValue, 0);
    EXPECT_EQ(s.sPos, 4);
    EXPECT_EQ(fb.count(Device(kBackFill), 5, 0, 154, 9), 1500);
}

TEST_F(SliderDrag, OnlyTheStripBetweenTheOldAndTheNewSplitIsRepainted) {
    std::vector<int> before;
    for (int x = 0; x < 160; ++x) before.push_back(fb.writes(x, 5));
    // x 100: (95 * 101) / 150 = 63, split 5 + 63 * 150 / 101 = 98.
    ASSERT_EQ(Send(s, D, 100, 5), 1);
    ASSERT_EQ(s.sPos, 98);
    for (int x = 0; x < 160; ++x) {
        const bool in_strip = x >= 79 && x <= 98;
        EXPECT_EQ(fb.writes(x, 5) > before[x], in_strip) << "column " << x;
        EXPECT_EQ(fb.at(x, 5) == Device(kFill), x >= 5 && x <= 98) << "column " << x;
    }
}

TEST_F(SliderDrag, AMoveToTheSameValueRedrawsNothing) {
    const int calls = fb.calls();
    EXPECT_EQ(Send(s, D, 80, 5), 1);   // 75 * 101 / 150 = 50, the value it has
    EXPECT_EQ(Send(s, M, 80, 7), 1);
    EXPECT_TRUE(Changes::values.empty());
    EXPECT_EQ(fb.calls(), calls);
}

TEST_F(SliderDrag, ADownOutsideIsNotTaken) {
    const int calls = fb.calls();
    EXPECT_EQ(Send(s, D, 4, 5), 0);
    EXPECT_EQ(Send(s, D, 100, 10), 0);
    EXPECT_EQ(Send(s, 77, 100, 5), 0);
    EXPECT_TRUE(Changes::values.empty());
    EXPECT_EQ(s.lValue, 50);
    EXPECT_EQ(fb.calls(), calls);
}

TEST_F(SliderDrag, APointerFarOffTheScreenPinsAtTheEnd) {
    ASSERT_EQ(Send(s, D, 6, 5), 1);
    EXPECT_EQ(Send(s, M, 70000, 5), 1) << "beyond what a 16-bit position holds";
    EXPECT_EQ(s.lValue, 100);
    EXPECT_EQ(Send(s, M, -70000, 5), 1);
    EXPECT_EQ(s.lValue, 0);
}

// Vertical, outlined: the strip runs along y, and where it reaches the
// widget's edge it stops inside the outline.
TEST_F(Slider, AVerticalDragRepaintsItsStripAndKeepsTheOutline) {
    FramebufferDisplay fb(32, 128);
    // Usable y 11 to 119 (109 pixels, enough for a drag to reach 100);
    // value 50 splits at 119 - 50 * 109 / 101 = 66.
    tSliderWidget s = MakeSlider(fb.display(), {10, 10, 19, 120},
                                 SLIDER_VERTICAL | SLIDER_OUTLINE | SLIDER_FILL | SLIDER_BACKGROUND_FILL, 0, 100, 50);
    SliderPaint(&s.sBase, &s.sBase.sPosition);
    ASSERT_EQ(s.sPos, 66);
    const int outline = 2 * 10 + 2 * 109;
    ASSERT_EQ(fb.count(Device(kOutline), 10, 10, 19, 120), outline);

    std::vector<int> before;
    for (int y = 0; y < 128; ++y) before.push_back(fb.writes(15, y));
    // y 40: (119 - 40) * 101 / 109 = 73, split at 119 - 73 * 109 / 101 = 41.
    ASSERT_EQ(Send(s, D, 15, 40), 1);
    ASSERT_EQ(s.sPos, 41);
    for (int y = 0; y < 128; ++y) {
        EXPECT_EQ(fb.writes(15, y) > before[y], y >= 41 && y <= 66) << "row " << y;
    }
    EXPECT_EQ(Bounds(fb, Device(kFill)), (Box{11, 41, 18, 119}));
    EXPECT_EQ(Bounds(fb, Device(kBackFill)), (Box{11, 11, 18, 40}));

    // Past the top: the maximum, the strip up to the outline's row.
    ASSERT_EQ(Send(s, M, 15, -5), 1);
    EXPECT_EQ(s.lValue, 100);
    EXPECT_EQ(Bounds(fb, Device(kFill)), (Box{11, 11, 18, 119}));
    EXPECT_EQ(fb.count(Device(kOutline), 10, 10, 19, 120), outline);
    // And past the bottom.
    ASSERT_EQ(Send(s, M, 15, 200), 1);
    EXPECT_EQ(s.lValue, 0);
    EXPECT_EQ(fb.count(Device(kBackFill), 11, 11, 18, 119), 8 * 109);
    EXPECT_EQ(fb.count(Device(kOutline), 10, 10, 19, 120), outline);
}

// Outlined, with more values than pixels: the first step off the minimum
// fills only the column next to the outline, and that column is painted.
TEST_F(Slider, AOneColumnChangeNextToTheOutlineIsPainted) {
    FramebufferDisplay fb(64, 32);
    // Usable x 11 to 48 (38 pixels), value 0: no value part.
    tSliderWidget s = MakeSlider(fb.display(), {10, 10, 49, 19},
                                 SLIDER_OUTLINE | SLIDER_FILL | SLIDER_BACKGROUND_FILL, 0, 1000, 0);
    SliderPaint(&s.sBase, &s.sBase.sPosition);
    ASSERT_EQ(fb.count(Device(kFill), 10, 10, 49, 19), 0);
    // x 12: 1 * 1001 / 38 = 26, split at 11 + 26 * 38 / 1001 = 11.
    ASSERT_EQ(Send(s, D, 12, 15), 1);
    ASSERT_EQ(s.lValue, 26);
    ASSERT_EQ(s.sPos, 11);
    EXPECT_EQ(Bounds(fb, Device(kFill)), (Box{11, 11, 11, 18}));
    // And back: the column empties again.
    ASSERT_EQ(Send(s, M, 0, 15), 1);
    EXPECT_EQ(fb.count(Device(kFill), 10, 10, 49, 19), 0);
    EXPECT_EQ(fb.count(Device(kOutline), 10, 10, 49, 19), 2 * 40 + 2 * 8);
}

TEST_F(Slider, ALockedSliderNeverTakesThePointer) {
    RecordingDisplay rd;
    tSliderWidget s = MakeSlider(rd.display(), {0, 0, 99, 9}, SLIDER_FILL | SLIDER_LOCKED, 0, 100, 50);
    Probe behind("behind", 1);
    WidgetAdd(&g_sRoot, &s.sBase);
    WidgetAdd(&g_sRoot, behind.w());

    WidgetPointerMessage(WMSG_POINTER_DOWN, 10, 5);
    WidgetPointerMessage(WMSG_POINTER_MOVE, 90, 5);
    WidgetMessageQueueProcess();
    EXPECT_EQ(g_pPointerWidget, behind.w()) << "the down went on to the next widget";
    EXPECT_EQ(Send(s, M, 90, 5), 0);
    EXPECT_EQ(s.lValue, 50);
    EXPECT_TRUE(Changes::values.empty());
    EXPECT_TRUE(rd.calls().empty());
}

TEST_F(Slider, ADragThroughTheQueueCapturesThePointer) {
    FramebufferDisplay fb(160, 16);
    tSliderWidget s = MakeSlider(fb.display(), {5, 0, 154, 9}, SLIDER_FILL, 0, 100, 50);
    WidgetAdd(&g_sRoot, &s.sBase);
    WidgetPointerMessage(WMSG_POINTER_DOWN, 79, 5);
    WidgetMessageQueueProcess();
    WidgetPointerMessage(WMSG_POINTER_MOVE, 200, 30);
    WidgetMessageQueueProcess();
    WidgetPointerMessage(WMSG_POINTER_UP, 200, 30);
    WidgetMessageQueueProcess();
    EXPECT_EQ(Changes::values, (std::vector<std::int32_t>{49, 100}));
    EXPECT_EQ(g_pPointerWidget, nullptr);
}

}  // namespace
}  // namespace wtest
