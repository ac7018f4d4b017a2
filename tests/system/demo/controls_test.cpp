// Every control of the demonstration driven by touch: the lamps of the check
// boxes, push buttons and radio buttons, the auto-repeat blinking, the image
// slider with its read-out and the locked bar, and the states kept between
// two showings.
#include <gtest/gtest.h>

#include <vector>

#include "app/demo.h"
#include "tests/system/demo/demo_panel.h"
#include "tests/unit/graphics/fake_display.h"

using namespace demotest;

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kSilver = 0xC0C0C0;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kNavy = 0x191970;

bool reddish(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) > ((rgb >> 8) & 0xFF); }

// A lamp that is lit looks unlike one that is dark.
bool lit(const Picture& p, const Rect& lamp, const Rect& dark) { return !same_pixels(p, lamp, p, dark); }

void hold(DemoPanel& demo, Point p, double ms)
{
    demo.panel().touch(p);
    demo.run(ms);
    demo.panel().release();
    demo.run(200);
}

}  // namespace

TEST(DemoCheckbox, EachTapTogglesTheCrossAndTheLamp)
{
    DemoPanel demo;
    demo.go_to(3);
    const Rect lamps[4] = {lamp_area(190, 30, 239, 79), lamp_area(190, 90, 239, 139),
                           lamp_area(190, 150, 239, 199), lamp_area(190, 210, 239, 259)};

    double t = demo.now();
    demo.tap({100, 55});
    Picture p = demo.screenshot();
    EXPECT_TRUE(lit(p, lamps[0], lamps[1]));
    EXPECT_EQ(p.at(10, 55), glass(kGrey)) << "the cross";
    EXPECT_EQ(demo.clicks_since(t).size(), 1u);

    demo.tap({100, 175});
    p = demo.screenshot();
    EXPECT_TRUE(lit(p, lamps[2], lamps[1]));
    EXPECT_TRUE(same_pixels(p, lamps[0], p, lamps[2])) << "both lit alike";
    EXPECT_EQ(p.at(18, 175), glass(0x008000)) << "the big box's cross";

    t = demo.now();
    demo.tap({100, 55});
    p = demo.screenshot();
    EXPECT_TRUE(same_pixels(p, lamps[0], p, lamps[1])) << "dark again";
    EXPECT_EQ(p.at(10, 55), glass(kNavy)) << "the cross painted away";
    EXPECT_EQ(demo.clicks_since(t).size(), 1u);

    // Dragged off before the release: no change.
    const Picture before = demo.screenshot();
    t = demo.now();
    demo.panel().touch({100, 115});
    demo.run(100);
    demo.panel().touch({100, 145});
    demo.run(100);
    demo.panel().release();
    demo.run(200);
    EXPECT_TRUE(same_pixels(before, kPanelArea, demo.screenshot(), kPanelArea));
    EXPECT_TRUE(demo.clicks_since(t).empty());
}

TEST(DemoPushButtons, EachPressTogglesItsLamp)
{
    DemoPanel demo;
    demo.go_to(5);
    const Rect lamp0{5, 45, 24, 64}, lamp2{5, 105, 24, 124}, lamp4{5, 165, 24, 184}, dark{125, 165, 144, 184};
    const struct {
        Point at;
        Rect lamp;
    } presses[] = {{{55, 55}, lamp0}, {{55, 115}, lamp2}, {{55, 175}, lamp4}};
    for (const auto& press : presses) {
        const double t = demo.now();
        demo.tap(press.at);
        EXPECT_TRUE(lit(demo.screenshot(), press.lamp, dark)) << press.at.x << "," << press.at.y;
        EXPECT_EQ(demo.clicks_since(t).size(), 1u);
        demo.tap(press.at);
        EXPECT_FALSE(lit(demo.screenshot(), press.lamp, dark));
    }
    // Outside the circle of button 3 but inside its rectangle: nothing.
    const double t = demo.now();
    demo.tap({32, 92});
    EXPECT_TRUE(demo.clicks_since(t).empty());
}

