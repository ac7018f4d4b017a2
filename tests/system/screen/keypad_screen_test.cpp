// The keypad screen as a viewer sees it: the idle screen after the splash,
// the hint line cycling, the keys shown by a touch, a key held down, and the
// same picture from either LCD controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "tests/system/screen/picture.h"

using screentest::kHeight;
using screentest::kWidth;
using screentest::Panel;
using screentest::Picture;
using screentest::Rect;
using systest::Json;

namespace {

constexpr std::uint32_t kBlack = 0;
constexpr const char* kMac = "02-4B-56-00-00-01";
constexpr int kIdleMs = 6500;  // the splash is over and the start prompt shows

const Rect kHintRows{0, 300, kWidth - 1, kHeight - 1};

// The colours as the glass shows them, worked out by hand rather than by
// the firmware's own translation: silver 0xC0C0C0 is 5-6-5 (24, 48, 24),
// orange 0xFFA500 is (31, 41, 0), each field widened by repeating its top
// bits.
std::uint32_t silver() { return 0xC6C3C6; }
std::uint32_t orange() { return 0xFFA600; }

Rect key_rect(int index)
{
    const int x = 5 + 80 * (index % 3);
    const int y = 25 + 70 * (index / 3);
    return {x, y, x + 69, y + 59};
}

bool in_any_key(int x, int y)
{
    for (int i = 0; i < 12; ++i) {
        const Rect r = key_rect(i);
        if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) {
            return true;
        }
    }
    return false;
}

// The hint line: orange text on black, centred.
void expect_hint_line(const Picture& picture, const std::string& when)
{
    SCOPED_TRACE(when);
    const int lit = picture.count_other_than(kHintRows, kBlack);
    EXPECT_GT(lit, 150) << "the hint line has text";
    EXPECT_EQ(picture.count_of(kHintRows, orange()), lit) << "every lit pixel of the hint line is orange";
    const Rect box = picture.extent(kHintRows);
    EXPECT_LE(std::abs(box.x0 - (kWidth - 1 - box.x1)), 8) << "text from x " << box.x0 << " to " << box.x1;
}

// The idle screen: the name, the two silver lines, black keys on black,
// the hint line.
void expect_idle_screen(const Picture& picture)
{
    EXPECT_EQ(picture.count_other_than({0, 0, kWidth - 1, 3}, kBlack), 0);
    EXPECT_GT(picture.count_other_than({0, 4, kWidth - 1, 16}, kBlack), 500) << "the name at the top";
    EXPECT_EQ(picture.count_other_than({0, 17, kWidth - 1, 19}, kBlack), 0);
    EXPECT_EQ(picture.count_of({0, 20, kWidth - 1, 20}, silver()), kWidth) << "silver line at y = 20";
    EXPECT_EQ(picture.count_other_than({0, 21, kWidth - 1, 298}, kBlack), 0) << "the idle keys are black on black";
    EXPECT_EQ(picture.count_of({0, 299, kWidth - 1, 299}, silver()), kWidth) << "silver line at y = 299";
    expect_hint_line(picture, "idle screen");
}

std::vector<std::uint32_t> key_pixels(const Picture& picture, int index) { return picture.crop(key_rect(index)); }

// Which pixels of a key carry its label.
std::vector<bool> label_mask(const Picture& picture, int index)
{
    std::vector<bool> mask;
    for (std::uint32_t pixel : key_pixels(picture, index)) {
        mask.push_back(pixel == silver());
    }
    return mask;
}

Json tap(Panel& panel, int x, int y) { return panel.request({{"cmd", "tap"}, {"x", x}, {"y", y}}); }

// Labels by key index, from the firmware's state.
std::vector<std::string> labels(Panel& panel)
{
    std::vector<std::string> out;
    const Json state = panel.state();
    for (const Json& key : state["keys"]) {
        out.push_back(key["label"].get<std::string>());
    }
    return out;
}

