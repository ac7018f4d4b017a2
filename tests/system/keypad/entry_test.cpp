// Starting the keypad and entering codes: what each key does to the code,
// and the decision that `#` takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "tests/system/keypad/keypad_panel.h"
#include "tests/system/support/scratch_dir.h"

using namespace keypadtest;

namespace {

const char* const kLabels[12] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"};

// A FAT card whose /key.txt holds `code`, made by the real tools, in the
// process's own scratch directory, so that runs side by side never share one.
std::string card_with_code(const std::string& name, const std::string& code)
{
    const std::string image = systest::scratch_path("keypad-" + name + ".img");
    const std::string key = systest::scratch_path("keypad-" + name + "-key.txt");
    std::ofstream(key, std::ios::binary) << code;
    std::remove(image.c_str());
    const std::string cmd = "mkfs.fat -C '" + image + "' 2048 >/dev/null && mcopy -i '" + image + "' '" + key +
                            "' ::/key.txt";
    if (std::system(cmd.c_str()) != 0) {
        throw std::runtime_error("could not make the card: " + cmd);
    }
    return image;
}

std::size_t count_hz(const std::vector<Tone>& tones, int hz)
{
    return static_cast<std::size_t>(std::count_if(tones.begin(), tones.end(), [hz](const Tone& t) { return t.hz == hz; }));
}

struct IdlePressCase {
    const char* name;
    bool on_key;  // the centre of hidden key 4, else the point below
    Point where;
};

class IdlePress : public ::testing::TestWithParam<IdlePressCase> {};

}  // namespace

// Whatever the first touch lands on, it starts the keypad and is not a key:
// the keypad-on tune plays in full and no click cuts it short.
TEST_P(IdlePress, StartsTheKeypadAndIsNotADigit)
{
    Panel panel;
    Json before = panel.state();
    ASSERT_EQ(before["mode"], "idle");
    EXPECT_FALSE(before["keys_shown"].get<bool>());
    const Point where = GetParam().on_key ? panel.key_at(4) : GetParam().where;

    const double touched = panel.now();
    panel.request({{"cmd", "tap"}, {"x", where.x}, {"y", where.y}});
    panel.run(500);

    Json after = panel.state();
    EXPECT_EQ(after["mode"], "keypad");
    EXPECT_TRUE(after["keys_shown"].get<bool>());
    // A fresh shuffle: every label once, and the shuffle is a single cycle,
    // so no key carries the label of its own index.
    std::multiset<std::string> labels;
    for (std::size_t i = 0; i < 12; ++i) {
        const Json& k = after["keys"][i];
        EXPECT_TRUE(k["shown"].get<bool>()) << i;
        labels.insert(k["label"].get<std::string>());
        EXPECT_NE(k["label"], kLabels[i]) << "key " << i;
    }
    EXPECT_EQ(labels, std::multiset<std::string>(std::begin(kLabels), std::end(kLabels)));

    std::vector<Tone> tones = panel.tones_since(touched);
    ASSERT_EQ(tones.size(), kKeypadOnTune.size());
    expect_tune(tones, 0, kKeypadOnTune, "keypad on");
    EXPECT_EQ(count_hz(tones, 784), 0u);
    EXPECT_TRUE(panel.log_matching("Access").empty());
}