// Auto-repeat counts pointer moves, one every 4 ms while the screen is
// touched: the press toggles, the 125th move toggles again, then every 25th.
TEST(DemoPushButtons, HoldingTheAutoRepeatButtonBlinksItsLamp)
{
    DemoPanel demo;
    demo.go_to(5);
    const Rect lamp1{125, 45, 144, 64}, dark{5, 45, 24, 64};

    const double t = demo.now();
    demo.panel().touch({175, 55});
    std::vector<bool> seen;
    for (double at : {300.0, 580.0, 680.0, 780.0}) {
        demo.run(at - (demo.now() - t));
        seen.push_back(lit(demo.screenshot(), lamp1, dark));
    }
    demo.run(1500 - (demo.now() - t));
    demo.panel().release();
    demo.run(300);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));

    const std::vector<double> clicks = demo.clicks_since(t);
    ASSERT_EQ(clicks.size(), 11u) << "the press and repeats at moves 125, 150, ... 350";
    EXPECT_NEAR(clicks[1] - clicks[0], 125 * 4, 6);
    for (std::size_t i = 2; i < clicks.size(); ++i) {
        EXPECT_NEAR(clicks[i] - clicks[i - 1], 25 * 4, 1) << i;
    }
    EXPECT_TRUE(lit(demo.screenshot(), lamp1, dark)) << "eleven toggles";

    // The non-repeating button beside it toggles once however long it is held.
    const double t2 = demo.now();
    hold(demo, {55, 55}, 1500);
    EXPECT_EQ(demo.clicks_since(t2).size(), 1u);
}

TEST(DemoRadioButtons, SelectingAnotherButtonClearsTheFirst)
{
    DemoPanel demo;
    demo.go_to(6);
    const Rect lamp[4] = {{95, 62, 114, 81}, {95, 107, 114, 126}, {210, 62, 229, 81}, {210, 107, 229, 126}};
    const Rect dark{95, 222, 114, 241};

    double t = demo.now();
    demo.tap({40, 72});  // "One"
    Picture p = demo.screenshot();
    EXPECT_TRUE(lit(p, lamp[0], dark));
    EXPECT_EQ(p.at(20, 72), glass(kSilver)) << "the dot";
    EXPECT_EQ(demo.clicks_since(t).size(), 1u);

    t = demo.now();
    demo.tap({40, 117});  // "Two"
    p = demo.screenshot();
    EXPECT_FALSE(lit(p, lamp[0], dark)) << "lamp 0 off";
    EXPECT_TRUE(lit(p, lamp[1], dark)) << "lamp 1 on";
    EXPECT_EQ(p.at(20, 72), glass(kBlack));
    EXPECT_EQ(p.at(20, 117), glass(kSilver));
    // Both callbacks click, within microseconds of each other: the second
    // restarts the tune the first began, so one click tone is heard.
    const std::vector<double> clicks = demo.clicks_since(t);
    ASSERT_EQ(clicks.size(), 1u);

    // Tapping the selected button again changes nothing.
    const Picture before = demo.screenshot();
    t = demo.now();
    demo.tap({40, 117});
    EXPECT_TRUE(demo.clicks_since(t).empty());
    EXPECT_TRUE(same_pixels(before, kPanelArea, demo.screenshot(), kPanelArea));

    // The other group is a group of its own.
    demo.tap({150, 232});
    p = demo.screenshot();
    EXPECT_TRUE(lit(p, {210, 222, 229, 241}, dark));
    EXPECT_TRUE(lit(p, lamp[1], dark));
}

