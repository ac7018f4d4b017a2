/*
 * Checks how the simulated CPU ties virtual time to a wall clock, in busy code and in idle waits.
 * The stepped clock advances by exactly what the simulator sleeps, so the tests take no real time
 * and can compare slept time with virtual time. The fixture installs that clock and a host poll
 * that counts its calls and runs an optional hook, through which tests raise interrupts as a host
 * would.
 */
#include <chrono>

#include "tests/sim/core/cpu_fixture.h"

namespace cpu_test {
namespace {

using namespace std::chrono_literals;
using sim::from_ms;
using sim::Picos;

// A wall clock that moves only when the simulator sleeps (or a test says).
class SteppedWall final : public sim::WallClock {
public:
    std::chrono::nanoseconds t{1'000'000'000};
    std::chrono::nanoseconds slept{0};
    std::chrono::nanoseconds longest{0};
    int sleeps = 0;
    std::chrono::nanoseconds now() override { return t; }
    void sleep_for(std::chrono::nanoseconds d) override
    {
        t += d;
        slept += d;
        longest = std::max(longest, d);
        ++sleeps;
    }
};

class Pacing : public CpuFixture {
public:
    SteppedWall wall;
    int polls = 0;
    std::function<void()> on_poll;

    Pacing()
    {
        cpu.set_wall_clock(&wall);
        cpu.set_host_poll(from_ms(10), [this] {
            ++polls;
            if (on_poll) {
                on_poll();
            }
        });
    }

    void busy_until(Picos t)
    {
        // Only the accesses move time here, so the loop can end slightly past t.
        while (scheduler.now() < t) {
            get(kStCurrent);
        }
    }
    void start_tick()  // 100 Hz at 50 MHz
    {
        // The counter runs from 499'999 down through 0, which is 500'000 cycles of 20 ns, or 10
        // ms.
        poke(kStReload, 499'999);
        poke(kStCtrl, kStEnable | kStTickint | kStClksource);
    }
};

// The expected time is 100 ms divided by the speed, so 4.0 gives 25 ms; speed 0 does not sleep at
// all. Forcing real time turns 0 into 1.0 but leaves the slower 0.5 as it is.
struct SpeedCase {
    const char* name;
    double speed;
    bool force_realtime;
    std::chrono::nanoseconds wall_for_100ms;  // expected, within a few ms
};

class PacingSpeed : public Pacing, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(PacingSpeed, BusyCodeSleepsSoVirtualTimeKeepsToTheWallClock)
{
    cpu.set_speed(GetParam().speed);
    cpu.set_force_realtime(GetParam().force_realtime);
    busy_until(from_ms(100));
    const auto expected = GetParam().wall_for_100ms;
    EXPECT_LE(wall.slept, expected);
    // Sleep may fall short by 3 ms at most; for the case that expects 0 ms the allowance shrinks
    // to 0 as well.
    EXPECT_GE(wall.slept, expected - std::min<std::chrono::nanoseconds>(expected, 3ms));
    EXPECT_LE(wall.longest, 1ms);  // short sleeps, with host polls between
}

INSTANTIATE_TEST_SUITE_P(Speeds, PacingSpeed,
                         ::testing::Values(SpeedCase{"real_time", 1.0, false, 100ms},
                                           SpeedCase{"four_times", 4.0, false, 25ms},
                                           SpeedCase{"half", 0.5, false, 200ms},
                                           SpeedCase{"max", 0.0, false, 0ms},
                                           SpeedCase{"max_forced_real_time", 0.0, true, 100ms},
                                           SpeedCase{"forced_keeps_slower", 0.5, true, 200ms}),
                         [](const ::testing::TestParamInfo<SpeedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Pacing, IdleSkipFollowsTheWallClockAndPollsTheHostEveryMillisecond)
{
    cpu.set_speed(1.0);
    start_tick();
    int ticks = 0;
    body = [&](unsigned) { ++ticks; };
    while (scheduler.now() < sim::kPicosPerSecond) {
        cpu.idle();
    }
    EXPECT_EQ(ticks, 100);
    EXPECT_GE(wall.slept, 998ms);
    EXPECT_LE(wall.slept, 1000ms);
    EXPECT_LE(wall.longest, 1ms);
    // The poll is set for every 10 ms, which alone would give about 100 calls; the rest come from
    // the idle skip, cut into sleeps of 1 ms or less.
    EXPECT_GE(polls, 900);
}

TEST_F(Pacing, HostInputDuringAnIdleSkipEndsItWhereTheWallClockIs)
{
    cpu.set_speed(1.0);
    start_tick();
    enable(3);
    const auto begin = wall.t;
    on_poll = [&] {
        if (wall.t - begin >= 4ms) {
            cpu.set_irq_level(3, true);
        }
    };
    body = [&](unsigned exception) {
        // The system tick shares this body, so the line is lowered only for interrupt 3.
        if (exception == 19) {
            cpu.set_irq_level(3, false);
            // Wall time stays past 4 ms from here on, so the hook would raise the line again at
            // the next poll.
            on_poll = nullptr;
        }
    };
    while (entries().empty()) {
        cpu.idle();
    }
    EXPECT_EQ(entries(), std::vector<int>{19});  // before the first tick at 10 ms
    EXPECT_GE(entry_times()[0], from_ms(4));
    EXPECT_LE(entry_times()[0], from_ms(5));
}

TEST_F(Pacing, FallingFarBehindIsForgivenNotSprintedThrough)
{
    cpu.set_speed(1.0);
    busy_until(from_ms(10));
    // Changes t but not slept, so the stall does not count in the comparison below.
    wall.t += 500ms;  // the host stalled
    const auto slept_before = wall.slept;
    busy_until(from_ms(60));
    // Had the simulator tried to catch up it would not sleep at all here.
    EXPECT_GE(wall.slept - slept_before, 45ms);
}

TEST_F(Pacing, IdleWithNothingScheduledWaitsForTheHost)
{
    cpu.set_speed(1.0);
    enable(3);
    // A period of 1000 s never comes due in this test, so the 20 polls come from the idle wait
    // itself, about 1 ms apart. That puts the interrupt near 20 ms.
    cpu.set_host_poll(from_ms(1'000'000), [&] {
        ++polls;
        if (polls == 20) {
            cpu.set_irq_level(3, true);
            cpu.set_irq_level(3, false);
        }
    });
    cpu.idle();
    EXPECT_EQ(entries(), std::vector<int>{19});
    EXPECT_EQ(polls, 20);
    EXPECT_GE(scheduler.now(), from_ms(19));
    EXPECT_LE(scheduler.now(), from_ms(21));
}

}  // namespace
}  // namespace cpu_test
