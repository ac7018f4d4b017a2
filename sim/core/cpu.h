// The simulated Cortex-M3 core as the firmware sees it.
//
// The firmware runs natively on the host; this model supplies what the core
// would: the passage of time (a fixed cycle cost per register access), the
// priority mask, and exception entry through the firmware's own vector
// table. Its private bus holds the interrupt controller with the system
// control block (sim/core/nvic.h) and the system tick (sim/core/systick.h),
// which the core maps at their addresses. All exceptions share one
// priority, so a handler never interrupts a handler; pending ones
// tail-chain in exception-number order.
//
// The host meets the core at preemption points: the stop hook, the host
// poll and the pace check are events of the one scheduler, and what falls
// due runs at the next preemption point, never inside a model's event.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/nvic.h"
#include "sim/core/pacing.h"
#include "sim/core/scheduler.h"
#include "sim/core/systick.h"

namespace sim {

using VectorEntry = void (*)();

// An exception whose vector is one of the firmware's catch-all loops was
// taken: the panel would hang there.
struct StuckHandler : std::runtime_error {
    explicit StuckHandler(unsigned exception_number);
    unsigned exception_number;
};

class Cpu final {
public:
    static constexpr unsigned kDefaultAccessCycles = 3;
    static constexpr unsigned kExternalInterrupts = Nvic::kExternalInterrupts;

    // `clock` must be constructed already: the core takes its rate word
    // here. The core maps its private devices on `bus`.
    Cpu(Scheduler& scheduler, Bus& bus, const ClockTree& clock);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // The firmware's vector table (entry n is exception n) and the handlers
    // that only loop forever (reaching one of them is reported as stuck).
    void set_vector_table(std::span<const VectorEntry> table);
    void set_catch_all_handlers(std::vector<VectorEntry> handlers);

    // Level of external interrupt line `irq` (exception irq + 16). A high
    // level pends the interrupt; it pends again after its handler returns
    // while the level stays high.
    void set_irq_level(unsigned irq, bool level) { m_nvic.set_irq_level(irq, level); }

    // Firmware entry points (see platform/hw_access.h).
    std::uint32_t bus_read(std::uint32_t address, unsigned size);
    void bus_write(std::uint32_t address, std::uint32_t value, unsigned size);
    // A store through the bit-band alias of a register: the word is read
    // and written back with one bit changed, in one preemption point.
    void bus_bit_write(std::uint32_t address, unsigned bit, bool value);
    std::uint32_t primask_swap(std::uint32_t mask);
    void idle();
    void burn_cycles(std::uint64_t cycles);

    // Charges `cycles` of time and takes any interrupt that may run now.
    void preemption_point(unsigned cycles = kDefaultAccessCycles);

    // Host side. The stop hook is called at the first preemption point at
    // or after `at`; it may move the deadline, run control requests, or
    // throw to end the run. Idle skips never jump past it.
    void set_stop_hook(Picos at, std::function<void()> hook);
    void clear_stop_hook();

    // Pacing: 1.0 follows the wall clock, N runs N times faster, 0 never
    // sleeps. While the CPU sleeps it calls the host poll about every
    // millisecond of wall time, to serve host input while waiting.
    void set_speed(double factor);

    // Called about every `period` of virtual time (host input polling).
    void set_host_poll(Picos period, std::function<void()> poll);

    // Host work that runs firmware code (a control request that calls into
    // the application) must not land in the middle of what the firmware is
    // doing. It waits for the next idle() in thread mode, where the
    // firmware's main loop has declared that it is between tasks, runs
    // there, and the firmware carries on as if an interrupt had come. One
    // job at a time; the stop hook waits while it runs, so that the host is
    // not re-entered from inside its own request.
    void run_when_idle(std::function<void()> job);
    // Drops a job that has not started; false if there was none.
    bool cancel_idle_job();
    bool idle_job_pending() const { return static_cast<bool>(m_idle_job); }

    // A peer on the host lives in real time: while forced, virtual time
    // never runs ahead of the wall clock, whatever set_speed said.
    void set_force_realtime(bool on);
    // The wall clock that pacing sleeps against (nullptr: the host's);
    // tests step a fake one.
    void set_wall_clock(WallClock* wall);

    // The core's private devices.
    Nvic& nvic() { return m_nvic; }
    SysTick& systick() { return m_systick; }

    // Accessors for tests and the probe.
    bool primask() const { return m_nvic.primask(); }
    bool in_handler() const { return m_nvic.active() != 0; }
    std::uint32_t enabled_mask(unsigned word) const { return m_nvic.enabled_mask(word); }
    std::uint32_t pending_mask(unsigned word) const { return m_nvic.pending_mask(word); }
    std::uint64_t accesses() const { return m_accesses; }
    // Exception number of the handler running now, 0 in thread mode.
    unsigned active_exception() const { return m_nvic.active(); }

private:
    static constexpr Picos kNever = ~Picos{0};

