// touch, release and tap through the control server, with the driver
// running on the board model behind them.
#include "sim/control/touch_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/hw_access.h"
#include "sim/control/channel.h"
#include "sim/control/control_server.h"
#include "tests/fakes/script_channel.h"
#include "sim/core/stop.h"
#include "tests/sim/touch_panel/touch_rig.h"

namespace {

using nlohmann::json;
using touch_test::Event;
using touch_test::kDown;
using touch_test::kMove;
using touch_test::kUp;

// Requests from a script; replies collected. The end of the script ends the
// run, as a client hanging up does.
// Serves the script while the "firmware" idles in its main loop.
std::vector<json> Serve(touch_test::Rig& rig, std::deque<std::string> requests)
{
    std::vector<json> replies;
    // The channel writes into replies by reference, so replies is declared first and outlives the
    // server that owns the channel.
    sim::ControlServer server(rig.board.cpu(), rig.board.scheduler(),
                              std::make_unique<fake::ScriptChannel>(std::move(requests), replies));
    sim::add_touch_commands(server, rig.panel);
    // The reply is sent from the completion callback, so a script's next request waits until the
    // simulated time has passed and time_ms shows the end of the run.
    server.add_command("run", [&server](const json& request) {
        server.run_for(sim::from_ms(request["ms"].get<std::uint64_t>()), [&server] { server.reply({}); });
    });
    server.attach();
    try {
        // The loop has no exit of its own; SimStop thrown out of the idle poll is what ends it.
        for (;;) {
            CPUIdlePoll();
        }
    } catch (const sim::SimStop&) {
    }
    return replies;
}

}  // namespace

TEST(TouchCommands, TapPressesReleasesAndRepliesAfterTheSettle)
{
    touch_test::Rig rig;
    // Reply times count on the board's clock, which need not be at zero once the rig has set up
    // the driver, so expectations are relative to this reading.
    const std::uint64_t start = sim::to_ms(rig.now());
    std::vector<json> replies = Serve(rig, {R"({"cmd":"tap","x":120,"y":200})"});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["ok"], true);
    EXPECT_EQ(replies[0]["time_ms"], start + 160);  // 100 ms down, 60 ms after
    // Moves may lie between the down and the up, so only the ends of the list are fixed.
    ASSERT_GE(rig.events.size(), 2u);
    EXPECT_EQ(rig.events.front(), (Event{kDown, 120, 200}));
    EXPECT_EQ(rig.events.back(), (Event{kUp, 120, 200}));
    EXPECT_FALSE(rig.panel.finger_down());
}

TEST(TouchCommands, TapHoldsForTheGivenTime)
{
    touch_test::Rig rig;
    const std::uint64_t start = sim::to_ms(rig.now());
    std::vector<json> replies = Serve(rig, {R"({"cmd":"tap","x":10,"y":10,"ms":500})"});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["time_ms"], start + 560);
    // About one move per 4 ms sample while held.
    int moves = 0;
    for (const Event& e : rig.events) {
        moves += e.message == kMove;
    }
    // 500 ms holds 125 samples of 4 ms, but the pointer-down comes with the seventh, 26 to 30 ms
    // in. That leaves about 117 moves, and 110 allows some slack.
    EXPECT_GT(moves, 110);
    EXPECT_EQ(rig.events.back().message, kUp);
}

TEST(TouchCommands, TouchAndReleaseAnswerAtOnceAndTheFirmwareFollows)
{
    touch_test::Rig rig;
    const std::uint64_t start = sim::to_ms(rig.now());
    // Touch and release take no simulated time, so each needs a run after it for the driver to
    // sample the panel. 50 ms covers both the 30 ms a pointer-down may take and the 12 ms of an
    // up.
    std::vector<json> replies = Serve(rig, {
                                               R"({"cmd":"touch","x":30,"y":300})",
                                               R"({"cmd":"run","ms":50})",
                                               R"({"cmd":"touch","x":40,"y":310})",
                                               R"({"cmd":"run","ms":50})",
                                               R"({"cmd":"release"})",
                                               R"({"cmd":"run","ms":50})",
                                           });
    ASSERT_EQ(replies.size(), 6u);
    for (const json& r : replies) {
        EXPECT_EQ(r["ok"], true) << r.dump();
    }
    EXPECT_EQ(replies[0]["time_ms"], start);
    // The release is answered after two runs of 50 ms and adds nothing itself.
    EXPECT_EQ(replies[4]["time_ms"], start + 100);
    EXPECT_EQ(rig.events.front(), (Event{kDown, 30, 300}));
    // A release carries no coordinates; the up reports the last position touched.
    EXPECT_EQ(rig.events.back(), (Event{kUp, 40, 310}));
}

TEST(TouchCommands, BadCoordinatesAreRefusedAndChangeNothing)
{
    touch_test::Rig rig;
    const std::uint64_t start = sim::to_ms(rig.now());
    // In order: x one past the last column, y missing, y negative, a negative hold time, and a
    // string where a number is needed. The valid run at the end shows that the server still serves
    // requests after refusing some.
    std::vector<json> replies = Serve(rig, {
                                               R"({"cmd":"touch","x":240,"y":10})",
                                               R"({"cmd":"touch","x":5})",
                                               R"({"cmd":"tap","x":5,"y":-1})",
                                               R"({"cmd":"tap","x":5,"y":5,"ms":-3})",
                                               R"({"cmd":"touch","x":"5","y":5})",
                                               R"({"cmd":"run","ms":50})",
                                           });
    ASSERT_EQ(replies.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(replies[i]["ok"], false) << replies[i].dump();
        EXPECT_TRUE(replies[i].contains("error"));
    }
    EXPECT_EQ(replies[0]["error"], "\"x\" must be 0 to 239, not 240");
    // A default tap would have added 160 ms before the run.
    EXPECT_EQ(replies[5]["time_ms"], start + 50);  // no tap ran
    EXPECT_FALSE(rig.panel.finger_down());
    // The 50 ms run outlasts the 30 ms a pointer-down can take, so an accepted touch left on the
    // panel would have shown up here.
    EXPECT_TRUE(rig.events.empty());
}
