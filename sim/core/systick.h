// The Cortex-M3's system tick timer.
//
// Modelled: the 24-bit down-counter counting the processor clock, its
// reload value (taken at the next wrap when changed while counting; a
// reload of 0 stops the counter at zero), the current value (a write
// clears it and the count flag), the count flag (set at each step from 1
// to 0, cleared by reading the control register), the tick interrupt
// enable, and re-timing from the present count when the processor clock
// changes. The count is computed from virtual time: one scheduler event per
// wrap, none per cycle.
//
// Not modelled: the external reference clock (counting with CLKSOURCE
// clear is Unmodelled), the calibration value (reads 0).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "sim/core/clock_tree.h"
#include "sim/core/register_device.h"
#include "sim/core/scheduler.h"

namespace sim {

class SysTick final : public RegisterDevice {
public:
    static constexpr std::uint32_t kBase = 0xE000E010;
    static constexpr std::uint32_t kSize = 0x10;

    // Register map (offsets from the base) and fields.
    static constexpr std::uint32_t kCtrl = 0x0;
    static constexpr std::uint32_t kReload = 0x4;
    static constexpr std::uint32_t kCurrent = 0x8;
    static constexpr std::uint32_t kCalib = 0xC;
    static constexpr std::uint32_t kEnable = 1u << 0;
    static constexpr std::uint32_t kTickint = 1u << 1;
    static constexpr std::uint32_t kClksource = 1u << 2;
    static constexpr std::uint32_t kCountflag = 1u << 16;
    static constexpr std::uint32_t kCountMask = 0x00FFFFFF;

    SysTick(Scheduler& scheduler, const ClockTree& clock);

    std::string_view name() const override { return "systick"; }

    // The tick's exception line: called at each step to zero while the
    // interrupt is enabled (the exception pends; it is not a level).
    void set_pend_hook(std::function<void()> pend) { m_pend = std::move(pend); }
    // The processor clock may have changed rate.
    void clock_changed();

protected:
    std::uint32_t read_register(std::uint32_t offset) override;
    void write_register(std::uint32_t offset, std::uint32_t value) override;

private:
    void update_irq();
    std::uint32_t current() const;
    void start(std::uint32_t from);
    void stop();
    void arm();
    void reached_zero();
    void write_ctrl(std::uint32_t value);

    Scheduler& m_scheduler;
    const ClockTree& m_clock;
    std::function<void()> m_pend;

    bool m_enable = false;
    bool m_tickint = false;
    bool m_clksource = false;
    bool m_countflag = false;
    bool m_pend_due = false;  // a step to zero with the interrupt enabled
    std::uint32_t m_reload = 0;
    std::uint32_t m_held = 0;  // the count while stopped
    // While running, the counter held m_origin_value at m_origin and counts
    // down one per cycle at m_hz; it next reaches zero m_zero_cycles cycles
    // after the origin.
    Picos m_origin = 0;
    std::uint32_t m_origin_value = 0;
    std::uint64_t m_hz = 0;
    std::uint64_t m_zero_cycles = 0;
    Scheduler::Timer m_timer;
};

}  // namespace sim
