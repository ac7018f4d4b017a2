// The simulated Cortex-M3 core as the firmware sees it.
//
// The firmware runs natively on the host; this model supplies what the core
// would: the passage of time (a fixed cycle cost per register access), the
// priority mask, the interrupt controller (set/clear enable and pending,
// active, the software trigger register), the system tick timer, the system
// handler control register, and interrupt dispatch through the firmware's
// own vector table. All exceptions share one priority, so a handler never
// interrupts a handler; pending ones tail-chain in exception-number order.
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
#include "sim/core/pacing.h"
#include "sim/core/scheduler.h"

namespace sim {

using VectorEntry = void (*)();

// An exception whose vector is one of the firmware's catch-all loops was
// taken: the panel would hang there.
struct StuckHandler : std::runtime_error {
    explicit StuckHandler(unsigned exception_number);
    unsigned exception_number;
};

class Cpu final : public Device {
public:
    static constexpr std::uint32_t kScsBase = 0xE000E000;
    static constexpr std::uint32_t kScsSize = 0x1000;
    static constexpr unsigned kDefaultAccessCycles = 3;
    static constexpr unsigned kExternalInterrupts = 64;

    // `clock` must be constructed already: the core takes its rate word here.
    Cpu(Scheduler& scheduler, Bus& bus, const ClockTree& clock);
    ~Cpu() override;

    // The firmware's vector table (entry n is exception n) and the handlers
    // that only loop forever (reaching one of them is reported as stuck).
    void set_vector_table(std::span<const VectorEntry> table);
    void set_catch_all_handlers(std::vector<VectorEntry> handlers);

    // Level of external interrupt line `irq` (exception irq + 16). A high
    // level pends the interrupt; it pends again after its handler returns
    // while the level stays high.
    void set_irq_level(unsigned irq, bool level);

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

    // Accessors for tests and the probe.
    bool primask() const;
    bool in_handler() const;
    std::uint32_t enabled_mask(unsigned word) const;
    std::uint32_t pending_mask(unsigned word) const;
    std::uint64_t accesses() const;
    // Exception number of the handler running now, 0 in thread mode.
    unsigned active_exception() const;

    // Device: the system control space.
    std::string_view name() const override { return "scs"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;

private:
    static constexpr Picos kNever = ~Picos{0};

    // Time.
    void advance_cycles(std::uint64_t cycles);
    std::uint64_t clock_hz() const { return m_hz_word ? *m_hz_word : m_clock.system_hz(); }
    void refresh_rate();
    void change_rate(std::uint64_t hz);
    std::uint64_t chunk_cycles() const;
    std::optional<Picos> earliest_deadline() const;
    void skip_to(Picos target);
    void settle();
    void service();
    void recompute_service();
    void pace();
    void paced_sleep(std::chrono::nanoseconds duration);
    void call_host_poll();
    void run_idle_job();

    // Exceptions.
    void update_irq();
    void dispatch();
    void take(unsigned exception);
    std::uint32_t read_icsr() const;
    void write_icsr(std::uint32_t value);
    std::uint32_t read_shcsr() const;
    unsigned pending_exception() const;

    // System tick.
    std::uint32_t systick_current() const;
    void systick_start(std::uint32_t from);
    void systick_stop();
    void systick_arm();
    void systick_zero();
    void write_systick_ctrl(std::uint32_t value);

    std::uint32_t read_word(std::uint32_t offset);
    void write_word(std::uint32_t offset, std::uint32_t value);

    Scheduler& m_scheduler;
    Bus& m_bus;
    const ClockTree& m_clock;
    const std::uint64_t* m_hz_word;  // the clock tree's rate, where it keeps one

    // Processor clock and the sub-picosecond remainder of the cycles
    // charged so far, so that odd clock rates do not drift.
    std::uint64_t m_hz = 0;
    Picos m_picos_per_cycle = 0;
    std::uint64_t m_remainder_per_cycle = 0;
    std::uint64_t m_remainder = 0;  // in units of 1/m_hz ps
    std::uint64_t m_accesses = 0;
    std::uint64_t m_exceptions_taken = 0;
    std::uint64_t m_stop_hook_calls = 0;

    // Vector table and the firmware's endless loops.
    std::span<const VectorEntry> m_vectors;
    std::vector<VectorEntry> m_catch_all;

    // Exception state. m_system_pending holds exceptions 1-15 by number;
    // the arrays hold external interrupts 0-63, two words each.
    bool m_primask = false;
    unsigned m_active = 0;
    std::uint32_t m_system_pending = 0;
    std::uint32_t m_enabled[2] = {};
    std::uint32_t m_pending[2] = {};
    std::uint32_t m_active_bits[2] = {};
    std::uint32_t m_level[2] = {};
    unsigned m_next_exception = 0;  // what may be taken now, 0 for none

    // Stored and otherwise ignored: there is one priority.
    std::uint8_t m_priority[kExternalInterrupts] = {};
    std::uint8_t m_system_priority[12] = {};
    std::uint32_t m_vtor = 0;
    std::uint32_t m_shcsr = 0;
    std::uint32_t m_aircr_prigroup = 0;
    std::uint32_t m_scr = 0;
    std::uint32_t m_ccr = 0;
    std::uint32_t m_actlr = 0;

    // System tick. While running, the counter held m_st_origin_value at
    // m_st_origin and counts down one per cycle at m_st_hz; it next reaches
    // zero m_st_zero_cycles cycles after the origin.
    bool m_st_enable = false;
    bool m_st_tickint = false;
    bool m_st_clksource = false;
    bool m_st_countflag = false;
    std::uint32_t m_st_reload = 0;
    std::uint32_t m_st_held = 0;  // the count while stopped
    Picos m_st_origin = 0;
    std::uint32_t m_st_origin_value = 0;
    std::uint64_t m_st_hz = 0;
    std::uint64_t m_st_zero_cycles = 0;
    Scheduler::Timer m_st_timer;

    // Host side: stop hook, host poll, pacing. m_next_service is the
    // earliest virtual time at which any of them wants attention, so that a
    // preemption point costs one comparison when none does.
    bool m_stop_armed = false;
    Picos m_stop_at = 0;
    std::function<void()> m_stop_hook;
    Picos m_poll_period = 0;
    Picos m_next_poll = 0;
    std::function<void()> m_host_poll;
    Pacer m_pacer;
    Picos m_next_pace_check = 0;
    Picos m_next_service = kNever;
    bool m_in_service = false;
    bool m_in_poll = false;
    std::function<void()> m_idle_job;
    bool m_in_idle_job = false;
};

// The CPU that the firmware entry points of platform/hw_access.h reach.
void set_firmware_cpu(Cpu* cpu);
Cpu* firmware_cpu();

}  // namespace sim
