#include "sim/core/systick.h"

#include "sim/core/diag.h"

namespace sim {

namespace {

// A timer set for a cycle count must fire when that many whole cycles have
// passed, so its deadline rounds up.
Picos ceil_cycles_to_picos(std::uint64_t cycles, std::uint64_t hz)
{
    const unsigned __int128 total = static_cast<unsigned __int128>(cycles) * kPicosPerSecond;
    return static_cast<Picos>((total + hz - 1) / hz);
}

}  // namespace

SysTick::SysTick(Scheduler& scheduler, const ClockTree& clock)
    : m_scheduler(scheduler), m_clock(clock), m_timer(scheduler, [this] { reached_zero(); })
{
}

// ---------------------------------------------------------------------------
// Registers

std::uint32_t SysTick::read_register(std::uint32_t offset)
{
    switch (offset) {
    case kCtrl: {
        const std::uint32_t value = (m_enable ? kEnable : 0) | (m_tickint ? kTickint : 0) |
                                    (m_clksource ? kClksource : 0) | (m_countflag ? kCountflag : 0);
        m_countflag = false;
        return value;
    }
    case kReload: return m_reload;
    case kCurrent: return current();
    default: return 0;  // no calibration value given
    }
}

void SysTick::write_register(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case kCtrl: write_ctrl(value); return;
    case kReload:
        if (value & ~kCountMask) {
            guest_error(name(), "reload value above 24 bits; upper bits dropped");
        }
        if (m_enable) {
            // The count goes on; the new value is loaded at the next wrap.
            const std::uint32_t count = current();
            m_reload = value & kCountMask;
            start(count);
        } else {
            m_reload = value & kCountMask;
        }
        return;
    case kCurrent:
        m_countflag = false;
        if (m_enable) {
            start(0);
        } else {
            m_held = 0;
        }
        return;
    default:
        guest_error(name(), "write to read-only register " + hex(offset) + " ignored");
        return;
    }
}

void SysTick::write_ctrl(std::uint32_t value)
{
    const bool enable = value & kEnable;
    if (enable && !(value & kClksource)) {
        throw Unmodelled(name(), "counting the external reference clock (CLKSOURCE clear)");
    }
    if (value & ~(kEnable | kTickint | kClksource | kCountflag)) {
        guest_error(name(), "reserved bits set in the control register");
    }
    m_tickint = value & kTickint;
    m_clksource = value & kClksource;
    if (enable && !m_enable) {
        m_enable = true;
        start(m_held);
    } else if (!enable && m_enable) {
        stop();
        m_enable = false;
    }
}

// The exception pends at the step to zero; nothing is held high.
void SysTick::update_irq()
{
    if (m_pend_due) {
        m_pend_due = false;
        if (m_pend) {
            m_pend();
        }
    }
}

// ---------------------------------------------------------------------------
// Counting

void SysTick::clock_changed()
{
    // The tick counts the processor clock: carry on from the present count
    // at the new rate.
    if (m_enable && m_hz != m_clock.system_hz()) {
        start(current());
    }
}

std::uint32_t SysTick::current() const
{
    if (!m_enable) {
        return m_held;
    }
    const std::uint64_t elapsed = picos_to_cycles(m_scheduler.now() - m_origin, m_hz);
    if (elapsed < m_origin_value) {
        return static_cast<std::uint32_t>(m_origin_value - elapsed);
    }
    if (m_reload == 0) {
        return 0;  // a reload of 0 stops the counter at zero
    }
    const std::uint64_t period = std::uint64_t{m_reload} + 1;
    const std::uint64_t phase = (elapsed - m_origin_value) % period;
    return phase == 0 ? 0 : static_cast<std::uint32_t>(period - phase);
}

// Counting from `from` now. A count of zero loads the reload value at the
// next cycle without raising the flag: only the step from 1 to 0 does.
void SysTick::start(std::uint32_t from)
{
    const std::uint64_t hz = m_clock.system_hz();
    if (hz == 0) {
        throw Unmodelled(name(), "a stopped processor clock (0 Hz)");
    }
    m_origin = m_scheduler.now();
    m_origin_value = from;
    m_hz = hz;
    m_zero_cycles = from > 0 ? from : (m_reload > 0 ? std::uint64_t{m_reload} + 1 : 0);
    arm();
}

void SysTick::stop()
{
    m_held = current();
    m_timer.cancel();
}

void SysTick::arm()
{
    if (m_zero_cycles == 0) {
        m_timer.cancel();
        return;
    }
    m_timer.arm_at(m_origin + ceil_cycles_to_picos(m_zero_cycles, m_hz));
}

void SysTick::reached_zero()
{
    m_countflag = true;
    m_pend_due = m_tickint;
    if (m_reload != 0) {
        m_zero_cycles += std::uint64_t{m_reload} + 1;
        arm();
    }
    update_irq();
}

}  // namespace sim
