#include "tests/sim/core/cpu_fixture.h"

namespace cpu_test {
namespace {

using CpuTime = CpuFixture;
using sim::from_ms;
using sim::from_us;
using sim::Picos;

// Raises an interrupt line at a set virtual time, as a model would.
struct LineAt {
    sim::Scheduler::Timer timer;
    LineAt(CpuFixture& f, unsigned irq, Picos at)
        : timer(f.scheduler, [&f, irq] {
              f.cpu.set_irq_level(irq, true);
              f.cpu.set_irq_level(irq, false);
          })
    {
        timer.arm_at(at);
    }
};

TEST_F(CpuTime, AccessesCostThreeCyclesAtTheProcessorClock)
{
    for (int i = 0; i < 1000; ++i) {
        get(kStCurrent);
    }
    EXPECT_EQ(scheduler.now(), Picos{1000 * 3 * 20'000});  // 20 ns a cycle at 50 MHz
    EXPECT_EQ(cpu.accesses(), 1000u);
}

TEST_F(CpuTime, OddClockRatesDoNotDrift)
{
    clock.hz = 7'000'000;  // a cycle is 142857.142857... ps
    for (int i = 0; i < 1'000'000; ++i) {
        cpu.preemption_point(7);
    }
    EXPECT_EQ(scheduler.now(), sim::kPicosPerSecond);
    clock.hz = 12'000'000;
    cpu.burn_cycles(12'000'000 * 3);
    EXPECT_EQ(scheduler.now(), 4 * sim::kPicosPerSecond);
}

// The system control model keeps its rate in a word that the core reads
// instead of asking, and announces a change to the scheduler, as the model
// does; the change must be charged from the next access on.
TEST(CpuClockWord, ChangesOfThePublishedRateTakeEffectAtTheNextAccess)
{
    class PublishedClock final : public sim::ClockTree {
    public:
        std::uint64_t hz = 50'000'000;
        std::uint64_t system_hz() const override { return hz; }
        const std::uint64_t* system_hz_word() const override { return &hz; }
    };
    sim::Scheduler scheduler;
    sim::Bus bus;
    PublishedClock clock;
    sim::Cpu cpu(scheduler, bus, clock);
    sim::set_firmware_cpu(&cpu);

    cpu.preemption_point(50);
    EXPECT_EQ(scheduler.now(), Picos{1000 * 1000});  // 50 cycles of 20 ns
    clock.hz = 7'000'000;
    scheduler.request_attention();
    for (int i = 0; i < 1'000'000; ++i) {
        cpu.preemption_point(7);
    }
    EXPECT_EQ(scheduler.now(), sim::kPicosPerSecond + 1000 * 1000);
    // The system tick counts the new rate from where it stood (rates that
    // divide a second in whole picoseconds, so that nothing rounds).
    clock.hz = 10'000'000;
    scheduler.request_attention();
    cpu.bus_write(kStReload, 0xFFFFFF, 4);
    cpu.bus_write(kStCurrent, 0, 4);
    cpu.bus_write(kStCtrl, kStEnable | kStClksource, 4);
    const std::uint32_t before = cpu.bus_read(kStCurrent, 4);
    clock.hz = 25'000'000;
    scheduler.request_attention();
    cpu.preemption_point(1);  // 3 cycles of the read at 10 MHz, 1 at 25 MHz
    const std::uint32_t after = cpu.bus_read(kStCurrent, 4);
    EXPECT_EQ(before - after, 4u);
}

TEST_F(CpuTime, IdleJumpsToTheNextEventAndTakesIt)
{
    enable(3);
    LineAt line(*this, 3, from_ms(7));
    cpu.idle();
    EXPECT_EQ(scheduler.now(), from_ms(7));
    EXPECT_EQ(events, (std::vector<Event>{{19, from_ms(7)}, {-19, from_ms(7)}}));
}

TEST_F(CpuTime, IdleTakesWhatIsPendingWithoutJumping)
{
    enable(3);
    LineAt line(*this, 3, from_ms(7));
    poke(kStir, 4);
    enable(4);
    cpu.idle();
    EXPECT_EQ(entries(), std::vector<int>{20});
    EXPECT_EQ(scheduler.now(), Picos{60'000});
}

TEST_F(CpuTime, IdleNeverJumpsPastTheStopHook)
{
    enable(3);
    LineAt line(*this, 3, from_ms(7));
    std::vector<Picos> hook_calls;
    cpu.set_stop_hook(from_ms(3), [&] { hook_calls.push_back(scheduler.now()); });
    cpu.idle();
    EXPECT_EQ(hook_calls, std::vector<Picos>{from_ms(3)});
    EXPECT_TRUE(events.empty());
    cpu.idle();
    EXPECT_EQ(entry_times(), std::vector<Picos>{from_ms(7)});
    EXPECT_EQ(hook_calls.size(), 1u);
}

TEST_F(CpuTime, IdleWithNothingThatCouldEverHappenThrows)
{
    EXPECT_THROW(cpu.idle(), std::runtime_error);
    // A masked interrupt cannot end the wait either.
    enable(3);
    cpu.primask_swap(1);
    poke(kStir, 3);
    EXPECT_THROW(cpu.idle(), std::runtime_error);
}

TEST_F(CpuTime, IdleLoopOverTicksCountsEveryTick)
{
    // The splash's wait: the tick handler sets a flag, the loop idles on it.
    poke(kStReload, 499'999);
    poke(kStCtrl, kStEnable | kStTickint | kStClksource);
    int flags_seen = 0;
    bool flag = false;
    body = [&](unsigned) { flag = true; };
    while (scheduler.now() < 10 * sim::kPicosPerSecond) {
        cpu.idle();
        if (flag) {
            flag = false;
            ++flags_seen;
        }
    }
    EXPECT_EQ(flags_seen, 1000);
}

TEST_F(CpuTime, BurnCyclesLastsCyclesOverHzAndTakesInterruptsOnTheWay)
{
    enable(3);
    LineAt first(*this, 3, from_us(250));
    LineAt second(*this, 3, from_ms(2) + 1);
    cpu.burn_cycles(150'000);  // 3 ms at 50 MHz
    EXPECT_EQ(scheduler.now(), from_ms(3));
    ASSERT_EQ(entry_times().size(), 2u);
    EXPECT_EQ(entry_times()[0], from_us(250));
    // Taken at the end of the cycle in which the line rose.
    EXPECT_GE(entry_times()[1], from_ms(2) + 1);
    EXPECT_LT(entry_times()[1], from_ms(2) + 20'000 + 1);
}

TEST_F(CpuTime, BurnCyclesStopsAtTheStopHook)
{
    std::vector<Picos> hook_calls;
    cpu.set_stop_hook(from_us(2500), [&] { hook_calls.push_back(scheduler.now()); });
    cpu.burn_cycles(500'000);  // 10 ms
    EXPECT_EQ(hook_calls, std::vector<Picos>{from_us(2500)});
    EXPECT_EQ(scheduler.now(), from_ms(10));
}

TEST_F(CpuTime, StopHookFiresOnceAtTheFirstAccessAtOrAfterItsDeadline)
{
    std::vector<Picos> hook_calls;
    cpu.set_stop_hook(from_ms(1) + 1, [&] { hook_calls.push_back(scheduler.now()); });
    while (scheduler.now() < from_ms(5)) {
        get(kStCurrent);
    }
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_GE(hook_calls[0], from_ms(1) + 1);
    EXPECT_LT(hook_calls[0], from_ms(1) + 1 + 60'000);
}

TEST_F(CpuTime, StopHookRearmedForNowRunsAtTheNextAccessNotWithinItself)
{
    int calls = 0;
    std::vector<std::uint64_t> at_access;
    std::function<void()> hook = [&] {
        at_access.push_back(cpu.accesses());
        if (++calls < 3) {
            cpu.set_stop_hook(scheduler.now(), hook);
        }
    };
    cpu.set_stop_hook(0, hook);
    for (int i = 0; i < 10; ++i) {
        get(kStCurrent);
    }
    EXPECT_EQ(at_access, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST_F(CpuTime, StopHookMayEndTheRunByThrowing)
{
    struct End {};
    cpu.set_stop_hook(from_ms(2), [] { throw End{}; });
    EXPECT_THROW(cpu.burn_cycles(50'000'000), End);
    EXPECT_EQ(scheduler.now(), from_ms(2));
    // The core is still usable afterwards.
    cpu.clear_stop_hook();
    cpu.burn_cycles(50'000);
    EXPECT_EQ(scheduler.now(), from_ms(3));
}

TEST_F(CpuTime, HostPollRunsAboutEveryPeriod)
{
    int polls = 0;
    cpu.set_host_poll(from_ms(1), [&] { ++polls; });
    while (scheduler.now() < from_ms(10)) {
        get(kStCurrent);
    }
    EXPECT_GE(polls, 9);
    EXPECT_LE(polls, 10);

    // An idle wait goes from poll to poll until the host raises a line.
    enable(8);
    polls = 0;
    const Picos start = scheduler.now();
    cpu.set_host_poll(from_ms(1), [&] {
        if (++polls == 5) {
            cpu.set_irq_level(8, true);
            cpu.set_irq_level(8, false);
        }
    });
    cpu.idle();
    EXPECT_EQ(polls, 5);
    EXPECT_EQ(entry_times(), std::vector<Picos>{start + from_ms(5)});
}

TEST_F(CpuTime, HostPollCanRaiseAnInterruptTakenAtOnce)
{
    enable(8);
    cpu.set_host_poll(from_ms(2), [&] { cpu.set_irq_level(8, true); });
    body = [&](unsigned) { cpu.set_irq_level(8, false); };
    cpu.idle();
    EXPECT_EQ(events, (std::vector<Event>{{24, from_ms(2)}, {-24, from_ms(2)}}));
}


// A status bit that one event clears, as an MII transaction's busy bit; the
// model may say that only that event changes it.
class BusyFlag final : public sim::Device {
public:
    BusyFlag(sim::Scheduler& scheduler, bool holds) : m_done(scheduler, [this] { m_busy = false; }), m_holds(holds) {}
    std::string_view name() const override { return "busy flag"; }
    std::uint64_t reads = 0;
    std::uint32_t read(std::uint32_t offset, unsigned) override
    {
        ++reads;
        if (offset == 0 && m_busy && m_holds) {
            m_done.scheduler().hold_read();
        }
        return offset == 0 ? (m_busy ? 1u : 0u) : 0x5A;
    }
    void write(std::uint32_t, std::uint32_t, unsigned) override {}
    void start(Picos at)
    {
        m_busy = true;
        m_done.arm_at(at);
    }

private:
    sim::Scheduler::Timer m_done;
    bool m_busy = false;
    bool m_holds;
};

struct PollOutcome {
    Picos end;
    std::uint64_t accesses;
    std::vector<Picos> entries;
    std::uint64_t device_reads;  // the host's work, not the panel's
    bool operator==(const PollOutcome& o) const
    {
        return end == o.end && accesses == o.accesses && entries == o.entries;
    }
};

// Polls the flag until it clears, then once more, with an interrupt and a
// host poll landing in the middle. `mixed` puts another register's read in
// the loop, which is then no longer a loop of one read.
PollOutcome poll_flag(std::uint64_t hz, bool holds, bool mixed)
{
    struct Rig : CpuFixture {
        void TestBody() override {}
    } f;
    f.clock.hz = hz;
    BusyFlag flag(f.scheduler, holds);
    f.bus.map(0x40020000, 0x1000, flag);
    f.enable(3);
    LineAt line(f, 3, from_us(37) + 11);
    std::uint64_t polls = 0;
    f.cpu.set_host_poll(from_us(20), [&polls] { ++polls; });
    f.get(0x40020004);
    flag.start(from_us(100) + 7);
    while (f.get(0x40020000) & 1) {
        if (mixed) {
            f.get(0x40020004);
        }
    }
    f.get(0x40020000);
    EXPECT_EQ(polls, 5u);
    return {f.scheduler.now(), f.cpu.accesses(), f.entry_times(), flag.reads};
}

TEST(CpuHeldRead, APollLoopEndsWhenAndAsItWouldHaveReadByRead)
{
    for (std::uint64_t hz : {50'000'000ull, 7'000'000ull, 16'000'000ull}) {
        for (bool mixed : {false, true}) {
            SCOPED_TRACE(testing::Message() << hz << " Hz, mixed " << mixed);
            const PollOutcome plain = poll_flag(hz, false, mixed);
            const PollOutcome held = poll_flag(hz, true, mixed);
            EXPECT_EQ(held, plain);
            EXPECT_EQ(held.entries.size(), 1u);
            EXPECT_GT(held.end, from_us(100));
            if (mixed) {
                EXPECT_EQ(held.device_reads, plain.device_reads);
            } else {
                EXPECT_LT(held.device_reads, plain.device_reads / 10);
            }
        }
    }
}

}  // namespace
}  // namespace cpu_test
