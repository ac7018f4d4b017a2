// General-purpose timer model: time-out cadence, prescaler, interrupt lines,
// the ADC trigger and the PWM waveform, in the configurations the touch
// screen and the sound use, through registers and a stepped clock.
#include "sim/mcu/gptimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/clock_tree.h"
#include "sim/core/diag.h"
#include "sim/core/scheduler.h"

namespace sim {
namespace {

using Half = GpTimer::Half;

// Checks a timer model by writing its registers, advancing a scheduler to exact picosecond
// instants and comparing what the hooks recorded. The fixture's constructor connects both
// interrupt lines, the ADC trigger and the PWM report to vectors and counters, which tests read
// back beside the registers. A typical test calls configure(), which leaves both halves stopped,
// then writes loads and masks, sets the enable bits and runs to just before and exactly at the
// expected time-out. The frequency can be changed, but the timer must then be told through
// clock_changed().
struct FixedClock : ClockTree {
    std::uint64_t hz = 50'000'000;
    std::uint64_t system_hz() const override { return hz; }
};

class TimerTest : public ::testing::Test {
protected:
    TimerTest()
    {
        // Edges are stamped with virtual time, so a test can demand the exact instant of a change
        // and not just its order.
        timer.set_irq_line(Half::A, [this](bool level) { edges[0].push_back({scheduler.now(), level}); });
        timer.set_irq_line(Half::B, [this](bool level) { edges[1].push_back({scheduler.now(), level}); });
        timer.set_adc_trigger([this](Half half) { ++triggers[static_cast<unsigned>(half)]; });
        timer.set_pwm_hook([this](Half half, const GpTimer::PwmState& state) {
            // Half B's reports are dropped, so the report counts in the PWM test concern half A
            // alone.
            if (half == Half::A) {
                pwm_reports.push_back(state);
            }
        });
    }

    std::uint32_t rd(std::uint32_t offset) { return timer.read(offset, 4); }
    void wr(std::uint32_t offset, std::uint32_t value) { timer.write(offset, value, 4); }
    void set(std::uint32_t offset, std::uint32_t bits) { wr(offset, rd(offset) | bits); }

    // The driver's TimerConfigure.
    void configure(std::uint32_t config)
    {
        // Clears both enables first, so that the modes change while the halves stand still. The
        // configuration word is then split: 0x0400220A gives 4 for kCfg, 0x20A for half A and
        // 0x222 for half B.
        wr(GpTimer::kCtl, rd(GpTimer::kCtl) & ~0x101u);
        wr(GpTimer::kCfg, config >> 24);
        wr(GpTimer::kTamr, (config & 0xFF) | 0x200);
        wr(GpTimer::kTbmr, ((config >> 8) & 0xFF) | 0x200);
    }

    void run_to(Picos t) { scheduler.advance_to(t); }
    // Uses the frequency at the moment of the call, so a value worked out after a clock change is
    // in new cycles.
    Picos cycles(std::uint64_t n) const { return cycles_to_picos(n, clock.hz); }

    struct Edge {
        Picos at;
        bool level;
        bool operator==(const Edge&) const = default;
    };

