// Wrong codes in a row lock the keypad: a minute after the first five,
// twice as long after each further five, 16 minutes at most. A right code
// starts the count again.
#include <gtest/gtest.h>

#include "tests/system/keypad/keypad_panel.h"

using namespace keypadtest;

namespace {

constexpr const char* kLockedHint = "Hint: Keypad locked, try later";

// One wrong code, from the idle screen to its refusal.
void wrong_code(Panel& panel)
{
    panel.open_keypad();
    panel.press_all("1111#");
    panel.run(100);
    ASSERT_EQ(panel.mode(), "idle");
}

void wrong_codes(Panel& panel, int n)
{
    for (int i = 0; i < n; ++i) {
        wrong_code(panel);
    }
}

// When the latest lock began: its log line.
double lock_time(Panel& panel)
{
    const auto lines = panel.log_matching("Keypad locked");
    if (lines.empty()) {
        throw std::runtime_error("the keypad was not locked");
    }
    return lines.back().t_ms;
}

// A tap on the idle screen: true if it started the keypad (which is then
// left to time out).
bool tap_starts_keypad(Panel& panel)
{
    panel.request({{"cmd", "tap"}, {"x", kBesideKeys.x}, {"y", kBesideKeys.y}});
    const bool started = panel.mode() == "keypad";
    if (started) {
        panel.run(10100);
    }
    return started;
}

}  // namespace

#if defined(KEYVANE_KEYPAD_NO_LOCKOUT)

// A demonstration unit takes any number of wrong codes.
TEST(Lockout, ADemonstrationUnitNeverLocks)
{
    Panel panel;
    wrong_codes(panel, 11);
    EXPECT_TRUE(panel.log_matching("Keypad locked").empty());
    EXPECT_TRUE(tap_starts_keypad(panel));
}

#else

TEST(Lockout, FiveWrongCodesLockTheKeypadForAMinute)
{
    Panel panel;
    wrong_codes(panel, 4);
    EXPECT_TRUE(panel.log_matching("Keypad locked").empty());
    wrong_code(panel);
    ASSERT_EQ(panel.log_matching("Keypad locked").size(), 1u);
    const double locked = lock_time(panel);

    // A touch now plays the denied tune, keeps the keys away and says why.
    const double touched = panel.now();
    EXPECT_FALSE(tap_starts_keypad(panel));
    panel.run(400);
    const std::vector<Tone> tones = panel.tones_since(touched);
    expect_tune(tones, 0, kDeniedTune, "locked");
    panel.step_until([](const Json& s) { return s["hint_index"] == 0; }, 6100);
    EXPECT_EQ(panel.state()["hint"], kLockedHint);
    EXPECT_FALSE(panel.state()["keys_shown"].get<bool>());
    EXPECT_EQ(panel.log_matching("Keypad locked").size(), 1u) << "logged once per lock";

    // A hidden key held on the locked screen stays black.
    panel.touch(panel.key_at(4));
    panel.run(60);
    EXPECT_TRUE(key_is_black(panel, 4));
    panel.release();
    panel.run(400);
    EXPECT_EQ(panel.mode(), "idle");

    panel.run_to(locked + 59700);
    EXPECT_FALSE(tap_starts_keypad(panel));
    panel.run_to(locked + 60200);
    panel.step_until([](const Json& s) { return s["hint_index"] == 0; }, 6100);
    EXPECT_EQ(panel.state()["hint"], kHintStart) << "the lock's hint outlived it";
    EXPECT_TRUE(tap_starts_keypad(panel));
}

// Each run of five doubles the lock, up to 16 minutes.
TEST(Lockout, EachFurtherRunDoublesTheWaitUpToSixteenMinutes)
{
    Panel panel;
    for (double minutes : {1.0, 2.0, 4.0, 8.0, 16.0, 16.0}) {
        SCOPED_TRACE(std::to_string(minutes) + " minutes");
        wrong_codes(panel, 5);
        const double locked = lock_time(panel);
        panel.run_to(locked + minutes * 60000 - 300);
        EXPECT_FALSE(tap_starts_keypad(panel));
        panel.run_to(locked + minutes * 60000 + 200);
        // Left open: the next run starts from the keypad this tap opened.
        panel.request({{"cmd", "tap"}, {"x", kBesideKeys.x}, {"y", kBesideKeys.y}});
        ASSERT_EQ(panel.mode(), "keypad");
        panel.run(10100);
    }
    EXPECT_EQ(panel.log_matching("Keypad locked").size(), 6u);
}

TEST(Lockout, ARightCodeStartsTheCountAgain)
{
    Panel panel;
    wrong_codes(panel, 4);
    panel.open_keypad();
    panel.press_all(std::string(kDefaultCode) + "#");
    panel.run(5600);  // open, and locked again
    ASSERT_EQ(panel.log_matching("Access granted").size(), 1u);
    wrong_codes(panel, 4);
    EXPECT_TRUE(panel.log_matching("Keypad locked").empty());
    EXPECT_TRUE(tap_starts_keypad(panel));
}

#endif
