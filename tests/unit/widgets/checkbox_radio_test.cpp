// Check boxes and radio buttons: where the indicator and the label go, the
// quick redraw of the mark after a click, toggling, and the radio group's
// deselection of the sibling with its callback.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/unit/widgets/widget_support.h"
#include "widgets/canvas.h"
#include "widgets/checkbox.h"
#include "widgets/container.h"
#include "widgets/radiobutton.h"

namespace wtest {
namespace {

using gfxtest::FramebufferDisplay;
using gfxtest::RecordingDisplay;

// Each colour marks one role, but the indicator and the widget's outline share kOutline, so tests
// have to separate those two by position.
constexpr std::uint32_t kFill = 0x101010;
constexpr std::uint32_t kOutline = 0x303030;
constexpr std::uint32_t kText = 0x404040;
constexpr std::uint32_t kUntouched = FramebufferDisplay::kUntouched;
constexpr std::uint32_t D = WMSG_POINTER_DOWN, M = WMSG_POINTER_MOVE, U = WMSG_POINTER_UP;

// Every change callback, in order.
struct Changes {
    // The change callback is a plain function pointer without user data, so the log has to be
    // static. It pairs the reporting widget with the value passed, in call order.
    static inline std::vector<std::pair<tWidget*, std::uint32_t>> seen;
    static void On(tWidget* w, std::uint32_t selected) { seen.emplace_back(w, selected); }
};

class Selectable : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The log outlives a test, and its entries point to widgets that were locals of the test
        // before. Without clearing, the size checks would count those as well.
        Changes::seen.clear();
    }
};

// The widget belongs to no parent until a test adds it to one. The label is set even without
// CHECKBOX_TEXT, so the style bits decide whether it is painted.
tCheckBoxWidget MakeCheckBox(const tDisplay* display, tRectangle r, std::uint16_t style,
                             std::uint16_t box) {
    tCheckBoxWidget c{};
    c.sBase.lSize = sizeof c;
    c.sBase.pDisplay = display;
    c.sBase.sPosition = r;
    c.sBase.pfnMsgProc = CheckBoxMsgProc;
    c.usStyle = style;
    c.usBoxSize = box;
    c.ulFillColor = kFill;
    c.ulOutlineColor = kOutline;
    c.ulTextColor = kText;
    c.pFont = TestFont();
    c.pcText = "ab";
    // Every widget made here reports to the shared log. A test that needs another observer
    // replaces the pointer afterwards.
    c.pfnOnChange = Changes::On;
    return c;
}

tRadioButtonWidget MakeRadio(const tDisplay* display, tRectangle r, std::uint16_t style,
                             std::uint16_t circle) {
    tRadioButtonWidget b{};
    b.sBase.lSize = sizeof b;
    b.sBase.pDisplay = display;
    b.sBase.sPosition = r;
    b.sBase.pfnMsgProc = RadioButtonMsgProc;
    b.usStyle = style;
    b.usCircleSize = circle;
    b.ulFillColor = kFill;
    b.ulOutlineColor = kOutline;
    b.ulTextColor = kText;
    b.pFont = TestFont();
    b.pcText = "ab";
    b.pfnOnChange = Changes::On;
    return b;
}

