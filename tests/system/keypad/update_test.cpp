// `*` `0`: the tick stops, the line asks to wait, and half a second later
// the boot loader has the panel (keyvane-sim exits with status 3).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/system/keypad/keypad_panel.h"

using namespace keypadtest;

namespace {

struct LineImage {
    std::size_t lit = 0;     // pixels that are not black
    std::uint64_t hash = 0;  // of every pixel's colour, in order
};

// What the hint line (rows 300 to 319) shows on the glass.
LineImage hint_line_image(Panel& panel)
{
    LineImage image;
    image.hash = 1469598103934665603ull;
    for (int y = 300; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            const std::string rgb = panel.request({{"cmd", "pixel"}, {"x", x}, {"y", y}})["rgb"];
            if (rgb != "#000000") {
                ++image.lit;
            }
            for (char c : rgb) {
                image.hash = (image.hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            }
        }
    }
    return image;
}

}  // namespace

TEST(FirmwareUpdate, StarZeroStopsTheTickAndHandsOverToTheBootLoader)
{
    Panel panel;
    // Find when the hint next advances, to press `0` just before the
    // advance after that: a running tick would change the line.
    const int index = panel.state()["hint_index"].get<int>();
    const double advance =
        panel.step_until([index](const Json& s) { return s["hint_index"] != index; }, 2100) + 2000;
    panel.open_keypad();
    panel.press("*");
    const LineImage before = hint_line_image(panel);
    const int index_before = panel.state()["hint_index"].get<int>();

    panel.run_to(advance - 250);
    const double touched = panel.now();
    panel.touch(panel.key("0"));
    const double asked = panel.step_until([](const Json& s) { return s["hint_raw"] == kHintUpdateRaw; }, 100);
    panel.release();

    panel.run_to(advance + 30);
    Json s = panel.state();
    EXPECT_EQ(s["hint_raw"], kHintUpdateRaw);
    EXPECT_EQ(s["hint_index"], index_before) << "the hint advanced: the tick still runs";
    EXPECT_EQ(s["mode"], "keypad");
    EXPECT_TRUE(s["keys_shown"].get<bool>());
    const LineImage after = hint_line_image(panel);
    EXPECT_NE(after.hash, before.hash) << "the new hint was not painted";
    EXPECT_GT(after.lit, 0u);

    std::vector<Tone> tones = panel.tones_since(touched);
    ASSERT_EQ(tones.size(), 1u);
    expect_tune(tones, 0, kClickTune, "click");

    // The hand-off, half a second after the request.
    double last_alive = panel.now();
    bool exited = false;
    while (last_alive - asked < 2000) {
        try {
            panel.process().request({{"cmd", "run"}, {"ms", 5}});
        } catch (const std::runtime_error&) {
            exited = true;
            break;
        }
        last_alive += 5;
    }
    ASSERT_TRUE(exited) << "keyvane-sim still runs 2 s after *0";
    EXPECT_GT(last_alive - asked, 440);
    EXPECT_LT(last_alive - asked, 620);
    EXPECT_EQ(panel.process().finish(), 3);
    EXPECT_NE(panel.process().stderr_text().find("firmware update requested from the keypad"), std::string::npos)
        << panel.process().stderr_text();
}

// --on-update restart under a control client: the run during which the boot
// loader took the panel is answered as ended, and the next request is the
// new boot's, at power-on with the first screen still to come.
TEST(FirmwareUpdate, RestartAnswersTheRunThatEndedAndTheNewBootTheNextRequest)
{
    Panel panel({"--on-update", "restart"});
    panel.open_keypad();
    panel.press("*");
    panel.press("0");
    const Json ended = panel.process().request({{"cmd", "run"}, {"ms", 2000}});
    EXPECT_FALSE(ended["ok"]) << ended.dump();
    EXPECT_NE(ended["error"].get<std::string>().find("starts the same image again"), std::string::npos);

    const Json fresh = panel.process().request({{"cmd", "state"}});
    ASSERT_TRUE(fresh["ok"]) << fresh.dump();
    EXPECT_EQ(fresh["time_ms"], 0) << "the new boot's clock starts at power-on";
    EXPECT_TRUE(panel.process().request({{"cmd", "run_until"}, {"serial", "Application started"}, {"timeout_ms", 10000}})["ok"]);
    EXPECT_EQ(panel.mode(), "idle");
    EXPECT_EQ(panel.process().finish(), 0);
    const std::string said = panel.process().stderr_text();
    EXPECT_NE(said.find("firmware update requested from the keypad"), std::string::npos) << said;
    EXPECT_NE(said.find("the boot loader starts the same image again"), std::string::npos) << said;
}