// The keypad as shown: blue faces with silver labels at the twelve grid
// places, black between them.
void expect_keys_shown(const Picture& picture)
{
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        int blue = 0;
        for (std::uint32_t pixel : key_pixels(picture, i)) {
            const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            blue += (b > r + 40 && b > g + 20) ? 1 : 0;
        }
        EXPECT_GT(blue, 70 * 60 * 3 / 4) << "the key face is blue";
        const Rect r = key_rect(i);
        EXPECT_GT(picture.count_of(r, silver()), 50) << "the label is silver";
        // The label is centred on the key (the glyphs' own shapes allow a
        // few pixels either way).
        Rect box{r.x1 + 1, r.y1 + 1, r.x0 - 1, r.y0 - 1};
        for (int y = r.y0; y <= r.y1; ++y) {
            for (int x = r.x0; x <= r.x1; ++x) {
                if (picture.at(x, y) == silver()) {
                    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
                }
            }
        }
        EXPECT_NEAR((box.x0 + box.x1) / 2.0, (r.x0 + r.x1) / 2.0, 6.0);
        EXPECT_NEAR((box.y0 + box.y1) / 2.0, (r.y0 + r.y1) / 2.0, 8.0);
    }
    int between = 0;
    for (int y = 21; y <= 298; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            between += (!in_any_key(x, y) && picture.at(x, y) != kBlack) ? 1 : 0;
        }
    }
    EXPECT_EQ(between, 0) << "black between the keys";

    // Every key shows the same face: wherever no key has label pixels, all
    // twelve agree.
    std::vector<std::vector<std::uint32_t>> keys;
    std::vector<std::vector<bool>> masks;
    for (int i = 0; i < 12; ++i) {
        keys.push_back(key_pixels(picture, i));
        masks.push_back(label_mask(picture, i));
    }
    int mismatched = 0;
    for (std::size_t p = 0; p < keys[0].size(); ++p) {
        const bool any_label = std::any_of(masks.begin(), masks.end(), [p](const auto& m) { return m[p]; });
        for (int i = 1; i < 12 && !any_label; ++i) {
            mismatched += keys[i][p] != keys[0][p] ? 1 : 0;
        }
    }
    EXPECT_EQ(mismatched, 0) << "the keys' faces differ outside their labels";
    EXPECT_EQ(std::set<std::vector<bool>>(masks.begin(), masks.end()).size(), 12u) << "twelve different labels";
}

}  // namespace

TEST(KeypadScreen, IdleScreenShowsNameLinesAndHint)
{
    // The colours the glass shows, by 5-6-5 quantisation and bit
    // replication of the fields.
    ASSERT_EQ(orange(), 0xFFA600u);
    ASSERT_EQ(silver(), 0xC6C3C6u);

    Panel panel({"--mac", kMac});
    panel.run_to(kIdleMs);
    const Json state = panel.state();
    EXPECT_EQ(state["mode"], "idle");
    EXPECT_FALSE(state["keys_shown"].get<bool>());
    EXPECT_EQ(state["hint"], "Hint: Touch the screen to start");
    expect_idle_screen(panel.screenshot());
}

TEST(KeypadScreen, HintCyclesEveryTwoSeconds)
{
    Panel panel({"--mac", kMac});
    panel.run_to(5300);
    const Picture first = panel.screenshot();
    struct Change {
        std::int64_t ms;
        int index;
        std::string hint;
        Picture picture;
    };
    std::vector<Change> changes;
    int index = panel.state()["hint_index"].get<int>();
    while (changes.size() < 7 && panel.now_ms() < 25000) {
        panel.run(50);
        const Json state = panel.state();
        const int now_index = state["hint_index"].get<int>();
        if (now_index != index) {
            const std::int64_t at = panel.now_ms();
            panel.run(20);  // the line's repaint is queued with the change
            changes.push_back({at, now_index, state["hint"].get<std::string>(), panel.screenshot()});
            index = now_index;
        }
    }
    ASSERT_EQ(changes.size(), 7u);

    const std::regex expected[3] = {
        std::regex("Hint: Touch the screen to start"),
        std::regex(R"(Acquiring address\.\.\.|IP: \d+\.\d+\.\d+\.\d+)"),
        std::regex("MAC: 02-4b-56-00-00-01"),
    };
    std::map<int, Picture> line_of;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        SCOPED_TRACE("change at " + std::to_string(c.ms) + " ms to entry " + std::to_string(c.index));
        ASSERT_GE(c.index, 0);
        ASSERT_LE(c.index, 2);
        EXPECT_TRUE(std::regex_match(c.hint, expected[c.index])) << c.hint;
        if (i > 0) {
            EXPECT_EQ(c.index, (changes[i - 1].index + 1) % 3) << "the cycle goes start prompt, address, MAC";
            EXPECT_NEAR(static_cast<double>(c.ms - changes[i - 1].ms), 2000.0, 50.0);
        }
        expect_hint_line(c.picture, c.hint);
        // Only the hint line is repainted.
        EXPECT_EQ(c.picture.crop({0, 0, kWidth - 1, 299}), first.crop({0, 0, kWidth - 1, 299}));
        auto known = line_of.find(c.index);
        if (known == line_of.end()) {
            line_of.emplace(c.index, c.picture);
        } else {
            EXPECT_EQ(c.picture.crop(kHintRows), known->second.crop(kHintRows)) << "the same entry looks the same";
        }
    }
    ASSERT_EQ(line_of.size(), 3u);
    EXPECT_NE(line_of[0].crop(kHintRows), line_of[1].crop(kHintRows));
    EXPECT_NE(line_of[1].crop(kHintRows), line_of[2].crop(kHintRows));
    EXPECT_NE(line_of[0].crop(kHintRows), line_of[2].crop(kHintRows));
}