// Messages go through the procedure stored in the widget, so one helper serves both kinds. A
// negative coordinate wraps to a large unsigned value in the cast, -1 becoming 0xFFFFFFFF, and the
// widget has to read it as signed again.
std::int32_t Send(tWidget* w, std::uint32_t msg, std::int32_t x, std::int32_t y) {
    return w->pfnMsgProc(w, msg, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

// The cross of a box with these corners, as the library draws it.
void DrawCross(const tDisplay* display, int x0, int y0, int x1, int y1, std::uint32_t colour) {
    // The reference is drawn with the library's own line routine, so a comparison with it does not
    // depend on how diagonals are rasterised. Both lines stay one pixel inside the corners and so
    // do not touch the box outline.
    tContext ctx = gfxtest::MakeContext(display);
    GrContextForegroundSet(&ctx, colour);
    GrLineDraw(&ctx, x0 + 1, y0 + 1, x1 - 1, y1 - 1);
    GrLineDraw(&ctx, x0 + 1, y1 - 1, x1 - 1, y0 + 1);
}

// ---------------------------------------------------------------------------
// Check box painting

// Height 30 at sYMin 0, box 16: the box is at y 7 to 22, x 2 to 17.
TEST_F(Selectable, CheckBoxLayoutBoxAndTextRightOfIt) {
    FramebufferDisplay fb(64, 64);
    tCheckBoxWidget c = MakeCheckBox(fb.display(), {0, 0, 39, 29},
                                     CHECKBOX_FILL | CHECKBOX_OUTLINE | CHECKBOX_TEXT, 16);
    EXPECT_EQ(Send(&c.sBase, WMSG_PAINT, 0, 0), 1);

    // The top edge is at (29 - 16 + 1) / 2 = 7. The strip starts one column left of the box and
    // one row above it, so a box off by one pixel changes the picture.
    EXPECT_EQ(fb.picture(1, 6, 18, 8, Device(kOutline), Device(kFill)),
              "..................\n"
              ".################.\n"
              ".#..............#.\n");
    // The lower corners fix the size: 16 rows from 7 end at 22, and row 23 must be background
    // again.
    EXPECT_EQ(fb.at(2, 22), Device(kOutline));
    EXPECT_EQ(fb.at(17, 22), Device(kOutline));
    EXPECT_EQ(fb.at(2, 23), Device(kFill));
    // Not selected: the cross is painted in the fill colour.
    EXPECT_EQ(fb.at(3, 8), Device(kFill));
    EXPECT_EQ(fb.at(10, 15), Device(kFill));
    // Outline all round.
    EXPECT_EQ(fb.count(Device(kOutline), 0, 0, 39, 0), 40);
    EXPECT_EQ(fb.count(Device(kOutline), 39, 0, 39, 29), 30);
    // Text: clip x from 0 + 16 + 4 = 20; with the outline y 1 to 28, so
    // H = 27 and the 6-row cell starts at 1 + (27 - 6 + 1) / 2 = 12.
    EXPECT_EQ(Bounds(fb, Device(kText)), (Box{20, 12, 24, 15}));
}

TEST_F(Selectable, CheckBoxSelectedCrossAndQuickRedrawPaintsOnlyTheMark) {
    // The second framebuffer holds only the reference cross, so comparing the whole area also
    // proves what the quick redraw leaves alone.
    FramebufferDisplay fb(64, 64), cross(64, 64);
    // All the style bits are set on purpose. A full repaint would then leave fill, outline and
    // label pixels that the reference does not have.
    tCheckBoxWidget c = MakeCheckBox(fb.display(), {0, 0, 39, 29},
                                     CHECKBOX_FILL | CHECKBOX_OUTLINE | CHECKBOX_TEXT |
                                         CHECKBOX_SELECTED,
                                     16);
    CheckBoxPaint(&c.sBase, 1);
    DrawCross(cross.display(), 2, 7, 17, 22, kOutline);
    // Only the cross, in the outline colour: nothing of fill, outline, box or text.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(fb.at(x, y), cross.at(x, y)) << x << "," << y;
    // Each diagonal covers 14 columns, 3 to 16. They share no pixel, as the side is even, which
    // gives 28. This also rules out that the two pictures match because both are empty.
    EXPECT_EQ(fb.count(Device(kOutline), 0, 0, 63, 63), 28);
}

TEST_F(Selectable, CheckBoxBoxTallerThanTheWidgetStartsAbove) {
    FramebufferDisplay fb(64, 64);
    // Height 10, box 16: (9 - 16 + 1) / 2 = -3, truncated toward zero.
    tCheckBoxWidget c = MakeCheckBox(fb.display(), {0, 20, 39, 29}, 0, 16);
    CheckBoxPaint(&c.sBase, 0);
    // The box would span rows 17 to 32, while the clip is rows 20 to 29. Only its two sides are
    // visible, and they run through the full height of the widget.
    EXPECT_EQ(Bounds(fb, Device(kOutline)), (Box{2, 20, 17, 29}));
    EXPECT_EQ(fb.count(Device(kOutline), 2, 20, 17, 20), 2) << "the box's top row (y 17) is clipped away";
}

struct LabelCase {
    const char* what;
    std::vector<std::string> image;
    tRectangle position;
    // The bounds of the set image pixels on the screen, after clipping.
    Box expected;
};

// Selectable is already a gtest fixture, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class CheckBoxImage : public Selectable, public ::testing::WithParamInterface<LabelCase> {};

// Box 8, no outline: the clip starts at x = 12; the image is centred in the
// clip's height or, when taller, put at its top.
TEST_P(CheckBoxImage, ImageRightOfTheBox) {
    FramebufferDisplay fb(64, 64);
    const auto image = OneBitImage(GetParam().image);
    // The label starts at 0 + 8 + 4 = 12. With CHECKBOX_IMAGE alone no text is drawn, so pixels in
    // the text colour can only be the image's 1 bits.
    tCheckBoxWidget c = MakeCheckBox(fb.display(), GetParam().position, CHECKBOX_IMAGE, 8);
    c.pucImage = image.data();
    CheckBoxPaint(&c.sBase, 0);
    EXPECT_EQ(Bounds(fb, Device(kText)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Heights, CheckBoxImage,
    ::testing::Values(
        // H = 9, image 2 high: 10 + (9 - 2 + 1) / 2 = 14.
        LabelCase{"Centred", {"###", "###"}, {0, 10, 39, 19}, Box{12, 14, 14, 15}},
        // H = 2, image 4 high: at the top, cut by the clip.
        LabelCase{"TallerAtTheTop", {"###", "###", "###", "###"}, {0, 10, 39, 12}, Box{12, 10, 14, 12}}),
    [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// Check box pointer handling

TEST_F(Selectable, CheckBoxTogglesOnEveryUpInside) {
    RecordingDisplay rd;
    tCheckBoxWidget c = MakeCheckBox(rd.display(), {10, 10, 49, 39}, CHECKBOX_TEXT, 16);
    struct Step {
        std::uint32_t msg;
        std::int32_t x, y, result;
        bool selected;
        // The total number of callbacks so far, not the number caused by this step.
        std::size_t changes;
    };
    // The rows run on one widget, and each starts from the state the row before left, so their
    // order matters. The second click undoes the first, and the last drag shows that only the
    // place of the up decides.
    const std::vector<Step> steps = {
        {D, 60, 20, 0, false, 0},  // outside: not taken
        {D, 10, 10, 1, false, 0},  // the corner is inside; a down does nothing more
        {M, 49, 39, 1, false, 0},
        {U, 49, 39, 1, true, 1},   // 0x20
        {D, 30, 30, 1, true, 1},
        {U, 30, 30, 1, false, 2},  // 0
        {D, 30, 30, 1, false, 2},
        {M, 80, 30, 0, false, 2},  // dragged off
        {U, 80, 30, 0, false, 2},  // up outside: no change, no callback
    };
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(Send(&c.sBase, s.msg, s.x, s.y), s.result) << "step " << i;
        EXPECT_EQ((c.usStyle & CHECKBOX_SELECTED) != 0, s.selected) << "step " << i;
        EXPECT_EQ(Changes::seen.size(), s.changes) << "step " << i;
        ++i;
    }
    ASSERT_EQ(Changes::seen.size(), 2u);
    // The callback receives the style bit itself when the box becomes selected, not 1 as a radio
    // button reports.
    EXPECT_EQ(Changes::seen[0], std::make_pair(&c.sBase, std::uint32_t{CHECKBOX_SELECTED}));
    EXPECT_EQ(Changes::seen[1], std::make_pair(&c.sBase, std::uint32_t{0}));
}

TEST_F(Selectable, CheckBoxClickRepaintsTheCrossBeforeTheCallback) {
    FramebufferDisplay fb(64, 64);
    // The lambda below must convert to a plain function pointer and so cannot capture. It reaches
    // the framebuffer and stores its sample through these statics, which are set before the first
    // message.
    static FramebufferDisplay* screen;
    static std::uint32_t at_callback;
    screen = &fb;
    tCheckBoxWidget c = MakeCheckBox(fb.display(), {0, 0, 39, 29}, CHECKBOX_FILL, 16);
    // (3, 8) is the upper-left end of the cross in a box whose corner is (2, 7), so its colour
    // tells whether the mark was already redrawn at the time of the call.
    c.pfnOnChange = [](tWidget*, std::uint32_t) { at_callback = screen->at(3, 8); };
    // A click redraws only the mark. The box outline that the last check counts has to be on the
    // screen beforehand.
    CheckBoxPaint(&c.sBase, 0);
    Send(&c.sBase, D, 5, 5);
    Send(&c.sBase, U, 5, 5);
    EXPECT_EQ(at_callback, Device(kOutline));
    Send(&c.sBase, D, 5, 5);
    Send(&c.sBase, U, 5, 5);
    EXPECT_EQ(fb.at(3, 8), Device(kFill)) << "the cross is painted away";
    // The perimeter of a 16 by 16 box is 4 * 15 = 60 pixels. Any remainder of the cross would
    // raise the count.
    EXPECT_EQ(fb.count(Device(kOutline), 0, 0, 39, 29), 4 * 15) << "only the box outline is left";
}

// ---------------------------------------------------------------------------
// Radio button painting

// Height 30 at sYMin 0: centre y 14; circle size 16: x 0 + 8 + 2 = 10,
// outline radius 8, dot radius 6.
TEST_F(Selectable, RadioCircleAndDotMatchTheLibrarysCircles) {
    for (bool selected : {false, true}) {
        FramebufferDisplay fb(64, 64), expected(64, 64);
        tRadioButtonWidget b = MakeRadio(fb.display(), {0, 0, 39, 29},
                                         selected ? RADIO_SELECTED : 0, 16);
        EXPECT_EQ(Send(&b.sBase, WMSG_PAINT, 0, 0), 1);

        // The reference has the same clip as the widget, so both circles would be cut alike.
        tContext ctx = gfxtest::MakeContext(expected.display(), {0, 0, 39, 29});
        GrContextForegroundSet(&ctx, kOutline);
        GrCircleDraw(&ctx, 10, 14, 8);
        // An unselected button still paints its dot, in the fill colour. That is how a quick
        // redraw removes the mark of a button that was just deselected.
        GrContextForegroundSet(&ctx, selected ? kOutline : kFill);
        GrCircleFill(&ctx, 10, 14, 6);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(fb.at(x, y), expected.at(x, y)) << x << "," << y << " selected " << selected;
    }
}

TEST_F(Selectable, RadioQuickRedrawPaintsOnlyTheDot) {
    FramebufferDisplay fb(64, 64), expected(64, 64);
    tRadioButtonWidget b = MakeRadio(fb.display(), {0, 0, 39, 29},
                                     RADIO_FILL | RADIO_OUTLINE | RADIO_TEXT | RADIO_SELECTED, 16);
    // Fill, outline and label are all requested, but with the second argument 1 only the dot may
    // appear. The reference therefore contains nothing but the inner circle.
    RadioButtonPaint(&b.sBase, 1);
    tContext ctx = gfxtest::MakeContext(expected.display());
    GrContextForegroundSet(&ctx, kOutline);
    GrCircleFill(&ctx, 10, 14, 6);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(fb.at(x, y), expected.at(x, y)) << x << "," << y;
}

TEST_F(Selectable, RadioTextRightOfTheCircleInsideTheOutline) {
    FramebufferDisplay fb(64, 64);
    // Even height 20 at y 10: circle centre 10 + 19 / 2 = 19. Text clip x
    // from 0 + 24 + 4 = 28, y 11 to 28 (H = 17): cell at 11 + 6 = 17.
    tRadioButtonWidget b = MakeRadio(fb.display(), {0, 10, 59, 29}, RADIO_OUTLINE | RADIO_TEXT, 24);
    RadioButtonPaint(&b.sBase, 0);
    EXPECT_EQ(Bounds(fb, Device(kText)), (Box{28, 17, 32, 20}));
    EXPECT_EQ(fb.at(2, 19), Device(kOutline)) << "the circle's left end, 12 left of (14, 19)";
    // The circle centre is at x = 0 + 12 + 2 = 14 with radius 12, so column 2 is its leftmost.
    // Column 1 lies between it and the widget outline in column 0 and stays untouched without
    // RADIO_FILL.
    EXPECT_EQ(fb.at(1, 19), kUntouched);
}

// ---------------------------------------------------------------------------
// Radio groups

class RadioGroup : public Selectable {
protected:
    void SetUp() override {
        Selectable::SetUp();
        group.sBase.lSize = sizeof group;
        group.sBase.pfnMsgProc = ContainerMsgProc;
        // The group starts with exactly one selected button. The three are stacked in rows 0 to 9,
        // 10 to 19 and 20 to 29, so the y of a message picks the button it falls on.
        a = MakeRadio(rd.display(), {0, 0, 39, 9}, RADIO_SELECTED, 8);
        b = MakeRadio(rd.display(), {0, 10, 39, 19}, 0, 8);
        c = MakeRadio(rd.display(), {0, 20, 39, 29}, 0, 8);
        // A lamp among the buttons: a widget of another kind, which the
        // deselection passes over.
        lamp.base.sPosition = {0, 0, 39, 29};
        // The buttons must be complete before they are added. Assigning a whole widget afterwards
        // would overwrite the links that WidgetAdd puts in it.
        WidgetAdd(&group.sBase, &a.sBase);
        WidgetAdd(&group.sBase, lamp.w());
        WidgetAdd(&group.sBase, &b.sBase);
        WidgetAdd(&group.sBase, &c.sBase);
    }
    RecordingDisplay rd;
    // The widgets are fixture members, so the addresses linked into the tree stay valid for the
    // whole test body.
    tContainerWidget group{};
    tRadioButtonWidget a, b, c;
    Probe lamp{"lamp"};
};

TEST_F(RadioGroup, SelectingAButtonClearsTheSelectedSiblingFirst) {
    EXPECT_EQ(Send(&b.sBase, D, 5, 15), 1);
    EXPECT_TRUE(Changes::seen.empty()) << "a down selects nothing";
    EXPECT_EQ(Send(&b.sBase, U, 5, 15), 1);

    EXPECT_FALSE(a.usStyle & RADIO_SELECTED);
    EXPECT_TRUE(b.usStyle & RADIO_SELECTED);
    EXPECT_FALSE(c.usStyle & RADIO_SELECTED);
    ASSERT_EQ(Changes::seen.size(), 2u);
    // The old button reports 0 before the new one reports 1, so a listener does not see two
    // selected buttons between the calls.
    EXPECT_EQ(Changes::seen[0], std::make_pair(&a.sBase, std::uint32_t{0}));
    EXPECT_EQ(Changes::seen[1], std::make_pair(&b.sBase, std::uint32_t{1}));
    EXPECT_TRUE(SeenLog().empty()) << "the lamp got a message";
    // Two quick redraws: a's dot in the fill colour, then b's in the outline's.
    ASSERT_GE(rd.calls().size(), 2u);
    // A filled circle may take several display calls, so only the first and the last are pinned.
    // They are enough to show that the old dot is erased before the new one is drawn.
    EXPECT_EQ(rd.calls().front().value, Device(kFill));
    EXPECT_EQ(rd.calls().back().value, Device(kOutline));
}

// Both messages are taken, yet an up on the selected button neither redraws nor reports. Unlike a
// check box, it cannot be switched off by tapping it again.
TEST_F(RadioGroup, TappingTheSelectedButtonDoesNothing) {
    EXPECT_EQ(Send(&a.sBase, D, 5, 5), 1);
    EXPECT_EQ(Send(&a.sBase, U, 5, 5), 1);
    EXPECT_TRUE(a.usStyle & RADIO_SELECTED);
    EXPECT_TRUE(Changes::seen.empty());
    EXPECT_TRUE(rd.calls().empty());
}

TEST_F(RadioGroup, AnUpOutsideOrADownSelectNothing) {
    EXPECT_EQ(Send(&c.sBase, D, 5, 25), 1);
    // Row 45 is below the button's last row, 29. The earlier down inside does not capture the
    // pointer, so neither the move nor the up is taken.
    EXPECT_EQ(Send(&c.sBase, M, 5, 45), 0);
    EXPECT_EQ(Send(&c.sBase, U, 5, 45), 0);
    EXPECT_EQ(Send(&c.sBase, D, -1, 25), 0);
    EXPECT_FALSE(c.usStyle & RADIO_SELECTED);
    EXPECT_TRUE(a.usStyle & RADIO_SELECTED);
    EXPECT_TRUE(Changes::seen.empty());
    EXPECT_TRUE(rd.calls().empty());
}

TEST_F(Selectable, ARadioButtonWithoutAParentSelectsItself) {
    RecordingDisplay rd;
    tRadioButtonWidget b = MakeRadio(rd.display(), {0, 0, 39, 9}, 0, 8);
    // The up comes without a down before it and still selects, since no pressed state is needed.
    // With no parent there are no siblings to clear, so a single change is reported.
    EXPECT_EQ(Send(&b.sBase, U, 1, 1), 1);
    EXPECT_TRUE(b.usStyle & RADIO_SELECTED);
    ASSERT_EQ(Changes::seen.size(), 1u);
}

TEST_F(Selectable, OtherMessagesAreNotTaken) {
    RecordingDisplay rd;
    tCheckBoxWidget c = MakeCheckBox(rd.display(), {0, 0, 9, 9}, CHECKBOX_FILL, 8);
    tRadioButtonWidget r = MakeRadio(rd.display(), {0, 0, 9, 9}, RADIO_FILL, 8);
    // The point (1, 1) is inside both widgets, so the refusal is due to the message number and not
    // to the position.
    EXPECT_EQ(Send(&c.sBase, 77, 1, 1), 0);
    EXPECT_EQ(Send(&r.sBase, 77, 1, 1), 0);
    EXPECT_TRUE(rd.calls().empty());
}

}  // namespace
}  // namespace wtest