TEST(DemoSliders, DraggingTheImageSliderTo37MovesTheReadoutAndTheLockedBar)
{
    DemoPanel demo;
    demo.go_to(7);
    const double t = demo.now();
    // x 72 on the 195-pixel slider from x 0: 72 * 101 / 195 = 37.
    demo.panel().touch({120, 58});
    demo.run(100);
    demo.panel().touch({72, 58});
    demo.run(100);
    demo.panel().release();
    demo.run(200);
    const Picture p = demo.screenshot();

    // The image slider splits at 37 * 195 / 101 = 71.
    EXPECT_FALSE(reddish(p.at(71, 58)));
    EXPECT_TRUE(reddish(p.at(72, 58)));
    // The locked bar at 37: 248 - 37 * 158 / 101 = 191.
    EXPECT_EQ(p.at(220, 191), glass(0x006400));
    EXPECT_EQ(p.at(220, 190), glass(0x8B0000));
    // The read-out " 37%": the canvas painted "50%" and then " 37%".
    gfxtest::FramebufferDisplay fb;
    tCanvasWidget readout = g_sSliderValueCanvas;
    readout.sBase.pDisplay = fb.display();
    readout.pcText = "50%";
    CanvasPaint(&readout.sBase);
    readout.pcText = " 37%";
    CanvasPaint(&readout.sBase);
    int differ = 0, silver = 0;
    for (int y = 40; y <= 69; ++y) {
        for (int x = 200; x <= 239; ++x) {
            const bool expected = fb.at(x, y) == gfxtest::Device(kSilver);
            silver += expected ? 1 : 0;
            differ += expected != (p.at(x, y) == glass(kSilver)) ? 1 : 0;
        }
    }
    EXPECT_GT(silver, 30);
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(demo.clicks_since(t).empty()) << "sliders make no sound";
}

TEST(DemoSliders, TheLockedBarIgnoresTheTouch)
{
    DemoPanel demo;
    demo.go_to(7);
    const Picture before = demo.screenshot();
    const double t = demo.now();
    demo.panel().touch({220, 230});
    demo.run(100);
    demo.panel().touch({220, 100});
    demo.run(100);
    demo.panel().release();
    demo.run(200);
    EXPECT_TRUE(demo.screenshot() == before);
    EXPECT_TRUE(demo.clicks_since(t).empty());
}

TEST(DemoSliders, TheTextSliderShowsItsOwnValue)
{
    DemoPanel demo;
    demo.go_to(7);
    // Outlined, x 6 to 153: x 100 gives 94 * 101 / 148 = 64, split at
    // 6 + 64 * 148 / 101 = 99.
    hold(demo, {100, 167}, 200);
    const Picture p = demo.screenshot();
    EXPECT_EQ(p.at(99, 157), glass(kGrey));
    EXPECT_EQ(p.at(100, 157), glass(kBlack));
    // " 64%" in white across both parts, drawn as the slider draws it.
    gfxtest::FramebufferDisplay fb;
    tSliderWidget copy = g_psSliders[0];
    copy.sBase.pDisplay = fb.display();
    copy.lValue = 64;
    copy.pcText = " 64%";
    SliderPaint(&copy.sBase, &copy.sBase.sPosition);
    int differ = 0;
    for (int y = 154; y <= 181; ++y) {
        for (int x = 6; x <= 153; ++x) {
            differ += (fb.at(x, y) == gfxtest::Device(0xFFFFFF)) != (p.at(x, y) == glass(0xFFFFFF)) ? 1 : 0;
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(count_glass(p, {6, 154, 99, 181}, 0xFFFFFF), 10) << "part of the text on the value part";
}

// Lamps, selections and slider positions outlive leaving; panel 0 comes
// first again.
TEST(DemoFrame, StatesSurviveLeavingAndEnteringAgain)
{
    DemoPanel demo;
    demo.go_to(3);
    demo.tap({100, 115});
    const Picture checkbox = demo.screenshot();
    demo.go_to(5);
    demo.tap({175, 55});
    const Picture buttons = demo.screenshot();
    demo.go_to(6);
    demo.tap({150, 117});
    const Picture radios = demo.screenshot();
    demo.go_to(7);
    hold(demo, {72, 58}, 100);
    const Picture sliders = demo.screenshot();
    demo.next();
    ASSERT_EQ(demo.state()["mode"], "keypad");

    demo.enter();
    EXPECT_EQ(demo.panel_index(), 0);
    demo.go_to(3);
    EXPECT_TRUE(same_pixels(checkbox, kPanelArea, demo.screenshot(), kPanelArea));
    demo.go_to(5);
    EXPECT_TRUE(same_pixels(buttons, kPanelArea, demo.screenshot(), kPanelArea));
    demo.go_to(6);
    EXPECT_TRUE(same_pixels(radios, kPanelArea, demo.screenshot(), kPanelArea));
    demo.go_to(7);
    EXPECT_TRUE(same_pixels(sliders, kPanelArea, demo.screenshot(), kPanelArea));
}
