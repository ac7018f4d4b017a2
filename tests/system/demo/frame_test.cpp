// The frame of the demonstration: opening it with `*` `*`, stepping through
// the eight panels with "-" and "+", leaving with "X" from the first and the
// last, and the keypad handed back as it was left, its timeout resuming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/system/demo/demo_panel.h"

using namespace demotest;

namespace {

// Indexed by panel number, so the order here is the order in which "+" must show them.
const std::vector<std::string> kTitles = {"Introduction", "Primitives", "Canvas",        "Checkbox",
                                          "Container",    "Push Buttons", "Radio Buttons", "Sliders"};

// Keeps the order of the state's key list, so comparing two results also detects keys that have
// changed places.
std::vector<std::string> labels(const Json& state)
{
    std::vector<std::string> out;
    for (const Json& key : state["keys"]) {
        out.push_back(key["label"].get<std::string>());
    }
    return out;
}

}  // namespace

TEST(DemoFrame, StarStarOpensPanelZeroWithTheFrame)
{
    // Starts on the keypad so that `before` is taken ahead of both `*` presses and their clicks
    // are counted.
    DemoPanel demo(false);
    const double before = demo.now();
    demo.enter();
    const Json s = demo.state();
    EXPECT_EQ(s["mode"], "demo");
    EXPECT_EQ(s["demo_panel"], 0);
    EXPECT_EQ(s["demo_title"], "Introduction");
    EXPECT_EQ(demo.clicks_since(before).size(), 2u) << "one click for each `*`";

    const Picture p = demo.screenshot();
    EXPECT_GT(p.count_other_than({0, 4, 239, 16}, 0), 300) << "the maker's name";
    EXPECT_EQ(p.count_other_than({0, 0, 239, 3}, 0), 0);
    // All 240 pixels of row 20 must be silver; the next two checks keep the three rows above and
    // below it black.
    EXPECT_EQ(count_glass(p, {0, 20, 239, 20}, 0xC0C0C0), 240) << "the silver line";
    EXPECT_EQ(p.count_other_than({0, 17, 239, 19}, 0), 0);
    EXPECT_EQ(p.count_other_than({0, 21, 239, 23}, 0), 0);
    EXPECT_GT(p.count_other_than(kPreviousButton, 0), 2000) << "the blue button image";
    EXPECT_GT(p.count_other_than(kNextButton, 0), 2000);
    const int title = count_glass(p, kTitleArea, 0xC0C0C0);
    EXPECT_GT(title, 100);
    // If the non-black pixels number the same as the silver ones, no third colour is present.
    EXPECT_EQ(p.count_other_than(kTitleArea, 0), title) << "silver on black";
}

TEST(DemoFrame, PlusAndMinusStepThroughTheEightPanels)
{
    DemoPanel demo;
    std::vector<Picture> pictures;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(demo.panel_index(), i);
        EXPECT_EQ(demo.title(), kTitles[i]);
        pictures.push_back(demo.screenshot());
        // No step after the last panel: there the right button is "X" and would leave the
        // demonstration.
        if (i < 7) {
            const double t = demo.now();
            demo.next();
            EXPECT_EQ(demo.clicks_since(t).size(), 1u) << "step to " << i + 1;
        }
    }
    // "X" on the left of panel 0 and on the right of panel 7; "-" and "+"
    // everywhere else.
    EXPECT_TRUE(same_pixels(pictures[0], kPreviousButton, pictures[7], kNextButton));
    // Guards the equalities around it: without a visible difference between the labels they would
    // prove nothing.
    EXPECT_FALSE(same_pixels(pictures[0], kPreviousButton, pictures[1], kPreviousButton));
    EXPECT_FALSE(same_pixels(pictures[0], kNextButton, pictures[7], kNextButton));
    EXPECT_FALSE(same_pixels(pictures[1], kPreviousButton, pictures[0], kNextButton)) << "'-' is not '+'";
    for (int i = 1; i < 8; ++i) {
        EXPECT_TRUE(same_pixels(pictures[1], kPreviousButton, pictures[i], kPreviousButton)) << i;
    }
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(same_pixels(pictures[0], kNextButton, pictures[i], kNextButton)) << i;
        // Neighbouring panels must differ, which shows that the contents change and not just the
        // title.
        EXPECT_FALSE(same_pixels(pictures[i], kPanelArea, pictures[i + 1], kPanelArea)) << i;
    }

    // And back down, each panel as it was.
    for (int i = 7; i > 0; --i) {
        // Stops on panel 0, since one more press on the left would leave.
        demo.previous();
        EXPECT_EQ(demo.panel_index(), i - 1);
        EXPECT_EQ(demo.title(), kTitles[i - 1]);
    }
    const Picture back = demo.screenshot();
    // Compares the whole screen, so a button left drawn as pressed or a remnant of another panel
    // would fail.
    EXPECT_TRUE(back == pictures[0]);
}

