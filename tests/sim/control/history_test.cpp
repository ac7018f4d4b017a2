// The histories the control requests report keep a bounded window: the
// newest entries, oldest first, with a count of those dropped.
#include <gtest/gtest.h>

#include <string>

#include "drivers/relay.h"
#include "sim/board/relay.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/cpu.h"
#include "sim/host/serial_log.h"

namespace {

void put_line(sim::SerialLog& log, const std::string& text, sim::Picos at)
{
    for (char c : text + "\r\n") {
        log.put(static_cast<std::uint8_t>(c), at);
    }
}

TEST(History, SerialLogKeepsTheNewestLines)
{
    sim::SerialLog log;
    int heard = 0;
    log.add_listener([&heard](const sim::SerialLine&) { ++heard; });
    const std::size_t total = sim::SerialLog::kLineHistory + 3;
    for (std::size_t i = 0; i < total; ++i) {
        put_line(log, "line " + std::to_string(i), sim::from_ms(i));
    }
    ASSERT_EQ(log.lines().size(), sim::SerialLog::kLineHistory);
    EXPECT_EQ(log.dropped(), 3u);
    EXPECT_EQ(log.lines().front().text, "line 3");
    EXPECT_EQ(log.lines().front().time, sim::from_ms(3));
    EXPECT_EQ(log.lines().back().text, "line " + std::to_string(total - 1));
    EXPECT_EQ(heard, static_cast<int>(total)) << "listeners hear every line, kept or not";
}

TEST(History, RelayKeepsTheNewestChanges)
{
    sim::TavrinBoard board{sim::BoardConfig{}};
    sim::set_firmware_cpu(&board.cpu());
    RelayInit();
    const std::size_t total = sim::Relay::kHistoryLimit + 2;
    for (std::size_t i = 0; i < total; ++i) {
        if (i % 2 == 0) {
            RelayEnable();
        } else {
            RelayDisable();
        }
    }
    sim::set_firmware_cpu(nullptr);
    const sim::Relay& relay = board.relay();
    ASSERT_EQ(relay.history().size(), sim::Relay::kHistoryLimit);
    EXPECT_EQ(relay.dropped(), 2u);
    EXPECT_TRUE(relay.history().front().on) << "the window starts at the third change, an opening";
    EXPECT_FALSE(relay.history().back().on);
    EXPECT_FALSE(relay.on());
    for (std::size_t i = 1; i < relay.history().size(); ++i) {
        ASSERT_LT(relay.history()[i - 1].time, relay.history()[i].time);
    }
}

}  // namespace