    Scheduler scheduler;
    FixedClock clock;
    // Keeps its place after the scheduler and the clock, because members are built in declaration
    // order and this one is given both.
    GpTimer timer{"timer0", scheduler, clock};
    std::vector<Edge> edges[2];
    unsigned triggers[2] = {0, 0};
    std::vector<GpTimer::PwmState> pwm_reports;
};

TEST_F(TimerTest, PeriodicTimeoutsRaiseTheLineUntilCleared)
{
    configure(0x04002222);
    // A count runs from the load down to 0 inclusive, so a period is load + 1 cycles: 50,000
    // cycles of 20 ns.
    wr(GpTimer::kTailr, 49'999);  // 1 ms at 50 MHz
    wr(GpTimer::kImr, GpTimer::kIntTimeoutA);
    set(GpTimer::kCtl, GpTimer::kCtlEnable);

    run_to(from_us(500));
    // Half a period is 25,000 cycles, so 24,999 is left.
    EXPECT_EQ(rd(GpTimer::kTar), 49'999u - 25'000u);
    // One picosecond before the time-out, the finest step there is; nothing may have happened yet.
    run_to(from_ms(1) - 1);
    EXPECT_EQ(rd(GpTimer::kRis), 0u);
    EXPECT_TRUE(edges[0].empty());

    for (unsigned k = 1; k <= 10; ++k) {
        run_to(from_ms(k));
        EXPECT_EQ(rd(GpTimer::kRis), GpTimer::kIntTimeoutA) << k;
        EXPECT_EQ(rd(GpTimer::kMis), GpTimer::kIntTimeoutA) << k;
        wr(GpTimer::kIcr, GpTimer::kIntTimeoutA);
        EXPECT_EQ(rd(GpTimer::kRis), 0u);
    }
    // Ten rises and ten falls. Virtual time stands still during the register writes, so each fall
    // carries the same instant as its rise.
    ASSERT_EQ(edges[0].size(), 20u);
    for (unsigned k = 0; k < 10; ++k) {
        EXPECT_EQ(edges[0][2 * k], (Edge{from_ms(k + 1), true}));
        EXPECT_EQ(edges[0][2 * k + 1], (Edge{from_ms(k + 1), false}));
    }
    EXPECT_TRUE(edges[1].empty());
}

TEST_F(TimerTest, MaskDecidesTheLineAndEachHalfHasItsOwn)
{
    configure(0x04002222);
    wr(GpTimer::kTailr, 999);
    wr(GpTimer::kTbilr, 999);
    set(GpTimer::kCtl, 0x101);
    run_to(cycles(1000));
    // Both raw flags are set although the mask is zero; masking affects only kMis and the lines.
    EXPECT_EQ(rd(GpTimer::kRis), 0x101u);
    EXPECT_EQ(rd(GpTimer::kMis), 0u);
    EXPECT_FALSE(timer.irq_level(Half::A));

    // Enabling the interrupt with its flag already set raises the line at once, without waiting
    // for another time-out.
    wr(GpTimer::kImr, GpTimer::kIntTimeoutB);
    EXPECT_TRUE(timer.irq_level(Half::B));
    EXPECT_FALSE(timer.irq_level(Half::A));
    EXPECT_EQ(rd(GpTimer::kMis), 0x100u);
    wr(GpTimer::kIcr, GpTimer::kIntTimeoutA);  // A's flag does not hold B's line
    EXPECT_TRUE(timer.irq_level(Half::B));
    wr(GpTimer::kIcr, GpTimer::kIntTimeoutB);
    EXPECT_FALSE(timer.irq_level(Half::B));
    // One rise at the mask write and one fall at the clear. Half A was never unmasked, so its line
    // did not move.
    EXPECT_EQ(edges[1].size(), 2u);
    EXPECT_TRUE(edges[0].empty());
}

TEST_F(TimerTest, PrescalerStretchesEachCount)
{
    struct Case {
        std::uint32_t prescale;
        std::uint32_t load;
    };
    // From one cycle per time-out (0, 0) up to the largest prescale used here: (255, 9) gives 10 *
    // 256 = 2560 cycles, or 51.2 us.
    const Case cases[] = {{0, 999}, {1, 999}, {3, 62'499}, {255, 9}, {0, 0}};
    for (const Case& c : cases) {
        // A scheduler of its own puts each case at time zero, so the expected instants are plain
        // multiples of the period.
        Scheduler local;
        GpTimer t("timer2", local, clock);
        unsigned rises = 0;
        std::vector<Picos> at;
        t.set_irq_line(Half::B, [&](bool level) {
            if (level) {
                at.push_back(local.now());
                // Clearing the flag inside the callback lets the line fall, so that the next
                // time-out makes a new rise. The fall calls this callback again from within, and
                // the level test ignores it.
                t.write(GpTimer::kIcr, GpTimer::kIntTimeoutB, 4);
                ++rises;
            }
        });
        t.write(GpTimer::kCfg, 4, 4);
        t.write(GpTimer::kTbmr, 0x222, 4);
        t.write(GpTimer::kTbpr, c.prescale, 4);
        t.write(GpTimer::kTbilr, c.load, 4);
        t.write(GpTimer::kImr, GpTimer::kIntTimeoutB, 4);
        // Half B's control bits sit 8 above those of half A.
        t.write(GpTimer::kCtl, GpTimer::kCtlEnable << 8, 4);
        // The ull suffixes make the product 64 bits wide. For (3, 62,499) it is 62,500 * 4 =
        // 250,000 cycles, or 5 ms.
        const std::uint64_t period = (c.load + 1ull) * (c.prescale + 1ull);
        local.advance_to(cycles(3 * period));
        ASSERT_EQ(rises, 3u) << c.prescale << "/" << c.load;
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_EQ(at[k], cycles((k + 1) * period)) << c.prescale << "/" << c.load;
        }
    }
}

TEST_F(TimerTest, SoundStepTimerTicksEvery5ms)
{
    // Timer 2 half B as the sound driver sets it: prescale 3, load clock/800 - 1.
    unsigned steps = 0;
    timer.set_irq_line(Half::B, [&](bool level) {
        if (level) {
            ++steps;
            wr(GpTimer::kIcr, GpTimer::kIntTimeoutB);
        }
    });
    configure(0x0400220A);
    wr(GpTimer::kTbpr, 3);
    EXPECT_EQ(rd(GpTimer::kTbpr), 3u);
    // The load is 62,499; with each count lasting 4 cycles the period is 250,000 cycles, so one
    // second holds 200 steps.
    wr(GpTimer::kTbilr, 50'000'000 / 800 - 1);
    set(GpTimer::kCtl, GpTimer::kCtlEnable << 8);
    set(GpTimer::kImr, GpTimer::kIntTimeoutB);
    run_to(from_ms(5) - 1);
    EXPECT_EQ(steps, 0u);
    run_to(from_ms(5));
    EXPECT_EQ(steps, 1u);
    run_to(from_ms(1000));
    EXPECT_EQ(steps, 200u);
    EXPECT_FALSE(timer.irq_level(Half::A));
}

TEST_F(TimerTest, TouchConfigurationTriggersTheAdcEveryMillisecondFromEachHalf)
{
    configure(0x04002222);
    // The load is 49,999, giving a period of 1 ms. The trigger outputs are switched on before the
    // halves start, so the first time-out counts too.
    wr(GpTimer::kTailr, 50'000'000 / 1000 - 1);
    wr(GpTimer::kTbilr, 50'000'000 / 1000 - 1);
    set(GpTimer::kCtl, 0x2020);  // trigger outputs of both halves
    set(GpTimer::kCtl, 0x0101);  // both running
    run_to(from_ms(1000) - 1);
    EXPECT_EQ(triggers[0], 999u);
    EXPECT_EQ(triggers[1], 999u);
    run_to(from_ms(1000));
    // No flag is cleared during the whole second, yet each time-out triggers: the trigger depends
    // neither on the mask nor on an acknowledged flag.
    EXPECT_EQ(triggers[0], 1000u);
    EXPECT_EQ(triggers[1], 1000u);
    // No interrupt is enabled: the lines never moved.
    EXPECT_TRUE(edges[0].empty());
    EXPECT_TRUE(edges[1].empty());

    // Takes the trigger output from half B and leaves it running; half A adds 100 more in the next
    // 100 ms.
    wr(GpTimer::kCtl, rd(GpTimer::kCtl) & ~0x2000u);
    run_to(from_ms(1100));
    EXPECT_EQ(triggers[0], 1100u);
    EXPECT_EQ(triggers[1], 1000u);
}

// Two halves that count alike share one event; each keeps its own
// cadence when the other changes, stops or starts again.
TEST_F(TimerTest, HalvesCountingAlikeKeepTheirOwnTimeoutsWhenTheyPart)
{
    std::vector<std::pair<Half, Picos>> seen;
    timer.set_adc_trigger([&](Half half) { seen.emplace_back(half, scheduler.now()); });
    configure(0x04002222);
    wr(GpTimer::kTailr, 49'999);  // 1 ms
    wr(GpTimer::kTbilr, 49'999);
    set(GpTimer::kCtl, 0x2020);
    set(GpTimer::kCtl, 0x0101);
    run_to(from_ms(2));
    const std::vector<std::pair<Half, Picos>> together = {
        {Half::A, from_ms(1)}, {Half::B, from_ms(1)}, {Half::A, from_ms(2)}, {Half::B, from_ms(2)}};
    EXPECT_EQ(seen, together);
    EXPECT_EQ(scheduler.next_deadline(), from_ms(3)) << "one deadline for both";

    // A takes a 0.5 ms period from 2.5 ms on; B goes on every millisecond,
    // and at a shared instant the half armed first times out first.
    seen.clear();
    run_to(from_us(2500));
    // The write restarts half A at 2.5 ms, so it times out at 3 ms, 3.5 ms and so on. B's time-out
    // for 3 ms was armed at 2 ms, before A's, so B comes first; at 4 ms it was armed at 3 ms
    // against A's 3.5 ms.
    wr(GpTimer::kTailr, 24'999);
    run_to(from_ms(5));
    const std::vector<std::pair<Half, Picos>> parted = {
        {Half::B, from_ms(3)},    {Half::A, from_ms(3)}, {Half::A, from_us(3500)}, {Half::B, from_ms(4)},
        {Half::A, from_ms(4)},    {Half::A, from_us(4500)}, {Half::B, from_ms(5)}, {Half::A, from_ms(5)}};
    EXPECT_EQ(seen, parted);

    // A stopped: B alone; A back with B's period: together again.
    seen.clear();
    wr(GpTimer::kCtl, rd(GpTimer::kCtl) & ~GpTimer::kCtlEnable);
    run_to(from_ms(6));
    // Loaded while stopped, so that the enable below starts a full period at 6 ms.
    wr(GpTimer::kTailr, 49'999);
    set(GpTimer::kCtl, GpTimer::kCtlEnable);
    // The value is unchanged, but the write still restarts B's count. Both halves now run from 6
    // ms, and A is served first at 7 ms.
    wr(GpTimer::kTbilr, 49'999);  // B restarts from the same instant
    run_to(from_ms(7));
    const std::vector<std::pair<Half, Picos>> again = {
        {Half::B, from_ms(6)}, {Half::A, from_ms(7)}, {Half::B, from_ms(7)}};
    EXPECT_EQ(seen, again);
    EXPECT_EQ(scheduler.next_deadline(), from_ms(8));
}

TEST_F(TimerTest, SoundPwmIsDescribedByItsParametersWithoutEvents)
{
    configure(0x0400220A);
    set(GpTimer::kCtl, GpTimer::kCtlPwmInvert);       // TimerControlLevel(A, true)
    // The match, 2600, is greater than the 40 kHz load of 1249, so the count can never pass
    // through it.
    wr(GpTimer::kTamatchr, 26 * 100);                 // volume 100 %
    wr(GpTimer::kTailr, 50'000'000 / 40'000 - 1);     // inaudible 40 kHz
    set(GpTimer::kCtl, GpTimer::kCtlEnable);
    // A PWM half is described by its state alone; a pending deadline here would mean an event for
    // each period of the tone.
    EXPECT_FALSE(scheduler.next_deadline().has_value());

    GpTimer::PwmState state = timer.pwm_state(Half::A);
    EXPECT_TRUE(state.enabled);
    EXPECT_TRUE(state.inverted);
    EXPECT_EQ(state.period_cycles, 1250u);
    EXPECT_EQ(state.match, 2600u);
    EXPECT_EQ(state.high_cycles, 0u);  // match beyond the period: held low
    EXPECT_EQ(state.clock_hz, 50'000'000u);
    ASSERT_FALSE(pwm_reports.empty());
    EXPECT_EQ(pwm_reports.back(), state);

    // A 1 kHz note: period 50000 clocks, high for the match width.
    const std::size_t before = pwm_reports.size();
    wr(GpTimer::kTailr, 50'000'000 / 1000 - 1);
    ASSERT_EQ(pwm_reports.size(), before + 1);
    EXPECT_EQ(pwm_reports.back().period_cycles, 50'000u);
    // Inverted, the pin is high for the counts from 2600 down to 0, which is 2601 cycles of the
    // 50,000.
    EXPECT_EQ(pwm_reports.back().high_cycles, 2601u);
    EXPECT_EQ(50'000'000 / pwm_reports.back().period_cycles, 1000u);
    wr(GpTimer::kTailr, 50'000'000 / 1000 - 1);  // unchanged: no report
    EXPECT_EQ(pwm_reports.size(), before + 1);

    // Without inversion the pin is high from the reload down to the match.
    wr(GpTimer::kCtl, rd(GpTimer::kCtl) & ~GpTimer::kCtlPwmInvert);
    // The remaining part of the period, 47,399 cycles.
    EXPECT_EQ(pwm_reports.back().high_cycles, 50'000u - 2601u);

    // An hour of tone schedules nothing; the counter still moves.
    run_to(from_ms(3'600'000) + cycles(100));
    // An hour is a whole number of 1 ms periods, so only the extra 100 cycles show. The count is
    // worked out from elapsed time when it is read.
    EXPECT_EQ(rd(GpTimer::kTar), 49'999u - 100u);
    EXPECT_EQ(rd(GpTimer::kRis), 0u);

    wr(GpTimer::kCtl, rd(GpTimer::kCtl) & ~GpTimer::kCtlEnable);  // SoundMute
    EXPECT_FALSE(pwm_reports.back().enabled);
    EXPECT_FALSE(timer.pwm_state(Half::B).enabled);
}

TEST_F(TimerTest, OneShotStopsAndClearsItsEnable)
{
    configure(0x04000001);
    wr(GpTimer::kTailr, 999);
    wr(GpTimer::kImr, GpTimer::kIntTimeoutA);
    set(GpTimer::kCtl, GpTimer::kCtlEnable);
    run_to(cycles(1000));
    EXPECT_TRUE(timer.irq_level(Half::A));
    // The model clears the enable itself at the time-out, so the second run below needs it set
    // again.
    EXPECT_EQ(rd(GpTimer::kCtl) & GpTimer::kCtlEnable, 0u);
    wr(GpTimer::kIcr, GpTimer::kIntTimeoutA);
    run_to(cycles(10'000));
    EXPECT_FALSE(timer.irq_level(Half::A));
    // After the time-out the counter shows the load again and stays there while stopped.
    EXPECT_EQ(rd(GpTimer::kTar), 999u);

    set(GpTimer::kCtl, GpTimer::kCtlEnable);
    run_to(cycles(11'000));
    EXPECT_TRUE(timer.irq_level(Half::A));
}

TEST_F(TimerTest, DisableFreezesTheCountAndLoadRestartsIt)
{
    configure(0x04002222);
    wr(GpTimer::kTailr, 49'999);
    wr(GpTimer::kImr, GpTimer::kIntTimeoutA);
    set(GpTimer::kCtl, GpTimer::kCtlEnable);
    run_to(cycles(12'500));
    wr(GpTimer::kCtl, 0);
    // 12,500 of the 50,000 cycles have gone by.
    EXPECT_EQ(rd(GpTimer::kTar), 37'499u);
    run_to(from_ms(5));
    EXPECT_EQ(rd(GpTimer::kTar), 37'499u);
    EXPECT_FALSE(timer.irq_level(Half::A));

    // Resumes from the frozen count.
    set(GpTimer::kCtl, GpTimer::kCtlEnable);
    // Reaching 0 from 37,499 and timing out takes 37,500 cycles, counted from the new enable; the
    // stopped time adds nothing.
    run_to(from_ms(5) + cycles(37'500) - 1);
    EXPECT_FALSE(timer.irq_level(Half::A));
    run_to(from_ms(5) + cycles(37'500));
    EXPECT_TRUE(timer.irq_level(Half::A));
    wr(GpTimer::kIcr, 1);

    // A new load takes effect at once, mid-period.
    const Picos t = from_ms(5) + cycles(37'500 + 10'000);
    run_to(t);
    wr(GpTimer::kTailr, 999);
    // The 39,999 left of the old period is discarded, and the time-out moves to 1000 cycles from
    // this write.
    EXPECT_EQ(rd(GpTimer::kTar), 999u);
    run_to(t + cycles(1000));
    EXPECT_TRUE(timer.irq_level(Half::A));
}

TEST_F(TimerTest, ClockChangeKeepsTheCountAndChangesTheRate)
{
    configure(0x04002222);
    wr(GpTimer::kTailr, 49'999);
    wr(GpTimer::kImr, GpTimer::kIntTimeoutA);
    set(GpTimer::kCtl, GpTimer::kCtlEnable);
    run_to(from_us(500));  // half way
    clock.hz = 25'000'000;
    // Called at the very instant of the change, so the cycles before it count at the old rate. The
    // 25,000 still to go last 40 ns each at 25 MHz, which makes 1 ms instead of 0.5 ms.
    timer.clock_changed();
    run_to(from_us(500) + from_ms(1) - 1);
    EXPECT_FALSE(timer.irq_level(Half::A));
    run_to(from_us(500) + from_ms(1));
    EXPECT_TRUE(timer.irq_level(Half::A));
}

TEST_F(TimerTest, UnmodelledModesAreReported)
{
    // The 32-bit configuration (reset state), capture, and a PWM ADC trigger.
    EXPECT_THROW(wr(GpTimer::kCtl, GpTimer::kCtlEnable), Unmodelled);

    // Fresh timers keep each unsupported setting apart from the others. The mode writes stand
    // outside the expectation: they must be accepted, and the exception comes only with the
    // enable.
    GpTimer capture("timer0", scheduler, clock);
    capture.write(GpTimer::kCfg, 4, 4);
    capture.write(GpTimer::kTamr, 0x7, 4);
    EXPECT_THROW(capture.write(GpTimer::kCtl, 1, 4), Unmodelled);

    GpTimer pwm("timer2", scheduler, clock);
    pwm.write(GpTimer::kCfg, 4, 4);
    pwm.write(GpTimer::kTamr, 0x20A, 4);
    // Half A's enable together with its ADC trigger output, 0x20.
    EXPECT_THROW(pwm.write(GpTimer::kCtl, 0x21, 4), Unmodelled);
}

TEST_F(TimerTest, ThirtyTwoBitConfigurationShowsTheHalvesAsOneRegister)
{
    EXPECT_EQ(rd(GpTimer::kTailr), 0xFFFFFFFFu);
    EXPECT_EQ(rd(GpTimer::kTar), 0xFFFFFFFFu);
    wr(GpTimer::kTailr, 0x12345678);
    // The 32-bit write spread over both halves, with the upper 16 bits going to B. Once the halves
    // are split, A's register shows only its own 0x5678.
    EXPECT_EQ(rd(GpTimer::kTbilr), 0x1234u);
    wr(GpTimer::kCfg, 4);
    EXPECT_EQ(rd(GpTimer::kTailr), 0x5678u);
}

}  // namespace
}  // namespace sim