// The parameter is the panel to leave from; it also picks the button, left for 0 and right for 7.
class DemoLeave : public ::testing::TestWithParam<int> {};

// "X" on panel 0 (the left button) and on panel 7 (the right one).
TEST_P(DemoLeave, XGivesTheKeypadBackAsItWasLeft)
{
    // The keypad's state and picture have to be recorded before enter() replaces them, so the
    // fixture starts without the demonstration.
    DemoPanel demo(false);
    const Json keypad = demo.state();
    const Picture keys = demo.screenshot();
    demo.enter();
    demo.go_to(GetParam());

    const double t = demo.now();
    demo.tap(GetParam() == 0 ? kPrevious : kNext);
    const Json s = demo.state();
    EXPECT_EQ(s["mode"], "keypad");
    EXPECT_TRUE(s["demo_panel"].is_null());
    EXPECT_EQ(s["demo_title"], "");
    EXPECT_EQ(labels(s), labels(keypad)) << "the same key order";
    EXPECT_TRUE(s["keys_shown"].get<bool>());
    EXPECT_EQ(demo.clicks_since(t).size(), 1u);

    // Every key, its label and its released face, as before `*` `*`.
    const Picture after = demo.screenshot();
    // kKeypadArea ends at row 298, which keeps the hint line below it out of the comparison.
    EXPECT_TRUE(same_pixels(keys, kKeypadArea, after, kKeypadArea));
}

// Names the two cases Panel0 and Panel7.
INSTANTIATE_TEST_SUITE_P(FromTheEnds, DemoLeave, ::testing::Values(0, 7),
                         [](const auto& info) { return "Panel" + std::to_string(info.param); });

// The keypad's 10 s stand still while the demonstration is shown, and run on
// from where they stood; the code entry goes on.
TEST(DemoFrame, TheKeypadTimeoutResumesAfterTheReturn)
{
    DemoPanel demo;
    const int at_entry = demo.state()["keypad_timeout"].get<int>();
    // The count is in ticks of 10 ms, so 10 s are 1000 and more than 950 means that less than half
    // a second has been used up.
    EXPECT_GT(at_entry, 950);

    // 15 s exceed the whole timeout: had it kept running, the keypad would have closed and logged
    // "Access denied" by now.
    demo.run(15000);
    Json s = demo.state();
    EXPECT_EQ(s["mode"], "demo");
    EXPECT_EQ(s["keypad_timeout"].get<int>(), at_entry);
    EXPECT_TRUE(demo.panel().log_matching("Access denied").empty());

    demo.previous();
    // Taken together with `resumed` below, with no run between them, so that both describe the
    // same moment.
    const double left = demo.now();
    s = demo.state();
    ASSERT_EQ(s["mode"], "keypad");
    const int resumed = s["keypad_timeout"].get<int>();
    EXPECT_LE(resumed, at_entry);
    // 40 ticks are 400 ms, enough for the 100 ms tap on "X" and the 200 ms that tap() runs
    // afterwards.
    EXPECT_GE(resumed, at_entry - 40) << "only the ticks since the return have passed";

    // 11000 ms leaves room for a full 10 s timeout. A resumed count of 980, say, must close the
    // keypad 9800 ms after `left`, give or take 30.
    const double closed = demo.panel().step_until([](const Json& st) { return st["mode"] == "idle"; }, 11000);
    EXPECT_NEAR(closed - left, resumed * 10.0, 30.0);
    demo.run(100);
    // Exactly one denial: the timeout fires once, and only after the return.
    EXPECT_EQ(demo.panel().log_matching("Access denied").size(), 1u);
}

TEST(DemoFrame, TheCodeEntryGoesOnAfterTheReturn)
{
    DemoPanel demo;
    demo.previous();
    ASSERT_EQ(demo.state()["mode"], "keypad");
    // Sends the full code straight after the return, with nothing pressed to clear the entry
    // first, so leftovers from `*` `*` would spoil it.
    demo.panel().press_all(std::string(keypadtest::kDefaultCode) + "#");
    demo.run(100);
    EXPECT_EQ(demo.panel().log_matching("Access granted").size(), 1u);
    // Asks for the relay as well, so that the log line alone does not decide the test.
    EXPECT_TRUE(demo.panel().request({{"cmd", "relay"}})["on"].get<bool>());
}

TEST(DemoFrame, EnteringAgainStartsOnPanelZero)
{
    DemoPanel demo;
    const Picture first = demo.screenshot();
    demo.go_to(7);
    // On panel 7 this presses "X", so the demonstration is left from the far end and must not
    // reopen there.
    demo.next();
    ASSERT_EQ(demo.state()["mode"], "keypad");
    demo.enter();
    EXPECT_EQ(demo.panel_index(), 0);
    EXPECT_EQ(demo.title(), "Introduction");
    // Equality over the full screen also covers the frame, whose left button last showed "-".
    EXPECT_TRUE(demo.screenshot() == first) << "panel 0 with \"X\" and \"+\", released";
}
