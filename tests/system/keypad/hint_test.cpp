// The hint line: its three entries advance every second second of
// application time, counted from the start of the tick, splash included;
// the mode's prompt lives in entry 0.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "tests/system/keypad/keypad_panel.h"

using namespace keypadtest;

namespace {

constexpr const char* kMacOption = "02-4B-56-12-AB-CD";
constexpr const char* kMacHintRaw = "         MAC: 02-4b-56-12-ab-cd         ";

std::string address_hint(const Json& s)
{
    return s["ip"] == "0.0.0.0" ? std::string("Acquiring address...") : "IP: " + s["ip"].get<std::string>();
}

int hint_index(Panel& panel) { return panel.state()["hint_index"].get<int>(); }

}  // namespace

TEST(HintLine, AdvancesAtEveryEvenSecondOfApplicationTime)
{
    Panel panel({"--mac", kMacOption}, /*from_reset=*/true);
    Json s = panel.state();
    EXPECT_EQ(s["hint_index"], 0);
    EXPECT_EQ(s["hint"], kHintStart);

    // The tick starts after the clock set-up, so the first advance comes a
    // little after 2 s of panel time.
    panel.run_to(2050);
    EXPECT_EQ(hint_index(panel), 0);
    const double first = panel.step_until([](const Json& st) { return st["hint_index"] == 1; }, 250);
    EXPECT_EQ(panel.state()["hint"], address_hint(panel.state()));
    const double tick_start = first - 2000;  // within 1 ms after the true start
    EXPECT_GT(tick_start, 50);
    EXPECT_LT(tick_start, 300);

    // 4 s falls in the splash, the rest on the keypad screen; the cycle
    // wraps after entry 2.
    for (int n = 2; n <= 6; ++n) {
        const double at = first + 2000.0 * (n - 1);
        panel.run_to(at - 2);
        EXPECT_EQ(hint_index(panel), (n - 1) % 3) << "just before " << 2 * n << " s";
        panel.run_to(at + 1);
        s = panel.state();
        EXPECT_EQ(s["hint_index"], n % 3) << "just after " << 2 * n << " s";
        switch (n % 3) {
        case 0:
            EXPECT_EQ(s["hint"], kHintStart) << 2 * n << " s";
            break;
        case 1:
            EXPECT_EQ(s["hint"], address_hint(s)) << 2 * n << " s";
            break;
        default:
            if (n > 2) {  // the MAC hint is formatted only after the splash
                EXPECT_EQ(s["hint_raw"], kMacHintRaw) << 2 * n << " s";
            }
        }
    }

    // The log stamps the same clock: the start line, stamped with the
    // application time when it was written, leaves the port a few ms later.
    const auto started = panel.log_matching("Application started");
    ASSERT_EQ(started.size(), 1u);
    const double late = started[0].t_ms - tick_start - stamp_ms(started[0].text);
    EXPECT_GE(late, -1);
    EXPECT_LT(late, 25);
}

// The keypad's prompt shows at once when entry 0 is showing, otherwise when
// the cycle reaches entry 0; the digits of the code never appear.
TEST(HintLine, KeypadPromptTakesEntryZero)
{
    Panel panel;
    // The application starts while entry 2 shows; entry 0 comes next.
    EXPECT_EQ(hint_index(panel), 2);
    const double wrapped = panel.step_until([](const Json& st) { return st["hint_index"] == 0; }, 2100);
    EXPECT_EQ(panel.state()["hint"], kHintStart);

    panel.start_keypad();
    Json s = panel.state();
    EXPECT_EQ(s["hint_index"], 0);
    EXPECT_EQ(s["hint_raw"], kHintEnterRaw);
#if !defined(KEYVANE_HINT_SHOWS_CODE)
    EXPECT_EQ(s["hint_raw"].get<std::string>().find(kDefaultCode), std::string::npos);
#endif
    panel.release();

    // Round the cycle once: the prompt is still the keypad's.
    panel.run_to(wrapped + 2000 + 1);
    EXPECT_EQ(panel.state()["hint"], address_hint(panel.state()));
    panel.run_to(wrapped + 6000 + 1);
    s = panel.state();
    EXPECT_EQ(s["hint_index"], 0);
    EXPECT_EQ(s["hint_raw"], kHintEnterRaw);

    // The keypad times out at about wrapped + 10 s, while entry 2 shows:
    // the line keeps the MAC address, and entry 0 is the idle prompt again.
    panel.run_to(wrapped + 10000 + 200);
    s = panel.state();
    ASSERT_EQ(s["mode"], "idle");
    EXPECT_EQ(s["hint_index"], 2);
    EXPECT_EQ(s["hint"].get<std::string>().rfind("MAC: ", 0), 0u) << s["hint"];
    panel.run_to(wrapped + 12000 + 1);
    s = panel.state();
    EXPECT_EQ(s["hint_index"], 0);
    EXPECT_EQ(s["hint"], kHintStart);
}

// The address reads in dotted order: slirp's DHCP server gives 10.0.2.15,
// whose numbers all differ, so bytes taken in the wrong order show as
// 15.2.0.10. The expected text is literal, not built from the probe's own
// reading of the address.
TEST(HintLine, AddressHintShowsTheAddressInDottedOrder)
{
    Panel panel({"--net", "slirp"});
    const auto run_until = [&panel](const std::function<bool(const Json&)>& done, double limit_ms) {
        for (double waited = 0; waited <= limit_ms; waited += 100) {
            Json s = panel.state();
            if (done(s)) {
                return s;
            }
            panel.run(100);
        }
        throw std::runtime_error("state did not turn: " + panel.state().dump());
    };
    run_until([](const Json& s) { return s["ip"] != "0.0.0.0"; }, 20000);
    const Json s = run_until([](const Json& st) { return st["hint_index"] == 1; }, 6000);
    EXPECT_EQ(s["hint"].get<std::string>(), "IP: 10.0.2.15");
    EXPECT_EQ(s["hint_raw"].get<std::string>(), "            IP: 10.0.2.15            ");
}

#if defined(KEYVANE_HINT_SHOWS_CODE)
// In the code-hint build the prompt shows the code: a code set while the
// keypad shows that prompt is painted at once, not at the next cycle.
TEST(CodeHint, ACodeChangeWhileTheKeypadShowsRepaintsThePrompt)
{
    Panel panel;
    panel.step_until([](const Json& st) { return st["hint_index"] == 0; }, 6100);
    panel.start_keypad();
    panel.release();
    panel.run(50);
    auto row = [&panel] {
        std::vector<std::string> pixels;
        for (int x = 0; x < 240; ++x) {
            pixels.push_back(panel.request({{"cmd", "pixel"}, {"x", x}, {"y", 310}})["rgb"].get<std::string>());
        }
        return pixels;
    };
    const auto before = row();
    ASSERT_EQ(panel.state()["hint"], "Hint: The code is 2473#");
    panel.request({{"cmd", "set_code"}, {"code", "6021"}});
    panel.run(30);
    ASSERT_EQ(panel.state()["hint_index"], 0) << "the cycle moved on: the test must start earlier";
    EXPECT_EQ(panel.state()["hint"], "Hint: The code is 6021#");
    EXPECT_NE(row(), before) << "the new digits were not painted";
}
#endif