    // Time.
    void advance_cycles(std::uint64_t cycles);
    // The access path's other branch: what falls due, the host's work and
    // the exceptions that may be taken.
    [[gnu::noinline]] void look(unsigned cycles);
    std::uint64_t clock_hz() const { return m_hz_word ? *m_hz_word : m_clock.system_hz(); }
    void refresh_rate();
    void change_rate(std::uint64_t hz);
    std::uint64_t chunk_cycles() const;
    void skip_to(Picos target);
    void settle();
    void service();
    void due(bool& flag);  // a host event fell due
    void pace();
    void paced_sleep(std::chrono::nanoseconds duration);
    void call_host_poll();
    void run_idle_job();
    void held_read(std::uint32_t address, unsigned size, std::uint32_t value, Picos until);

    // Exceptions.
    void dispatch();
    void take(unsigned exception);

    Scheduler& m_scheduler;
    Bus& m_bus;
    const ClockTree& m_clock;
    const std::uint64_t* m_hz_word;  // the clock tree's rate, where it keeps one
    Nvic m_nvic;
    SysTick m_systick;

    // Processor clock and the sub-picosecond remainder of the cycles
    // charged so far, so that odd clock rates do not drift.
    std::uint64_t m_hz = 0;
    Picos m_picos_per_cycle = 0;
    std::uint64_t m_remainder_per_cycle = 0;
    std::uint64_t m_remainder = 0;  // in units of 1/m_hz ps
    std::uint64_t m_accesses = 0;
    std::uint64_t m_exceptions_taken = 0;
    std::uint64_t m_stop_hook_calls = 0;

    // The last read a model said only an event can change.
    struct HeldRead {
        std::uint32_t address = 0;
        unsigned size = 0;
        std::uint32_t value = 0;
        std::uint64_t accesses = 0;  // m_accesses just after it
    };
    HeldRead m_held{0, 0, 0, ~std::uint64_t{0}};

    // Vector table and the firmware's endless loops.
    std::span<const VectorEntry> m_vectors;
    std::vector<VectorEntry> m_catch_all;

    // Host events. Each timer marks its event due; the next preemption
    // point serves what is due, so that a preemption point costs one test
    // when nothing is.
    bool m_service_due = false;
    bool m_stop_due = false;
    bool m_poll_due = false;
    bool m_pace_due = false;
    std::function<void()> m_stop_hook;
    Scheduler::Timer m_stop_timer;
    Picos m_poll_period = 0;
    std::function<void()> m_host_poll;
    Scheduler::Timer m_poll_timer;
    Pacer m_pacer;
    Scheduler::Timer m_pace_timer;
    bool m_in_service = false;
    bool m_in_poll = false;
    std::function<void()> m_idle_job;
    bool m_in_idle_job = false;
};

// Every firmware access runs through these, so they are inline in the
// firmware's entry points.

// Asked whenever the core looks (a published rate announces its changes),
// so the unchanged case is a load and a compare.
inline void Cpu::refresh_rate()
{
    const std::uint64_t hz = clock_hz();
    if (hz != m_hz) [[unlikely]] {
        change_rate(hz);
    }
}

inline void Cpu::advance_cycles(std::uint64_t cycles)
{
    refresh_rate();
    Picos delta = cycles * m_picos_per_cycle;
    // A clock that divides a second into whole picoseconds (the panel's
    // 50 MHz) has no remainder to carry.
    if (m_remainder_per_cycle != 0) [[unlikely]] {
        m_remainder += cycles * m_remainder_per_cycle;
        if (m_remainder >= m_hz) {
            delta += m_remainder / m_hz;
            m_remainder %= m_hz;
        }
    }
    m_scheduler.advance_to(m_scheduler.now() + delta);
}

inline void Cpu::settle()
{
    if (m_service_due) [[unlikely]] {
        service();
    }
    if (m_nvic.next_exception() != 0) {
        dispatch();
    }
}

inline void Cpu::preemption_point(unsigned cycles)
{
    ++m_accesses;
    const Picos t = m_scheduler.now() + cycles * m_picos_per_cycle;
    if (t < m_scheduler.limit()) [[likely]] {
        m_scheduler.move_before_limit(t);
        return;
    }
    look(cycles);
}

inline std::uint32_t Cpu::bus_read(std::uint32_t address, unsigned size)
{
    const std::uint32_t value = m_bus.read(address, size);
    // Taken before a handler can run and read on its own.
    if (m_scheduler.take_read_held()) [[unlikely]] {
        // The value holds until the next event; the access's own cycles
        // may reach it.
        const Picos until = m_scheduler.next_deadline().value_or(kNever);
        preemption_point();
        held_read(address, size, value, until);
        return value;
    }
    preemption_point();
    return value;
}

inline void Cpu::bus_write(std::uint32_t address, std::uint32_t value, unsigned size)
{
    m_bus.write(address, value, size);
    preemption_point();
}

// The CPU that the firmware entry points of platform/hw_access.h reach.
void set_firmware_cpu(Cpu* cpu);
Cpu* firmware_cpu();

}  // namespace sim
