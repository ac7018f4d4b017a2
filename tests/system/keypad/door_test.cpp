// A right code: the relay closes at once, the keys go on the next tick,
// the lock closes again 500 ticks after the `#`, and presses in between do
// nothing at all.
#include <gtest/gtest.h>

#include "tests/system/keypad/keypad_panel.h"

using namespace keypadtest;

namespace {

struct Opened {
    double touched;  // finger down on `#`
    double opened;   // first 1 ms step that saw the door open
};

// Enters the default code and holds `#` until the door opens; the finger
// stays down.
Opened enter_right_code(Panel& panel)
{
    panel.open_keypad();
    panel.press_all(kDefaultCode);
    panel.run(200);
    Opened o{};
    o.touched = panel.now();
    panel.touch(panel.key("#"));
    o.opened = panel.step_until([](const Json& s) { return s["mode"] == "door_open"; }, 100);
    return o;
}

double history_time(const Json& relay, std::size_t i) { return relay["history"].at(i).at(0).get<double>(); }

}  // namespace

TEST(RightCode, RelayClosesAtOnceKeysGoOnTheNextTickLockAfter500Ticks)
{
    Panel panel;
    const Opened o = enter_right_code(panel);
    Json s = panel.state();
    // The keypad closes on the next tick; the relay 500 ticks from now.
    EXPECT_LE(s["keypad_timeout"].get<int>(), 1);
    EXPECT_GE(s["relay_timeout"].get<int>(), 499);
    if (s["hint_index"] == 0) {
        EXPECT_EQ(s["hint"], kHintDoorOpen);
    }

    Json relay = panel.request({{"cmd", "relay"}});
    EXPECT_TRUE(relay["on"].get<bool>());
    ASSERT_EQ(relay["history"].size(), 1u);
    const double relay_on = history_time(relay, 0);
    // The state is read at whole milliseconds of a run that ends at the
    // first preemption point past them.
    EXPECT_GT(relay_on, o.opened - 1);
    EXPECT_LT(relay_on, o.opened + 1);

    const double hidden = panel.step_until([](const Json& st) { return !st["keys_shown"].get<bool>(); }, 20);
    EXPECT_LT(hidden - o.opened, 11);
    EXPECT_EQ(panel.mode(), "door_open");
    panel.release();
    panel.run(600);
    std::vector<Tone> tones = panel.tones_since(o.touched);
    ASSERT_EQ(tones.size(), kGrantedTune.size()) << "the # itself must not click";
    expect_tune(tones, 0, kGrantedTune, "granted");
    EXPECT_GE(tones[0].t_ms, relay_on);
    EXPECT_LT(tones[0].t_ms, relay_on + 5.1);
    const auto granted = panel.log_matching("Access granted");
    ASSERT_EQ(granted.size(), 1u);
    EXPECT_GE(granted[0].t_ms, relay_on);
    EXPECT_LT(granted[0].t_ms, relay_on + 15);

    Json locked = panel.request({{"cmd", "run_until"}, {"serial", "Door locked"}, {"timeout_ms", 6000}});
    ASSERT_TRUE(locked["ok"].get<bool>()) << locked.dump();
    relay = panel.request({{"cmd", "relay"}});
    EXPECT_FALSE(relay["on"].get<bool>());
    ASSERT_EQ(relay["history"].size(), 2u);
    const double relay_off = history_time(relay, 1);
    // The relay timeout runs out on the 500th tick after the `#`.
    EXPECT_GT(relay_off - relay_on, 4990);
    EXPECT_LE(relay_off - relay_on, 5000);
    EXPECT_LT(locked["time_ms"].get<double>() - relay_off, 15);
    EXPECT_EQ(panel.mode(), "idle");
    // The keypad's own timeout ran out with the door open: that is no refusal.
    EXPECT_TRUE(panel.log_matching("Access denied").empty());
    EXPECT_EQ(panel.log_matching("Access granted").size(), 1u);

    // The prompt of the idle screen takes entry 0 of the cycle again.
    panel.step_until([](const Json& st) { return st["hint_index"] == 0; }, 6100);
    EXPECT_EQ(panel.state()["hint"], kHintStart);
}

TEST(DoorOpen, PressesDoNothing)
{
    Panel panel;
    const Opened o = enter_right_code(panel);
    panel.release();
    panel.run(600);  // the granted tune is over
    const Json before = panel.state();
    const std::size_t tones_before = panel.tones().size();
    const double relay_on = history_time(panel.request({{"cmd", "relay"}}), 0);

    std::vector<Point> spots;
    for (int i = 0; i < 12; ++i) {
        spots.push_back(panel.key_at(i));
    }
    spots.push_back(kBesideKeys);
    spots.push_back({2, 2});
    for (const Point& p : spots) {
        panel.request({{"cmd", "tap"}, {"x", p.x}, {"y", p.y}});
    }
    ASSERT_LT(panel.now() - o.opened, 4800) << "the taps must fit while the door is open";

    Json after = panel.state();
    EXPECT_EQ(after["mode"], "door_open");
    EXPECT_FALSE(after["keys_shown"].get<bool>());
    EXPECT_EQ(after["keys"], before["keys"]) << "no new shuffle";
    EXPECT_EQ(panel.tones().size(), tones_before) << "a press with the door open made a sound";
    Json relay = panel.request({{"cmd", "relay"}});
    EXPECT_TRUE(relay["on"].get<bool>());
    EXPECT_EQ(relay["history"].size(), 1u);

    // Nor do they hold the door open any longer.
    Json locked = panel.request({{"cmd", "run_until"}, {"serial", "Door locked"}, {"timeout_ms", 6000}});
    ASSERT_TRUE(locked["ok"].get<bool>());
    relay = panel.request({{"cmd", "relay"}});
    ASSERT_EQ(relay["history"].size(), 2u);
    EXPECT_LE(history_time(relay, 1) - relay_on, 5000);
    EXPECT_EQ(panel.log_matching("Access granted").size(), 1u);
    EXPECT_TRUE(panel.log_matching("Access denied").empty());
    EXPECT_EQ(panel.mode(), "idle");
}

