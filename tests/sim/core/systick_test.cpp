#include "tests/sim/core/cpu_fixture.h"

#include "sim/core/diag.h"

namespace cpu_test {
namespace {

using SysTick = CpuFixture;
using sim::from_ms;
using sim::Picos;

// Starts the counter from a cleared count, costing no time.
void start(CpuFixture& f, std::uint32_t reload, std::uint32_t ctrl = kStEnable | kStClksource)
{
    f.poke(kStReload, reload);
    f.poke(kStCurrent, 0);
    f.poke(kStCtrl, ctrl);
}

TEST_F(SysTick, CurrentCountsDownFromReloadOncePerCycle)
{
    start(*this, 999);
    struct Step {
        std::uint64_t after_cycles;  // since enable
        std::uint32_t current;
    };
    // From a count of 0 the counter loads the reload value at the first
    // cycle, then reaches 0 every reload + 1 cycles.
    const Step steps[] = {{0, 0}, {1, 999}, {2, 998}, {999, 1}, {1000, 0}, {1001, 999}, {2000, 0}, {2500, 500}};
    std::uint64_t at = 0;
    for (const Step& step : steps) {
        cpu.preemption_point(static_cast<unsigned>(step.after_cycles - at));
        at = step.after_cycles;
        EXPECT_EQ(peek(kStCurrent), step.current) << "after " << at << " cycles";
    }
}

TEST_F(SysTick, CountflagSetsAtZeroAndClearsOnReadOrCurrentWrite)
{
    start(*this, 99);
    cpu.preemption_point(99);
    EXPECT_EQ(peek(kStCtrl) & kStCountflag, 0u);
    cpu.preemption_point(1);
    EXPECT_EQ(peek(kStCtrl), kStEnable | kStClksource | kStCountflag);
    EXPECT_EQ(peek(kStCtrl), kStEnable | kStClksource);  // the read cleared it

    cpu.preemption_point(100);
    poke(kStCurrent, 12345);  // any value clears the count and the flag
    EXPECT_EQ(peek(kStCtrl) & kStCountflag, 0u);
    EXPECT_EQ(peek(kStCurrent), 0u);
    cpu.preemption_point(1);
    EXPECT_EQ(peek(kStCurrent), 99u);
}

TEST_F(SysTick, HundredHertzAtFiftyMegahertzGivesHundredTicksASecond)
{
    start(*this, 499'999, kStEnable | kStTickint | kStClksource);
    cpu.burn_cycles(50'000'000);
    EXPECT_EQ(scheduler.now(), sim::kPicosPerSecond);
    const std::vector<Picos> times = entry_times();
    ASSERT_EQ(times.size(), 100u);
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(times[i], from_ms(10 * (i + 1))) << "tick " << i;
    }
    EXPECT_EQ(entries().front(), 15);
}

TEST_F(SysTick, ClearingTickintStopsInterruptsButNotTheCount)
{
    start(*this, 49'999, kStEnable | kStTickint | kStClksource);
    cpu.burn_cycles(100'000);
    EXPECT_EQ(entries().size(), 2u);
    poke(kStCtrl, kStEnable | kStClksource);
    cpu.burn_cycles(100'000);
    EXPECT_EQ(entries().size(), 2u);
    EXPECT_NE(peek(kStCtrl) & kStCountflag, 0u);
}

TEST_F(SysTick, ReloadOfZeroStopsTheCounterAtZero)
{
    start(*this, 99, kStEnable | kStTickint | kStClksource);
    cpu.preemption_point(150);  // count 50, one tick taken
    ASSERT_EQ(peek(kStCurrent), 50u);
    poke(kStReload, 0);
    cpu.preemption_point(50);
    EXPECT_EQ(entries().size(), 2u);  // the step from 1 to 0 still counts
    cpu.burn_cycles(1'000'000);
    EXPECT_EQ(entries().size(), 2u);
    EXPECT_EQ(peek(kStCurrent), 0u);

    poke(kStReload, 9);  // counting resumes with the next cycle
    cpu.preemption_point(1);
    EXPECT_EQ(peek(kStCurrent), 9u);
    cpu.preemption_point(9);
    EXPECT_EQ(entries().size(), 3u);
}

TEST_F(SysTick, NewReloadTakesEffectAtTheNextWrap)
{
    start(*this, 999);
    cpu.preemption_point(501);  // count 499
    poke(kStReload, 99);
    EXPECT_EQ(peek(kStCurrent), 499u);
    cpu.preemption_point(499);
    EXPECT_EQ(peek(kStCurrent), 0u);
    cpu.preemption_point(1);
    EXPECT_EQ(peek(kStCurrent), 99u);
    cpu.preemption_point(100);
    EXPECT_EQ(peek(kStCurrent), 99u);
}

TEST_F(SysTick, DisabledCounterHoldsItsCount)
{
    start(*this, 999);
    cpu.preemption_point(301);  // count 699
    poke(kStCtrl, kStClksource);
    cpu.burn_cycles(5000);
    EXPECT_EQ(peek(kStCurrent), 699u);
    poke(kStCtrl, kStEnable | kStClksource);
    cpu.preemption_point(1);
    EXPECT_EQ(peek(kStCurrent), 698u);
}

TEST_F(SysTick, ClockChangeRetimesFromThePresentCount)
{
    start(*this, 49'999, kStEnable | kStTickint | kStClksource);  // 1 ms at 50 MHz
    cpu.burn_cycles(25'000);                                      // half way
    clock.hz = 25'000'000;
    cpu.burn_cycles(25'000 + 50'000);
    // The remaining 25,000 counts take 1 ms at the new rate, then 2 ms each.
    EXPECT_EQ(entry_times(), (std::vector<Picos>{from_ms(1) + sim::from_us(500), from_ms(3) + sim::from_us(500)}));
}

TEST_F(SysTick, ExternalReferenceClockIsUnmodelledOnlyWhenCounting)
{
    EXPECT_NO_THROW(poke(kStCtrl, kStTickint));
    EXPECT_THROW(poke(kStCtrl, kStEnable | kStTickint), sim::Unmodelled);
    EXPECT_EQ(peek(kStCtrl), kStTickint);
}

TEST_F(SysTick, FirmwareStyleSetupTicksAtThePeriod)
{
    // SysTickPeriodSet(500000), SysTickEnable, SysTickIntEnable, as the
    // firmware does them: read-modify-write, each access costing time.
    set(kStReload, 500'000 - 1);
    set(kStCtrl, get(kStCtrl) | kStEnable | kStClksource);
    set(kStCtrl, get(kStCtrl) | kStTickint);
    const Picos enabled_at = scheduler.now();
    while (scheduler.now() < from_ms(35)) {
        get(kStCurrent);
    }
    ASSERT_EQ(entry_times().size(), 3u);
    // Taken at the first access at or after each wrap.
    for (unsigned i = 0; i < 3; ++i) {
        const Picos wrap = enabled_at - 60'000 * 3 + from_ms(10) * (i + 1);
        EXPECT_GE(entry_times()[i], wrap);
        EXPECT_LT(entry_times()[i], wrap + 60'000);
    }
}

}  // namespace
}  // namespace cpu_test