INSTANTIATE_TEST_SUITE_P(Where, IdlePress,
                         ::testing::Values(IdlePressCase{"hidden_key", true, {}},
                                           IdlePressCase{"between_keys", false, kBesideKeys},
                                           IdlePressCase{"top_corner", false, {2, 2}},
                                           IdlePressCase{"hint_line", false, {120, 310}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each key's click sounds whole when the presses are 160 ms apart; the
// keypad-on tune sounds whole when the first key follows it by 500 ms.
TEST(KeyClick, DigitAndStarClickFor125Milliseconds)
{
    Panel panel;
    panel.open_keypad();
    for (const char* label : {"5", "*"}) {
        const double before = panel.now();
        panel.press(label);
        panel.run(200);
        std::vector<Tone> tones = panel.tones_since(before);
        ASSERT_EQ(tones.size(), 1u) << label;
        expect_tune(tones, 0, kClickTune, label);
        // The click sounds at the pointer-down, well inside the 100 ms hold.
        EXPECT_LT(tones[0].t_ms - before, 60) << label;
    }
}

namespace {

struct EntryCase {
    const char* name;
    const char* card_code;  // nullptr: no card, the built-in code
    const char* keys;
    std::size_t clicks;     // keys that sound a click
    bool granted;
};

class CodeEntry : public ::testing::TestWithParam<EntryCase> {};

}  // namespace

TEST_P(CodeEntry, HashDecides)
{
    const EntryCase& c = GetParam();
    std::vector<std::string> args;
    if (c.card_code) {
        args = {"--sd", card_with_code(c.name, c.card_code), "--sd-type", "sdsc"};
    }
    Panel panel(args);
    panel.open_keypad();
    const double begin = panel.now();
    panel.press_all(c.keys);
    panel.run(600);  // past the next tick and a whole tune

    std::vector<Tone> tones = panel.tones_since(begin);
    EXPECT_EQ(count_hz(tones, 784), c.clicks);
    const auto granted = panel.log_matching("Access granted");
    const auto denied = panel.log_matching("Access denied");
    Json relay = panel.request({{"cmd", "relay"}});
    Json state = panel.state();
    EXPECT_FALSE(state["keys_shown"].get<bool>());
    if (c.granted) {
        EXPECT_EQ(granted.size(), 1u);
        EXPECT_TRUE(denied.empty());
        EXPECT_EQ(state["mode"], "door_open");
        EXPECT_TRUE(relay["on"].get<bool>());
        ASSERT_FALSE(tones.empty());
        expect_tune(tones, tones.size() - kGrantedTune.size(), kGrantedTune, "granted");
    } else {
        EXPECT_TRUE(granted.empty());
        EXPECT_EQ(denied.size(), 1u);
        EXPECT_EQ(state["mode"], "idle");
        EXPECT_FALSE(relay["on"].get<bool>());
        EXPECT_TRUE(relay["history"].empty());
        ASSERT_FALSE(tones.empty());
        expect_tune(tones, tones.size() - kDeniedTune.size(), kDeniedTune, "denied");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CodeEntry,
    ::testing::Values(
        EntryCase{"right_code", nullptr, "2473#", 4, true},
        EntryCase{"wrong_code", nullptr, "1234#", 4, false},
        EntryCase{"only_last_four_digits_count", nullptr, "992473#", 6, true},
        EntryCase{"a_fifth_digit_shifts_the_code", nullptr, "24731#", 5, false},
        EntryCase{"three_digits_are_too_few", nullptr, "247#", 3, false},
        EntryCase{"hash_first_compares_zero", nullptr, "#", 0, false},
        EntryCase{"hash_first_opens_code_0000", "0000", "#", 0, true},
        EntryCase{"code_from_the_card", "8516", "8516#", 4, true},
        EntryCase{"built_in_code_not_valid_with_a_card", "8516", "2473#", 4, false},
        // `*` and a digit other than 0: the star leaves a 0 digit, the digit
        // is swallowed without a sound.
        EntryCase{"star_digit_leaves_a_zero", "2403", "24*93#", 4, true},
        EntryCase{"star_zero_shifts_the_code", nullptr, "2473*9#", 5, false},
        EntryCase{"star_digit_then_the_code", nullptr, "*92473#", 5, true},
        // `*` `#` takes no decision: the keypad stays open for the code.
        // `*` `*` opens the demonstration screens; the entry after the
        // return is tested with them (tests/system/demo).
        EntryCase{"star_hash_is_swallowed", nullptr, "*#2473#", 5, true}),
    [](const auto& info) { return std::string(info.param.name); });
