// The histories the control requests report keep a bounded window: the
// newest entries, oldest first, with a count of those dropped.
#include <gtest/gtest.h>

#include <string>

#include "drivers/relay.h"
#include "sim/board/relay.h"
#include "sim/board/speaker.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/cpu.h"
#include "sim/host/serial_log.h"
#include "sim/mcu/gpio.h"
#include "sim/mcu/gptimer.h"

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

// Timer 2 half A in PWM mode on PC7, switched between a 784 Hz note and the
// firmware's 40 kHz rest once a millisecond: one ended segment each time.
void play_alternating(sim::TavrinBoard& board, std::size_t changes)
{
    using sim::GpTimer;
    const auto wr = [&board](std::uint32_t address, std::uint32_t value) { board.bus().write(address, value, 4); };
    const auto run_ms = [&board](std::uint64_t ms) {
        board.scheduler().advance_to(board.scheduler().now() + sim::from_ms(ms));
    };
    constexpr std::uint32_t kTimer = GpTimer::kTimer2Base;
    constexpr std::uint32_t kPortC = sim::Gpio::base_of('C');
    wr(0x400FE104, 1u << 18);  // timer 2's clock
    wr(0x400FE108, 1u << 2);   // port C's clock
    wr(0x400FE060, 0x01C00380 | 0x800);
    run_ms(1);
    wr(0x400FE060, 0x01C00380);  // 50 MHz once the PLL has locked
    wr(kTimer + GpTimer::kCfg, GpTimer::kCfgSplit);
    wr(kTimer + GpTimer::kTamr, 0x20A);
    wr(kTimer + GpTimer::kCtl, GpTimer::kCtlPwmInvert);
    wr(kPortC + sim::Gpio::kDen, 0x80);
    wr(kPortC + sim::Gpio::kDir, 0x80);
    wr(kPortC + sim::Gpio::kAfsel, 0x80);
    wr(kTimer + GpTimer::kTamatchr, 2600);
    wr(kTimer + GpTimer::kTailr, 63774);  // 784 Hz
    wr(kTimer + GpTimer::kCtl, GpTimer::kCtlPwmInvert | 1);
    for (std::size_t i = 0; i < changes; ++i) {
        run_ms(1);
        wr(kTimer + GpTimer::kTailr, i % 2 == 0 ? 1249 : 63774);  // rest, note, rest, ...
    }
    run_ms(1);  // the last note sounds a while
}

TEST(History, SpeakerKeepsTheNewestSegmentsUnlessTheWholeSoundIsWanted)
{
    struct Case {
        std::size_t limit;
        std::size_t kept;
        std::uint64_t dropped_audible;
    };
    const std::size_t changes = sim::Speaker::kToneHistory + 4;
    const Case cases[] = {
        // Segments 0 to 3 (note, rest, note, rest) make way.
        {sim::Speaker::kToneHistory, sim::Speaker::kToneHistory, 2},
        {SIZE_MAX, changes, 0},
    };
    for (const Case& c : cases) {
        sim::TavrinBoard board{sim::BoardConfig{}};
        sim::Speaker& speaker = board.speaker();
        speaker.set_history_limit(c.limit);
        play_alternating(board, changes);
        const auto tones = speaker.tones();
        ASSERT_EQ(tones.size(), c.kept + 1) << "the ended segments and the one sounding";
        EXPECT_EQ(speaker.dropped_audible(), c.dropped_audible);
        EXPECT_NEAR(tones.front().hz, 784, 1) << "the window starts on a note";
        // Notes and rests alternate, from a note to the note sounding now.
        EXPECT_EQ(speaker.audible_tones().size(), c.kept / 2 + 1);
    }
}

}  // namespace