TEST(KeypadScreen, TouchShowsBlueKeysWithSilverLabels)
{
    Panel panel;
    panel.run_to(kIdleMs);
    const Picture idle = panel.screenshot();
    tap(panel, 80, 90);  // between keys: the background starts the keypad too
    panel.run(300);
    const Json state = panel.state();
    EXPECT_EQ(state["mode"], "keypad");
    EXPECT_TRUE(state["keys_shown"].get<bool>());
    const std::vector<std::string> first_labels = labels(panel);
    std::multiset<std::string> label_set(first_labels.begin(), first_labels.end());
    EXPECT_EQ(label_set, (std::multiset<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"}));

    const Picture keypad = panel.screenshot();
    expect_keys_shown(keypad);
    EXPECT_EQ(keypad.crop({0, 0, kWidth - 1, 20}), idle.crop({0, 0, kWidth - 1, 20})) << "the name and line stay";
    EXPECT_EQ(keypad.count_of({0, 299, kWidth - 1, 299}, silver()), kWidth);
    expect_hint_line(keypad, "keypad shown");
    EXPECT_EQ(state["hint"], "Hint: Enter code, press #");

    // The picture follows the labels: after the keypad times out and is
    // started again with a new order, every label looks as it did before,
    // on whichever key it now sits.
    std::map<std::string, std::vector<bool>> mask_of;
    for (int i = 0; i < 12; ++i) {
        mask_of[first_labels[i]] = label_mask(keypad, i);
    }
    panel.run(10500);
    EXPECT_FALSE(panel.state()["keys_shown"].get<bool>()) << "the keypad times out after 10 s";
    EXPECT_EQ(panel.screenshot().count_other_than({0, 21, kWidth - 1, 298}, kBlack), 0) << "hidden keys are black";
    tap(panel, 80, 90);
    panel.run(300);
    const std::vector<std::string> second_labels = labels(panel);
    EXPECT_NE(second_labels, first_labels) << "a new order each time";
    const Picture again = panel.screenshot();
    expect_keys_shown(again);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(label_mask(again, i), mask_of[second_labels[i]]) << "key " << i << " label " << second_labels[i];
    }
}

TEST(KeypadScreen, HeldKeyShowsItsPressedImage)
{
    Panel panel;
    panel.run_to(kIdleMs);
    tap(panel, 80, 90);
    panel.run(300);
    const std::vector<std::string> key_labels = labels(panel);
    const int key = static_cast<int>(std::find(key_labels.begin(), key_labels.end(), "5") - key_labels.begin());
    ASSERT_LT(key, 12);
    const Picture released = panel.screenshot();
    const Rect r = key_rect(key);

    panel.request({{"cmd", "touch"}, {"x", (r.x0 + r.x1) / 2}, {"y", (r.y0 + r.y1) / 2}});
    panel.run(150);
    const Picture held = panel.screenshot();
    int changed = 0;
    const auto before = key_pixels(released, key);
    const auto during = key_pixels(held, key);
    for (std::size_t p = 0; p < before.size(); ++p) {
        changed += before[p] != during[p] ? 1 : 0;
    }
    EXPECT_GT(changed, 500) << "the held key shows its pressed image";
    EXPECT_GT(held.count_of(r, silver()), 50) << "with its label on it";
    for (int i = 0; i < 12; ++i) {
        if (i != key) {
            EXPECT_EQ(key_pixels(held, i), key_pixels(released, i)) << "key " << i << " is not pressed";
        }
    }

    panel.request({{"cmd", "release"}});
    panel.run(150);
    const Picture after = panel.screenshot();
    EXPECT_EQ(key_pixels(after, key), before) << "released, the key looks as before";
    EXPECT_EQ(after.crop({0, 0, kWidth - 1, 298}), released.crop({0, 0, kWidth - 1, 298}));
}

TEST(KeypadScreen, OtherControllerShowsTheSamePictureTheSameWayUp)
{
    Panel ili9320({"--lcd-id", "0x9320"});
    Panel other({"--lcd-id", "0x9325"});
    ASSERT_NE(other.state()["mode"], nullptr);

    for (Panel* panel : {&ili9320, &other}) {
        panel->run_to(3000);
    }
    EXPECT_EQ(other.screenshot(), ili9320.screenshot()) << "the splash's hold";

    for (Panel* panel : {&ili9320, &other}) {
        panel->run_to(kIdleMs);
    }
    const Picture idle = ili9320.screenshot();
    const Picture idle_other = other.screenshot();
    {
        SCOPED_TRACE("0x9325");
        expect_idle_screen(idle_other);
    }
    EXPECT_EQ(idle_other, idle) << "the idle screen";

    for (Panel* panel : {&ili9320, &other}) {
        tap(*panel, 80, 90);
        panel->run(300);
    }
    const Picture keypad_other = other.screenshot();
    {
        SCOPED_TRACE("0x9325");
        expect_keys_shown(keypad_other);
    }
    EXPECT_EQ(keypad_other, ili9320.screenshot()) << "the keypad";
}

// After a right `#` the next tick hides the keys, and the screen shows it:
// with the finger still on `#`, the key area is black a few milliseconds
// later (the tick, then the repaint), while the name, lines and hint stay.
TEST(KeypadScreen, KeysLeaveTheScreenAtTheTickAfterARightCode)
{
    Panel panel;
    panel.run_to(kIdleMs);
    tap(panel, 80, 90);
    panel.run(500);
    for (const char* digit : {"2", "4", "7", "3"}) {
        panel.request({{"cmd", "press"}, {"label", digit}});
    }
    panel.run(200);
    const Json keys = panel.state()["keys"];
    int hash = -1;
    for (int i = 0; i < 12; ++i) {
        if (keys[i]["label"] == "#") {
            hash = i;
        }
    }
    ASSERT_GE(hash, 0);
    const Rect r = key_rect(hash);
    panel.request({{"cmd", "touch"}, {"x", (r.x0 + r.x1) / 2}, {"y", (r.y0 + r.y1) / 2}});
    std::int64_t opened = -1;
    for (int ms = 0; ms < 100 && opened < 0; ++ms) {
        panel.run(1);
        if (panel.state()["mode"] == "door_open") {
            opened = panel.now_ms();
        }
    }
    ASSERT_GE(opened, 0) << "the door did not open";
    EXPECT_GT(panel.screenshot().count_other_than({0, 21, kWidth - 1, 298}, kBlack), 12 * 70 * 60 / 2)
        << "the keys were gone before the tick";

    panel.run_to(opened + 40);
    const Picture after = panel.screenshot();
    EXPECT_EQ(after.count_other_than({0, 21, kWidth - 1, 298}, kBlack), 0) << "keys left on the screen";
    EXPECT_EQ(after.count_of({0, 20, kWidth - 1, 20}, silver()), kWidth);
    EXPECT_EQ(after.count_of({0, 299, kWidth - 1, 299}, silver()), kWidth);
    panel.request({{"cmd", "release"}});
}
