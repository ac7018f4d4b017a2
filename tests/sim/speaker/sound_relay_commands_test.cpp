// sound and relay through the control server, with the firmware's sound
// and relay drivers running on the board model behind them.
#include "sim/control/sound_relay_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "drivers/relay.h"
#include "drivers/sound.h"
#include "platform/hw_access.h"
#include "platform/sysctl.h"
#include "platform/vectors.h"
#include "sim/board/relay.h"
#include "sim/board/speaker.h"
#include "sim/board/tavrin_board.h"
#include "sim/control/channel.h"
#include "sim/control/control_server.h"
#include "tests/fakes/script_channel.h"
#include "sim/core/stop.h"

namespace {

using nlohmann::json;

// Requests from a script; replies collected. The end of the script ends the
// run, as a client hanging up does.
TEST(SoundRelayCommands, ReportAudibleTonesAndRelayChangesInMilliseconds)
{
    sim::TavrinBoard board{sim::BoardConfig{}};
    sim::Speaker& speaker = board.speaker();
    sim::Relay& relay = board.relay();
    std::array<sim::VectorEntry, 60> vectors{};
    std::copy(__vector_table, __vector_table + 60, vectors.begin());
    vectors[40] = SoundIntHandler;
    board.cpu().set_vector_table(vectors);
    board.cpu().set_catch_all_handlers({IntDefaultHandler, NmiSR, FaultISR});
    sim::set_firmware_cpu(&board.cpu());
    SysCtlClockSet(0x01C00380);  // 50 MHz from the PLL

    static const std::uint16_t kClick[] = {0, 784, 25, 40000};
    RelayInit();
    SoundInit();
    // Times in the replies are from power-up; the clock's set-up took some.
    const double t0 = double(board.scheduler().now()) / sim::kPicosPerMs;
    SoundPlay(kClick, 4);
    RelayEnable();

    std::vector<json> replies;
    sim::ControlServer server(board.cpu(), board.scheduler(),
                              std::make_unique<fake::ScriptChannel>(
                                  std::deque<std::string>{R"({"cmd":"run","ms":50})", R"({"cmd":"sound"})",
                                                          R"({"cmd":"run","ms":250})", R"({"cmd":"sound"})",
                                                          R"({"cmd":"relay"})"},
                                  replies));
    sim::add_sound_relay_commands(server, speaker, relay);
    server.add_command("run", [&server](const json& request) {
        server.run_for(sim::from_ms(request["ms"].get<std::uint64_t>()), [&server] { server.reply({}); });
    });
    server.attach();
    try {
        for (;;) {
            CPUIdlePoll();
        }
    } catch (const sim::SimStop&) {
    }
    sim::set_firmware_cpu(nullptr);

    ASSERT_EQ(replies.size(), 5u);
    // While the click sounds it is reported with its length so far.
    const json& early = replies[1]["tones"];
    ASSERT_EQ(early.size(), 1u);
    EXPECT_NEAR(early[0][0].get<double>() - t0, 5.0, 0.05);
    EXPECT_NEAR(early[0][1].get<double>(), 45.0, 0.05);
    EXPECT_EQ(early[0][2], 784);

    // The rest before the first step is not listed.
    const json& tones = replies[3]["tones"];
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0][0].get<double>() - t0, 5.0, 0.05);
    EXPECT_NEAR(tones[0][1].get<double>(), 125.0, 0.05);
    EXPECT_EQ(tones[0][2], 784);

    const json& relay_reply = replies[4];
    EXPECT_EQ(relay_reply["ok"], true);
    EXPECT_EQ(relay_reply["on"], true);
    ASSERT_EQ(relay_reply["history"].size(), 1u);
    EXPECT_NEAR(relay_reply["history"][0][0].get<double>() - t0, 0.0, 0.1);
    EXPECT_EQ(relay_reply["history"][0][1], true);
}

}  // namespace
