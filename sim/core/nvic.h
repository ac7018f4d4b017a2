// The Cortex-M3's system control space apart from the system tick: the
// nested vectored interrupt controller and the system control block, as
// the core's exception machinery sees them.
//
// Modelled: 64 external interrupts (set and clear enable, set and clear
// pending, active, the software trigger register, level-held lines that
// pend again after their handler), the interrupt control and state
// register's pend bits for NMI, PendSV and the system tick and its
// VECTACTIVE, VECTPENDING, ISRPENDING and RETTOBASE fields, PRIMASK as an
// input, the vector table offset (the image's own table, where the boot
// loader points it), the system handler control register's fault enables,
// and which exception may be taken next (one priority: nothing preempts a
// handler; pending exceptions are taken in exception-number order, NMI
// even under PRIMASK).
//
// Not modelled: priorities (the bytes are stored and read back, but every
// exception has the same one), faults (nothing here raises one; the bus
// reports bad accesses itself), a vector table anywhere but the image's
// own, a system reset request, changing exception state through the system
// handler control register (each is Unmodelled), the feature and debug
// registers (read as 0).
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/core/register_device.h"
#include "sim/core/scheduler.h"

namespace sim {

class Nvic final : public RegisterDevice {
public:
    static constexpr std::uint32_t kBase = 0xE000E000;
    static constexpr std::uint32_t kSize = 0x1000;
    static constexpr unsigned kExternalInterrupts = 64;
    // Where the image's vector table lies: the boot loader sets the offset
    // register to it before it starts the image.
    static constexpr std::uint32_t kImageVectors = 0x00001000;

    // Exception numbers.
    static constexpr unsigned kNmi = 2;
    static constexpr unsigned kPendSv = 14;
    static constexpr unsigned kSysTick = 15;
    static constexpr unsigned kFirstExternal = 16;

    Nvic();

    std::string_view name() const override { return "scs"; }

    // Inputs: external line `irq` (exception irq + 16), whose high level
    // pends the interrupt; a system exception pended by the core's own
    // devices; the processor's priority mask.
    void set_irq_level(unsigned irq, bool level);
    void pend(unsigned exception);
    void set_primask(bool masked);
    bool primask() const { return m_primask; }

    // The exception that may be taken now, 0 for none. Asked at every
    // preemption point, so it is kept up to date by update_irq().
    unsigned next_exception() const { return m_next; }
    // Told whenever an exception becomes takeable, so that the core's
    // access path need not ask.
    void set_watcher(Scheduler* watcher) { m_watcher = watcher; }
    // Entry to and return from the handler of `exception`.
    void enter(unsigned exception);
    void leave();
    // Exception number of the handler running now, 0 in thread mode.
    unsigned active() const { return m_active; }

    std::uint32_t enabled_mask(unsigned word) const { return word_of(m_enabled, word); }
    std::uint32_t pending_mask(unsigned word) const { return word_of(m_pending, word); }

protected:
    std::uint32_t read_register(std::uint32_t offset) override;
    void write_register(std::uint32_t offset, std::uint32_t value) override;
    bool byte_fields(std::uint32_t offset) const override;

private:
    // Word `word` (0 or 1) of a mask of external interrupts, as a register
    // bank shows it, and a register word's bits in the mask; words beyond
    // the 64 lines are empty.
    static std::uint32_t word_of(std::uint64_t mask, unsigned word)
    {
        return word < 2 ? static_cast<std::uint32_t>(mask >> (32 * word)) : 0;
    }
    static std::uint64_t bits_of(std::uint32_t value, unsigned word)
    {
        return word < 2 ? std::uint64_t{value} << (32 * word) : 0;
    }
    void update_irq();
    unsigned takeable() const;
    unsigned pending_exception() const;
    std::uint32_t read_icsr() const;
    void write_icsr(std::uint32_t value);
    std::uint32_t read_shcsr() const;
    std::uint8_t* priority_byte(std::uint32_t offset);

    // Exception state. m_system_pending holds exceptions 1-15 by number;
    // the masks hold external interrupts 0-63, a bit each (registers show
    // them as two words).
    bool m_primask = false;
    unsigned m_active = 0;
    unsigned m_next = 0;
    Scheduler* m_watcher = nullptr;
    std::uint32_t m_system_pending = 0;
    std::uint64_t m_enabled = 0;
    std::uint64_t m_pending = 0;
    std::uint64_t m_active_bits = 0;
    std::uint64_t m_level = 0;

    // Stored and otherwise ignored: there is one priority.
    std::uint8_t m_priority[kExternalInterrupts] = {};
    std::uint8_t m_system_priority[12] = {};
    std::uint32_t m_vtor = kImageVectors;
    std::uint32_t m_shcsr = 0;
    std::uint32_t m_aircr_prigroup = 0;
    std::uint32_t m_scr = 0;
    std::uint32_t m_ccr = 0;
    std::uint32_t m_actlr = 0;
};

}  // namespace sim
