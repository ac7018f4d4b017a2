// A card that is there but fails opens the door to no code at all: not the
// built-in one, not its own. An empty socket, a card without "/key.txt" and
// a file without a valid code keep the built-in code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/system/keypad/keypad_panel.h"

using namespace keypadtest;

namespace {

constexpr const char* kCardErrorHint = "Hint: Card error, door shut";

// A FAT card made by the real tools; with `code` not null its /key.txt
// holds it. Named after the test and the process, so that parallel runs
// never share one.
std::string make_card(const std::string& name, const char* code)
{
    const std::string base = ::testing::TempDir() + "/card-error-" + name + "-" + std::to_string(getpid());
    const std::string image = base + ".img";
    std::remove(image.c_str());
    std::string cmd = "mkfs.fat -C '" + image + "' 2048 >/dev/null";
    if (code) {
        const std::string key = base + "-key.txt";
        std::ofstream(key, std::ios::binary) << code;
        cmd += " && mcopy -i '" + image + "' '" + key + "' ::/key.txt && rm -f '" + key + "'";
    }
    if (std::system(cmd.c_str()) != 0) {
        throw std::runtime_error("could not make the card: " + cmd);
    }
    return image;
}

// Enters `code` and `#`, and runs past the decision.
bool code_opens(Panel& panel, const std::string& code)
{
    panel.open_keypad();
    panel.press_all(code + "#");
    panel.run(100);
    const bool open = panel.mode() == "door_open";
    panel.run(5200);  // the door locks again, if it opened
    return open;
}

// The line's entry 0, whatever the cycle shows now.
std::string start_hint(Panel& panel)
{
    panel.step_until([](const Json& s) { return s["hint_index"] == 0; }, 6100);
    return panel.state()["hint"].get<std::string>();
}

}  // namespace

TEST(CardError, ABusyCardOpensToNoCodeAndIsReadAgainEveryTenSeconds)
{
    const std::string card = make_card("busy", "8516");
    Panel panel({"--sd", card, "--sd-type", "sdsc"}, true);
    panel.request({{"cmd", "sd_fault"}, {"kind", "busy"}});
    std::remove(card.c_str());  // the simulator holds it open
    panel.request({{"cmd", "run_until"}, {"serial", "Application started"}, {"timeout_ms", 8000}});
    panel.run(3000);
    ASSERT_EQ(panel.log_matching("Card error").size(), 1u);

    EXPECT_EQ(start_hint(panel), kCardErrorHint);
    EXPECT_FALSE(code_opens(panel, kDefaultCode)) << "the public default opened the door";
    EXPECT_FALSE(code_opens(panel, "8516"));
    EXPECT_EQ(start_hint(panel), kCardErrorHint) << "a refusal brought back the plain start hint";

    // The card recovers: the next retry, at most 10 s on, reads its code.
    panel.request({{"cmd", "sd_fault"}, {"kind", "none"}});
    panel.run(12000);
    EXPECT_EQ(start_hint(panel), kHintStart);
    EXPECT_TRUE(code_opens(panel, "8516"));
    EXPECT_FALSE(code_opens(panel, kDefaultCode));
    EXPECT_EQ(panel.log_matching("Card error").size(), 1u) << "logged once, not at every retry";
}

TEST(CardError, ACodeSetFromTheWebEndsTheError)
{
    const std::string card = make_card("set", "8516");
    Panel panel({"--sd", card, "--sd-type", "sdsc"}, true);
    panel.request({{"cmd", "sd_fault"}, {"kind", "busy"}});
    std::remove(card.c_str());
    panel.request({{"cmd", "run_until"}, {"serial", "Card error"}, {"timeout_ms", 10000}});
    panel.request({{"cmd", "set_code"}, {"code", "6021"}});
    EXPECT_EQ(start_hint(panel), kHintStart);
    EXPECT_TRUE(code_opens(panel, "6021"));
}

// A version 2 card whose CMD8 echo is wrong is not identified: a failing
// card, not an empty socket.
TEST(CardError, AWrongInterfaceEchoIsACardError)
{
    const std::string card = make_card("echo", "8516");
    Panel panel({"--sd", card, "--sd-type", "sdhc"}, true);
    panel.request({{"cmd", "sd_fault"}, {"kind", "bad_echo"}});
    std::remove(card.c_str());
    panel.request({{"cmd", "run_until"}, {"serial", "Application started"}, {"timeout_ms", 8000}});
    panel.run(3000);
    ASSERT_EQ(panel.log_matching("Card error").size(), 1u);
    EXPECT_FALSE(code_opens(panel, kDefaultCode));

    panel.request({{"cmd", "sd_fault"}, {"kind", "none"}});
    panel.run(12000);
    EXPECT_TRUE(code_opens(panel, "8516"));
}

struct UnprovisionedCase {
    const char* name;
    bool card;
    const char* code;  // the file's content; null: no file
};

class Unprovisioned : public ::testing::TestWithParam<UnprovisionedCase> {};

TEST_P(Unprovisioned, KeepsTheBuiltInCode)
{
    const UnprovisionedCase& c = GetParam();
    std::vector<std::string> args = {"--sd-type", "none"};
    std::string card;
    if (c.card) {
        card = make_card(c.name, c.code);
        args = {"--sd", card, "--sd-type", "sdsc"};
    }
    Panel panel(args);
    if (!card.empty()) {
        std::remove(card.c_str());
    }
    EXPECT_TRUE(code_opens(panel, kDefaultCode));
    EXPECT_TRUE(panel.log_matching("Card error").empty());
    EXPECT_EQ(start_hint(panel), kHintStart);
}

INSTANTIATE_TEST_SUITE_P(Cards, Unprovisioned,
                         ::testing::Values(UnprovisionedCase{"empty_socket", false, nullptr},
                                           UnprovisionedCase{"no_key_file", true, nullptr},
                                           UnprovisionedCase{"no_valid_code", true, "12a4"}),
                         [](const auto& info) { return std::string(info.param.name); });