namespace {

// The hint line's middle row, as the glass shows it.
std::vector<std::string> hint_row(Panel& panel)
{
    std::vector<std::string> row;
    for (int x = 0; x < 240; ++x) {
        row.push_back(panel.request({{"cmd", "pixel"}, {"x", x}, {"y", 310}})["rgb"].get<std::string>());
    }
    return row;
}

class DoorLocked : public ::testing::TestWithParam<int> {};

}  // namespace

// "Door locked" puts the start hint into entry 0 of the cycle; the line is
// repainted only if it shows entry 0 at that moment, and keeps the address
// or the MAC otherwise.
TEST_P(DoorLocked, RepaintsTheLineOnlyWhileItShowsEntryZero)
{
    const int entry = GetParam();
    Panel panel;
    panel.open_keypad();
    panel.press_all(kDefaultCode);
    const int before = panel.state()["hint_index"].get<int>();
    const double boundary =
        panel.step_until([before](const Json& s) { return s["hint_index"].get<int>() != before; }, 2100);
    const int now_index = panel.state()["hint_index"].get<int>();
    // The door locks 5 s after the `#`: pick the `#` so that this happens
    // in the middle of a period that shows `entry`.
    int periods = 3;
    while ((now_index + periods) % 3 != entry) {
        ++periods;
    }
    const double lock_at = boundary + 2000.0 * periods + 1000;
    panel.run_to(lock_at - 5000);
    panel.press("#");
    ASSERT_EQ(panel.mode(), "door_open");

    panel.run_to(lock_at - 400);
    ASSERT_EQ(panel.state()["hint_index"], entry);
    const std::string text_before = panel.state()["hint"].get<std::string>();
    const auto row_before = hint_row(panel);
    Json locked = panel.request({{"cmd", "run_until"}, {"serial", "Door locked"}, {"timeout_ms", 1000}});
    ASSERT_TRUE(locked["ok"].get<bool>()) << locked.dump();
    panel.run(100);
    ASSERT_EQ(panel.state()["hint_index"], entry);
    const auto row_after = hint_row(panel);
    if (entry == 0) {
        EXPECT_EQ(text_before, kHintDoorOpen);
        EXPECT_EQ(panel.state()["hint"], kHintStart);
        EXPECT_NE(row_after, row_before) << "the start hint was not painted";
    } else {
        EXPECT_EQ(panel.state()["hint"], text_before);
        EXPECT_EQ(row_after, row_before) << "the line changed while it shows entry " << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, DoorLocked, ::testing::Values(0, 1, 2));

// The keypad starts with no code and no star, whatever the last session
// left: after a right code, `#` alone is a wrong code, and after a `*` that
// timed out, `0` is a digit.
TEST(KeypadStart, ClearsTheCodeAndTheStar)
{
    Panel panel;
    const Opened o = enter_right_code(panel);
    (void)o;
    panel.release();
    Json locked = panel.request({{"cmd", "run_until"}, {"serial", "Door locked"}, {"timeout_ms", 6000}});
    ASSERT_TRUE(locked["ok"].get<bool>());

    panel.open_keypad();
    panel.press("#");
    panel.run(100);
    EXPECT_EQ(panel.mode(), "idle");
    EXPECT_EQ(panel.log_matching("Access granted").size(), 1u) << "the old code opened the door again";
    EXPECT_EQ(panel.log_matching("Access denied").size(), 1u);

    panel.open_keypad();
    panel.press("*");
    panel.run(10200);
    ASSERT_EQ(panel.mode(), "idle");
    panel.open_keypad();
    const double before = panel.now();
    panel.press("0");
    panel.run(200);
    EXPECT_EQ(panel.mode(), "keypad") << "the `0` was taken as a command";
    EXPECT_FALSE(panel.state()["hint"] == kHintUpdateRaw);
    const auto clicks = panel.tones_since(before);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].hz, 784);
}

// A hidden key is painted pressed and released like any button, in its
// pressed and normal fill, both black: holding one while the door is open
// leaves the screen black where it is.
TEST(HiddenKey, HeldWhileTheDoorIsOpenStaysBlack)
{
    Panel panel;
    enter_right_code(panel);
    panel.release();
    panel.run(100);
    ASSERT_FALSE(panel.state()["keys_shown"].get<bool>());
    for (int index : {0, 4, 11}) {
        SCOPED_TRACE("key " + std::to_string(index));
        ASSERT_TRUE(key_is_black(panel, index));
        panel.touch(panel.key_at(index));
        panel.run(60);
        EXPECT_TRUE(key_is_black(panel, index)) << "held";
        panel.release();
        panel.run(60);
        EXPECT_TRUE(key_is_black(panel, index)) << "released";
    }
    EXPECT_EQ(panel.mode(), "door_open");
}
