// The keypad's 10 s timeout: what restarts it, what does not, and the
// refusal on the tick after a wrong `#`.
#include <gtest/gtest.h>

#include "tests/system/keypad/keypad_panel.h"

using namespace keypadtest;

namespace {

bool is_idle(const Json& s) { return s["mode"] == "idle"; }

}  // namespace

// 1000 ticks after the keypad starts, with no press in between.
TEST(KeypadTimeout, TenSecondsWithoutAPressDeny)
{
    Panel panel;
    const double started = panel.start_keypad();
    panel.release();

    panel.run_to(started + 9985);
    EXPECT_EQ(panel.mode(), "keypad");
    EXPECT_TRUE(panel.state()["keys_shown"].get<bool>());
    EXPECT_TRUE(panel.log_matching("Access denied").empty());

    const double closed = panel.step_until(is_idle, 30);
    EXPECT_GT(closed - started, 9989);
    EXPECT_LT(closed - started, 10001);
    Json s = panel.state();
    EXPECT_FALSE(s["keys_shown"].get<bool>());

    panel.run(500);
    const auto denied = panel.log_matching("Access denied");
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_GE(denied[0].t_ms, closed - 1);
    EXPECT_LT(denied[0].t_ms, closed + 15);  // the line's own transmission
    std::vector<Tone> tones = panel.tones_since(closed - 1);
    ASSERT_EQ(tones.size(), kDeniedTune.size());
    expect_tune(tones, 0, kDeniedTune, "denied");
    EXPECT_LT(tones[0].t_ms - closed, 6);  // the next 5 ms step of the tune timer
    EXPECT_TRUE(panel.request({{"cmd", "relay"}})["history"].empty());

    // The idle screen's prompt is back in the hint cycle.
    panel.step_until([](const Json& st) { return st["hint_index"] == 0; }, 6100);
    EXPECT_EQ(panel.state()["hint"], kHintStart);
}

namespace {

struct RestartCase {
    const char* name;
    const char* setup;  // keys pressed right after the keypad opens
    const char* label;  // the press 6 s later; nullptr: beside the keys
    bool clicks;
};

class KeypadRestart : public ::testing::TestWithParam<RestartCase> {};

}  // namespace

// Every press in keypad mode restarts the 10 s, including the ones that do
// nothing else; the keypad then closes 10 s after that press, not earlier.
TEST_P(KeypadRestart, PressRestartsTheTenSeconds)
{
    const RestartCase& c = GetParam();
    Panel panel;
    panel.open_keypad();
    panel.press_all(c.setup);
    panel.run(6000);

    const Json before = panel.state();
    ASSERT_EQ(before["mode"], "keypad");
    const int left = before["keypad_timeout"].get<int>();
    EXPECT_LT(left, 500);
    const double touched = panel.now();
    panel.touch(c.label ? panel.key(c.label) : kBesideKeys);
    const double clicked =
        panel.step_until([left](const Json& s) { return s["keypad_timeout"].get<int>() > left; }, 100);
    EXPECT_GE(panel.state()["keypad_timeout"].get<int>(), 999) << "a full 10 s again, no decision";
    panel.run(100);
    panel.release();
    panel.run(300);
    std::vector<Tone> tones = panel.tones_since(touched);
    if (c.clicks) {
        ASSERT_EQ(tones.size(), 1u);
        expect_tune(tones, 0, kClickTune, "click");
    } else {
        EXPECT_TRUE(tones.empty()) << tones.size() << " tones, first " << tones[0].hz << " Hz";
    }
    Json s = panel.state();
    EXPECT_EQ(s["mode"], "keypad");
    EXPECT_TRUE(s["keys_shown"].get<bool>());

    panel.run_to(clicked + 9985);
    EXPECT_EQ(panel.mode(), "keypad") << "closed before 10 s after the press";
    EXPECT_TRUE(panel.log_matching("Access denied").empty());
    const double closed = panel.step_until(is_idle, 30);
    EXPECT_GT(closed - clicked, 9989);
    EXPECT_LT(closed - clicked, 10001);
    panel.run(50);
    EXPECT_EQ(panel.log_matching("Access denied").size(), 1u);
    EXPECT_TRUE(panel.log_matching("Access granted").empty());
}

INSTANTIATE_TEST_SUITE_P(Presses, KeypadRestart,
                         ::testing::Values(RestartCase{"beside_the_keys", "", nullptr, false},
                                           RestartCase{"digit", "", "5", true},
                                           RestartCase{"star", "", "*", true},
                                           RestartCase{"digit_after_star", "*", "9", false},
                                           RestartCase{"hash_after_star", "*", "#", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wrong code is refused on the tick after `#`, silently until then.
TEST(WrongCode, DeniedOnTheNextTick)
{
    Panel panel;
    panel.open_keypad();
    panel.press_all("1234");
    panel.run(200);

    const int left = panel.state()["keypad_timeout"].get<int>();
    EXPECT_GT(left, 900);
    const double touched = panel.now();
    panel.touch(panel.key("#"));
    // The `#` leaves one tick on the keypad timeout, unless that tick came
    // within the same millisecond and closed the keypad.
    const double clicked = panel.step_until(
        [left](const Json& s) { return s["keypad_timeout"].get<int>() < left - 50; }, 100);
    Json s = panel.state();
    if (s["mode"] == "idle") {
        EXPECT_EQ(s["keypad_timeout"], 0);
    } else {
        EXPECT_EQ(s["keypad_timeout"], 1);
        EXPECT_EQ(s["mode"], "keypad");
        EXPECT_TRUE(s["keys_shown"].get<bool>());
        EXPECT_TRUE(panel.tones_since(touched).empty());
    }
    const double closed = panel.step_until(is_idle, 20);
    EXPECT_LT(closed - clicked, 11);
    EXPECT_FALSE(panel.state()["keys_shown"].get<bool>());
    panel.release();
    panel.run(500);

    std::vector<Tone> tones = panel.tones_since(touched);
    ASSERT_EQ(tones.size(), kDeniedTune.size()) << "the # itself must not sound";
    expect_tune(tones, 0, kDeniedTune, "denied");
    EXPECT_GE(tones[0].t_ms, closed - 1);
    EXPECT_LT(tones[0].t_ms, closed + 6);
    const auto denied = panel.log_matching("Access denied");
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_GE(denied[0].t_ms, closed - 1);
    EXPECT_LT(denied[0].t_ms, closed + 15);
    EXPECT_EQ(panel.mode(), "idle");
    EXPECT_TRUE(panel.request({{"cmd", "relay"}})["history"].empty());
}
