// The firmware's start-up on the board model, in this process: the register
// state it leaves behind and the clock its tick keeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/main.h"
#include "platform/vectors.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/stop.h"
#include "sim/mcu/sysctl.h"

namespace {

constexpr std::uint32_t kLdo = 0x400FE034;
constexpr std::uint32_t kSysTickCtrl = 0xE000E010;
constexpr std::uint32_t kSysTickReload = 0xE000E014;
constexpr std::uint32_t kAppClockStart = 1204034400;

// One boot of the firmware per test process (its globals start only once).
struct Boot {
    explicit Boot(std::uint32_t did0 = 0x10010002) : board(config_for(did0))
    {
        board.set_serial_output([this](std::uint8_t byte) { serial.push_back(static_cast<char>(byte)); });
    }

    static sim::BoardConfig config_for(std::uint32_t did0)
    {
        sim::BoardConfig config;
        config.did0 = did0;
        return config;
    }

    // Runs the firmware from reset, calling `at(ms)` for each checkpoint,
    // and stops after the last one.
    void run(std::vector<std::uint64_t> checkpoints_ms, std::function<void(std::uint64_t)> at)
    {
        m_checkpoints = std::move(checkpoints_ms);
        m_at = std::move(at);
        arm(0);
        try {
            board.boot(std::span<const sim::VectorEntry>(__vector_table, 60), {IntDefaultHandler, NmiSR, FaultISR});
        } catch (const sim::SimStop&) {
        }
    }

    std::uint32_t reg(std::uint32_t address) { return board.bus().read(address, 4); }

    sim::TavrinBoard board;
    std::string serial;

private:
    void arm(std::size_t index)
    {
        board.cpu().set_stop_hook(sim::from_ms(m_checkpoints[index]), [this, index] {
            m_at(m_checkpoints[index]);
            if (index + 1 == m_checkpoints.size()) {
                throw sim::SimStop{0};
            }
            arm(index + 1);
        });
    }

    std::vector<std::uint64_t> m_checkpoints;
    std::function<void(std::uint64_t)> m_at;
};

struct RevisionCase {
    const char* name;
    std::uint32_t did0;
    bool raises_ldo;
};

class StartupRevision : public ::testing::TestWithParam<RevisionCase> {};

}  // namespace

// Only revision A2 silicon gets its LDO raised to 2.75 V.
TEST_P(StartupRevision, LdoFollowsTheSiliconRevision)
{
    Boot boot(GetParam().did0);
    std::uint32_t ldo = 0xDEAD;
    boot.run({500}, [&](std::uint64_t) { ldo = boot.reg(kLdo); });
    EXPECT_EQ(ldo, GetParam().raises_ldo ? 0x1Bu : 0u);
}

INSTANTIATE_TEST_SUITE_P(Revisions, StartupRevision,
                         ::testing::Values(RevisionCase{"class1_A2", 0x10010002, true},
                                           RevisionCase{"class1_A0", 0x10010000, false},
                                           RevisionCase{"class1_A1", 0x10010001, false},
                                           RevisionCase{"class1_B2", 0x10010102, false},
                                           RevisionCase{"class3_A2", 0x10030002, true},
                                           RevisionCase{"class3_A0", 0x10030000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, RunsAtFiftyMegahertzWithAHundredHertzTick)
{
    Boot boot;
    std::uint64_t hz_before = 0;
    std::uint64_t hz_after = 0;
    std::uint32_t ctrl = 0;
    std::uint32_t reload = 0;
    boot.run({0, 1000}, [&](std::uint64_t ms) {
        if (ms == 0) {
            hz_before = boot.board.sysctl().system_hz();
        } else {
            hz_after = boot.board.sysctl().system_hz();
            ctrl = boot.reg(kSysTickCtrl);
            reload = boot.reg(kSysTickReload);
        }
    });
    EXPECT_EQ(hz_before, 12'000'000u);  // internal oscillator of revision A2
    EXPECT_EQ(hz_after, 50'000'000u);
    EXPECT_EQ(ctrl & 0x7u, 0x7u);  // enabled, interrupting, processor clock
    EXPECT_EQ(reload, 50'000'000u / 100 - 1);
}

// The application clock moves by 10 ms a tick; bit 1 of the flags toggles at
// each whole second and the tick flag is set again at every tick.
TEST(Startup, TickKeepsTheApplicationClock)
{
    Boot boot;
    struct Sample {
        std::uint64_t ms;
        std::uint64_t clock_ms;
        bool second_bit;
    };
    std::vector<Sample> samples;
    std::vector<std::uint64_t> checkpoints;
    for (std::uint64_t ms = 1000; ms <= 4000; ms += 250) {
        checkpoints.push_back(ms);
    }
    boot.run(checkpoints, [&](std::uint64_t ms) {
        std::uint64_t clock_ms = (std::uint64_t(g_ulTime) - kAppClockStart) * 1000 + g_ulTimeCount;
        samples.push_back({ms, clock_ms, ((g_ulFlags >> FLAG_CLOCK) & 1) != 0});
        EXPECT_LT(g_ulTimeCount, 1000u);
        EXPECT_EQ(g_ulTimeCount % 10, 0u);
    });
    ASSERT_EQ(samples.size(), checkpoints.size());
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // 250 ms of panel time is exactly 25 ticks.
        EXPECT_EQ(samples[i].clock_ms - samples[i - 1].clock_ms, 250u) << samples[i].ms;
    }
    for (const Sample& s : samples) {
        EXPECT_EQ(s.second_bit, (s.clock_ms / 1000) % 2 == 1) << s.ms;
    }
    // The tick started after the clock set-up: the application clock lags
    // panel time by that start-up, which is well under a second.
    EXPECT_LT(samples[0].ms - samples[0].clock_ms, 200u);
}

TEST(Startup, FirstLogLineCarriesTheStartTime)
{
    Boot boot;
    boot.run({6000}, [](std::uint64_t) {});
    ASSERT_GE(boot.serial.size(), 2u);
    std::string line = boot.serial.substr(0, boot.serial.find('\n') + 1);
    // The clock runs from the start of the tick; the display's set-up and
    // the splash take a little under five seconds of it.
    EXPECT_EQ(line.substr(0, 20), "Tue Feb 26 14:00:04.");
    EXPECT_EQ(line.substr(22), " UT 2008 => Application started\r\n");
}
