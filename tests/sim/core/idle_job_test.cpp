// Host work that runs firmware code waits for the firmware to declare
// itself idle in thread mode, and the host is not re-entered while it runs.
#include "tests/sim/core/cpu_fixture.h"

namespace cpu_test {
namespace {

using IdleJob = CpuFixture;
using sim::from_ms;
using sim::Picos;

// An interrupt at a set time, which ends an idle wait.
struct WakeAt {
    sim::Scheduler::Timer timer;
    WakeAt(CpuFixture& f, Picos at)
        : timer(f.scheduler, [&f] {
              f.cpu.set_irq_level(3, true);
              f.cpu.set_irq_level(3, false);
          })
    {
        f.enable(3);
        timer.arm_at(at);
    }
};

TEST_F(IdleJob, WaitsThroughAccessesAndRunsAtTheNextIdleWhichThenReturns)
{
    WakeAt far(*this, from_ms(50));
    std::vector<std::uint64_t> ran_at;
    cpu.run_when_idle([&] { ran_at.push_back(cpu.accesses()); });
    for (int i = 0; i < 100; ++i) {
        get(kStCurrent);
    }
    EXPECT_TRUE(ran_at.empty());
    EXPECT_TRUE(cpu.idle_job_pending());
    cpu.idle();
    EXPECT_EQ(ran_at, std::vector<std::uint64_t>{100});
    EXPECT_FALSE(cpu.idle_job_pending());
    // The caller looks at its memory again at once: no jump to the event.
    EXPECT_LT(scheduler.now(), from_ms(1));
    cpu.idle();
    EXPECT_EQ(scheduler.now(), from_ms(50));
}

TEST_F(IdleJob, AHandlerThatIdlesDoesNotRunIt)
{
    enable(4);
    int runs = 0;
    cpu.run_when_idle([&] { ++runs; });
    body = [&](unsigned) {
        // Nothing can end this wait but the host: the stop hook.
        cpu.set_stop_hook(scheduler.now() + from_ms(1), [] {});
        cpu.idle();
        EXPECT_EQ(runs, 0) << "ran inside the handler";
    };
    set(kStir, 4);
    EXPECT_EQ(entries(), std::vector<int>{20});
    EXPECT_EQ(runs, 0);
    body = nullptr;
    cpu.idle();
    EXPECT_EQ(runs, 1);
}

TEST_F(IdleJob, StopHookDueDuringTheJobWaitsForItsEnd)
{
    std::vector<std::uint64_t> hook_at;
    std::uint64_t job_end = 0;
    cpu.run_when_idle([&] {
        cpu.set_stop_hook(scheduler.now(), [&] { hook_at.push_back(cpu.accesses()); });
        for (int i = 0; i < 20; ++i) {
            get(kStCurrent);  // the firmware's own accesses
        }
        job_end = cpu.accesses();
    });
    cpu.idle();
    EXPECT_EQ(hook_at, std::vector<std::uint64_t>{job_end + 1});
}

TEST_F(IdleJob, OneAtATimeAndCancelledBeforeItStarts)
{
    int runs = 0;
    cpu.run_when_idle([&] { ++runs; });
    EXPECT_THROW(cpu.run_when_idle([] {}), std::logic_error);
    EXPECT_TRUE(cpu.cancel_idle_job());
    EXPECT_FALSE(cpu.cancel_idle_job());
    WakeAt wake(*this, from_ms(1));
    cpu.idle();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(entry_times(), std::vector<Picos>{from_ms(1)});
}

}  // namespace
}  // namespace cpu_test
