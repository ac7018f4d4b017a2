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
#include <span>
#include <stdexcept>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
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
    // sleeps. `while_paced` (optional) is called whenever the CPU would
    // sleep, to serve host input while waiting.
    void set_speed(double factor);

    // Called about every `period` of virtual time (host input polling).
    void set_host_poll(Picos period, std::function<void()> poll);

    // Accessors for tests and the probe.
    bool primask() const;
    bool in_handler() const;
    std::uint32_t enabled_mask(unsigned word) const;
    std::uint32_t pending_mask(unsigned word) const;
    std::uint64_t accesses() const;

    // Device: the system control space.
    std::string_view name() const override { return "scs"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;

private:
    // (private state of the implementation)
};

// The CPU that the firmware entry points of platform/hw_access.h reach.
void set_firmware_cpu(Cpu* cpu);
Cpu* firmware_cpu();

}  // namespace sim
