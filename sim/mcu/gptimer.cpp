/*
 * Models a two-half count-down timer without ticking it: each half keeps a starting count, a start
 * time and a clock rate, and its counter value is worked out from the elapsed virtual time when
 * asked for. Register writes change that state and, for halves outside PWM mode, arm one scheduler
 * event at the next time-out. That event raises the raw status bit, re-arms or stops the half,
 * updates the interrupt lines and may fire the ADC trigger. PWM halves use no events; their
 * waveform is derived from the registers and reported when it differs from the last report. Any
 * change of rate, prescale or load on a running half must restart its base before arming again.
 */
#include "sim/mcu/gptimer.h"

#include <cstdio>

#include "sim/core/diag.h"

namespace sim {

// Half A's event goes through half_a_event() because it may have to carry B's time-out as well;
// B's own event concerns B alone. Both callbacks capture this, so the object must stay at the
// address where it was built.
GpTimer::GpTimer(std::string name, Scheduler& scheduler, const ClockTree& clock)
    : m_name(std::move(name)),
      m_scheduler(scheduler),
      m_clock(clock),
      m_halves{HalfState(scheduler, [this] { half_a_event(); }),
               HalfState(scheduler, [this] { timeout(Half::B); })}
{
}

// The halves are cleared field by field, not through disarm(), which would give a riding B its own
// event back. The reported waveform is kept on purpose, since report_pwm() needs it to tell
// whether the reset changed anything.
void GpTimer::reset()
{
    m_cfg = kCfg32Bit;
    m_ctl = 0;
    m_imr = 0;
    m_ris = 0;
    for (HalfState& s : m_halves) {
        s.timer.cancel();
        s.riding = false;
        s.mode = 0;
        s.load = kLoadReset;
        s.match = kMatchReset;
        s.prescale = 0;
        s.prescale_match = 0;
        s.running = false;
        s.pwm = false;
        s.count = kLoadReset;
        s.timeouts = 0;
    }
    update_irq();
    report_pwm();
}

// ---------------------------------------------------------------------------
// Register access

// In the 32-bit configuration half B's registers are the upper half of A's.
std::uint32_t GpTimer::wide(std::uint16_t a, std::uint16_t b) const
{
    // With a = 0x2345 and b = 0x0001 the 32-bit configuration reads 0x00012345, and the split one
    // reads 0x2345.
    return split() ? a : (static_cast<std::uint32_t>(b) << 16) | a;
}

std::uint32_t GpTimer::read_register(std::uint32_t offset)
{
    const HalfState& a = m_halves[0];
    const HalfState& b = m_halves[1];
    switch (offset) {
    case kCfg: return m_cfg;
    case kTamr: return a.mode;
    case kTbmr: return b.mode;
    case kCtl: return m_ctl;
    case kImr: return m_imr;
    case kRis: return m_ris;
    case kMis: return m_ris & m_imr;
    case kTailr: return wide(a.load, b.load);
    case kTbilr: return b.load;
    case kTamatchr: return wide(a.match, b.match);
    case kTbmatchr: return b.match;
    case kTapr: return a.prescale;
    case kTbpr: return b.prescale;
    case kTapmr: return a.prescale_match;
    case kTbpmr: return b.prescale_match;
    // The counters are computed at the moment of the read, so reading needs no event and changes
    // no state.
    case kTar: return wide(current_count(a), current_count(b));
    case kTbr: return current_count(b);
    case kIcr: return 0;
    default:
        guest_error(name(), "read of unmodelled register " + hex(offset));
        return 0;
    }
}

// Cases that end in break can alter a PWM waveform and reach report_pwm() at the bottom; those
// that return cannot, so they skip it.
void GpTimer::write_register(std::uint32_t offset, std::uint32_t value)
{
    HalfState& a = m_halves[0];
    HalfState& b = m_halves[1];
    switch (offset) {
    case kCfg:
        if (a.running || b.running) {
            guest_error(name(), "configuration changed while a half is enabled");
        }
        m_cfg = value & 0x7;
        break;
    case kTamr:
    case kTbmr: {
        const Half half = offset == kTamr ? Half::A : Half::B;
        HalfState& s = m_halves[index(half)];
        s.mode = value & 0xFFF;
        if (s.running) {
            // A new mode takes effect from the current count.
            const std::uint16_t count = current_count(s);
            // Going through stop() cancels the pending time-out. start() arms nothing for a PWM
            // mode, so without this an old event would still fire after a switch from periodic to
            // PWM.
            stop(half);
            s.count = count;
            start(half);
        }
        break;
    }
    case kCtl:
        write_control(value);
        break;
    case kImr:
        m_imr = value & (kIntGroupA | kIntGroupB);
        update_irq();
        return;
    case kIcr:
        // Writing a 1 clears that raw status bit and a 0 leaves it alone; the lines are then
        // recomputed from what remains.
        m_ris &= ~value;
        update_irq();
        return;
    case kTailr:
        if (!split()) {
            write_load(Half::B, value >> 16);
        } else if (value > 0xFFFF) {
            guest_error(name(), "interval load wider than 16 bits in the split configuration");
        }
        write_load(Half::A, value & 0xFFFF);
        break;
    case kTbilr:
        if (value > 0xFFFF) {
            guest_error(name(), "interval load wider than 16 bits");
        }
        write_load(Half::B, value & 0xFFFF);
        break;
    case kTamatchr:
        if (!split()) {
            b.match = static_cast<std::uint16_t>(value >> 16);
        }
        a.match = static_cast<std::uint16_t>(value);
        break;
    case kTbmatchr:
        b.match = static_cast<std::uint16_t>(value);
        break;
    case kTapr:
    case kTbpr: {
        const Half half = offset == kTapr ? Half::A : Half::B;
        HalfState& s = m_halves[index(half)];
        if (s.running && !s.pwm) {
            rebase(half);  // the count so far was at the old prescale
        }
        s.prescale = static_cast<std::uint8_t>(value);
        // The deadline in the scheduler still reflects the old prescale, so it has to be replaced.
        // A PWM half ignores the prescaler and has no event to move.
        if (s.running && !s.pwm) {
            arm(s);
        }
        return;
    }
    case kTapmr:
        a.prescale_match = static_cast<std::uint8_t>(value);
        return;
    case kTbpmr:
        b.prescale_match = static_cast<std::uint8_t>(value);
        return;
    case kRis:
    case kMis:
    case kTar:
    case kTbr:
        guest_error(name(), "write to read-only register " + hex(offset));
        return;
    default:
        guest_error(name(), "write to unmodelled register " + hex(offset));
        return;
    }
    report_pwm();
}

// Acts on changes of the enable bits only: writing a 1 over a half that is already enabled does
// not restart it. The order A then B matters, because B can ride on A's event only if A is already
// armed when B is.
void GpTimer::write_control(std::uint32_t value)
{
    if (value & (kCtlRtcEnable | (kCtlRtcEnable << 8))) {
        throw Unmodelled(name(), "real-time clock mode");
    }
    const std::uint32_t old = m_ctl;
    m_ctl = value & kCtlMask;
    for (Half half : {Half::A, Half::B}) {
        const std::uint32_t enable = kCtlEnable << shift(half);
        if (!(old & enable) && (m_ctl & enable)) {
            start(half);
        } else if ((old & enable) && !(m_ctl & enable)) {
            stop(half);
        }
        // Checked on each control write, not just when the half is enabled, so turning on the
        // trigger of a PWM half that is already running is caught too.
        const HalfState& s = m_halves[index(half)];
        if (s.running && s.pwm && (m_ctl & (kCtlTrigger << shift(half)))) {
            throw Unmodelled(name(), "ADC trigger from a PWM half");
        }
    }
}

// On a running half the reload begins a new run, so start time, rate and time-out tally are all
// renewed along with the count; arm() computes the deadline from these together.
void GpTimer::write_load(Half half, std::uint32_t value)
{
    HalfState& s = m_halves[index(half)];
    s.load = static_cast<std::uint16_t>(value);
    // The counter takes the new load at once, running or not.
    s.count = s.load;
    if (s.running) {
        s.start = m_scheduler.now();
        set_rate(s, m_clock.system_hz());
        s.timeouts = 0;
        if (!s.pwm) {
            arm(s);
        }
    }
}

// ---------------------------------------------------------------------------
// Counting

void GpTimer::start(Half half)
{
    HalfState& s = m_halves[index(half)];
    // Tested ahead of split(), which is also false for this value and would report it as the
    // 32-bit configuration.
    if (m_cfg == kCfgRtc) {
        throw Unmodelled(name(), "real-time clock configuration");
    }
    if (!split()) {
        throw Unmodelled(name(), "32-bit configuration");
    }
    const std::uint32_t mode = s.mode & kModeMask;
    // The PWM bit decides before the mode field does, so a PWM half is set up as such even when
    // its other mode bits are reported as wrong.
    if (s.mode & kModePwm) {
        if (mode != kModePeriodic || (s.mode & kModeCaptureTime)) {
            guest_error(name(), "PWM selected without the periodic edge-count mode");
        }
        s.pwm = true;
    } else if (mode == kModeCapture) {
        throw Unmodelled(name(), "capture mode");
    } else if (mode == 0) {
        // Running stays false here, so nothing is armed and the counter holds its value.
        guest_error(name(), "half enabled without a mode");
        return;
    } else {
        s.pwm = false;
    }
    s.running = true;
    // The run starts from the count left in s.count, which is how a half that was stopped resumes
    // where it was frozen.
    s.start = m_scheduler.now();
    set_rate(s, m_clock.system_hz());
    s.timeouts = 0;
    if (!s.pwm) {
        arm(s);
    }
}

void GpTimer::stop(Half half)
{
    HalfState& s = m_halves[index(half)];
    if (!s.running) {
        return;
    }
    // The count must be taken while running is still true; afterwards current_count() would just
    // return the old starting count.
    s.count = current_count(s);
    s.running = false;
    disarm(s);
}

// Folds the elapsed time into a new starting count without touching the event. It must be called
// before the prescale changes, and the caller must arm a half that is not in PWM mode afterwards,
// as its old deadline no longer applies.
void GpTimer::rebase(Half half)
{
    HalfState& s = m_halves[index(half)];
    s.count = current_count(s);
    s.start = m_scheduler.now();
    set_rate(s, m_clock.system_hz());
    s.timeouts = 0;
}

// The elapsed time is still converted at the rate stored in each half, so rebase() can be called
// although the clock tree has already changed.
void GpTimer::clock_changed()
{
    for (Half half : {Half::A, Half::B}) {
        HalfState& s = m_halves[index(half)];
        if (!s.running) {
            continue;
        }
        rebase(half);
        if (!s.pwm) {
            arm(s);
        }
    }
    // The waveform includes the clock frequency, so a PWM half is reported here even though its
    // load and match are the same.
    report_pwm();
}

// Deadlines are counted from the start of the run, so periods do not drift
// by the rounding of each one to the picosecond.
//
// Both halves counting alike (the touch screen's conversion clock) time
// out at the same instants, B's event right after A's when B was armed
// after A. Then B rides on A's event, which halves the events of such a
// timer; it takes its own again as soon as A is armed anew.
void GpTimer::arm(HalfState& s)
{
    // The first time-out comes count + 1 ticks after the start and each later one load + 1 ticks
    // after that. With count and load 999, prescale 49 and two time-outs past, this gives 3000
    // ticks or 150000 cycles, which is 3 ms after the start at 50 MHz.
    const std::uint64_t ticks = (std::uint64_t{s.count} + 1) + s.timeouts * (std::uint64_t{s.load} + 1);
    const std::uint64_t cycles = ticks * (std::uint64_t{s.prescale} + 1);
    s.deadline = s.start + (s.picos_per_cycle ? cycles * s.picos_per_cycle : cycles_to_picos(cycles, s.hz));
    HalfState& a = m_halves[index(Half::A)];
    HalfState& b = m_halves[index(Half::B)];
    if (&s == &a) {
        // B was armed first, so at a shared instant its time-out comes
        // first: it takes its own event again, ahead of A's.
        if (b.riding) {
            b.riding = false;
            b.timer.arm_at(b.deadline);
        }
        a.timer.arm_at(a.deadline);
        return;
    }
    // Riding needs A's event to be pending at exactly B's deadline. B's deadline is stored even
    // so, because arm() and disarm() use it to give B its own event back.
    if (a.timer.armed() && a.deadline == b.deadline) {
        b.riding = true;
        b.timer.cancel();
    } else {
        b.riding = false;
        b.timer.arm_at(b.deadline);
    }
}

// Each time-out converts its cycles to a deadline: a whole-picosecond
// period is worked out once.
void GpTimer::set_rate(HalfState& s, std::uint64_t hz)
{
    s.hz = hz;
    // 50 MHz gives exactly 20000 ps per cycle. At 12 MHz the division leaves a remainder, so 0 is
    // stored and arm() converts the whole cycle total instead, rounding once. The rate must not be
    // 0.
    s.picos_per_cycle = kPicosPerSecond % hz == 0 ? kPicosPerSecond / hz : 0;
}

void GpTimer::disarm(HalfState& s)
{
    s.timer.cancel();
    HalfState& b = m_halves[index(Half::B)];
    if (&s == &b) {
        b.riding = false;
    } else if (b.riding) {
        b.riding = false;
        b.timer.arm_at(b.deadline);
    }
}

void GpTimer::half_a_event()
{
    HalfState& b = m_halves[index(Half::B)];
    // Remembered before the flag is cleared. A is timed out first so that it is armed again when
    // B's turn comes, and B can then ride on the next event too.
    const bool carried = b.riding;
    // A re-arms before B has timed out: B is not riding while it does.
    b.riding = false;
    timeout(Half::A);
    if (carried) {
        timeout(Half::B);
    }
}

// Returns the frozen count for a stopped half. With load 9 and a starting count of 4, tick 4 gives
// 0, tick 5 gives the reload value 9, tick 14 gives 0 and tick 15 gives 9 again.
std::uint16_t GpTimer::current_count(const HalfState& s) const
{
    if (!s.running) {
        return s.count;
    }
    const std::uint64_t tick_cycles = s.pwm ? 1 : std::uint64_t{s.prescale} + 1;
    const std::uint64_t ticks = picos_to_cycles(m_scheduler.now() - s.start, s.hz) / tick_cycles;
    if (ticks <= s.count) {
        return static_cast<std::uint16_t>(s.count - ticks);
    }
    return static_cast<std::uint16_t>(s.load - (ticks - s.count - 1) % (std::uint64_t{s.load} + 1));
}

void GpTimer::timeout(Half half)
{
    HalfState& s = m_halves[index(half)];
    // Counted before arm(), which uses the tally to place the next deadline one period further on.
    ++s.timeouts;
    m_ris |= kIntTimeoutA << shift(half);
    // A one-shot half is fully stopped and reloaded before the interrupt line and the trigger hook
    // are served, so they find its final state.
    if ((s.mode & kModeMask) == kModeOneShot) {
        s.running = false;
        s.count = s.load;
        m_ctl &= ~(kCtlEnable << shift(half));
    } else {
        arm(s);
    }
    update_irq();
    if ((m_ctl & (kCtlTrigger << shift(half))) && m_adc_trigger) {
        m_adc_trigger(half);
    }
}

// ---------------------------------------------------------------------------
// Interrupt lines

void GpTimer::update_irq()
{
    // Masked time-outs stay in the raw status, so setting a mask bit later raises the line at
    // once.
    const std::uint32_t pending = m_ris & m_imr;
    m_irq_lines[0].set((pending & kIntGroupA) != 0);
    m_irq_lines[1].set((pending & kIntGroupB) != 0);
}

// ---------------------------------------------------------------------------
// PWM output

GpTimer::PwmState GpTimer::pwm_state(Half half) const
{
    const HalfState& s = m_halves[index(half)];
    PwmState state;
    // Outside split PWM mode the default state is returned, so leaving PWM counts as a change and
    // is reported.
    if (!split() || !(s.mode & kModePwm)) {
        return state;
    }
    state.enabled = s.running;
    state.inverted = (m_ctl & (kCtlPwmInvert << shift(half))) != 0;
    state.load = s.load;
    state.match = s.match;
    state.period_cycles = std::uint64_t{s.load} + 1;
    // With load 999 and match 249 the output is high for 750 of 1000 clocks, or 250 when inverted.
    // A match equal to the load gives 0 high clocks, and one above it the full 1000.
    const std::uint64_t high = s.match <= s.load ? s.load - s.match : state.period_cycles;
    state.high_cycles = state.inverted ? state.period_cycles - high : high;
    state.clock_hz = m_clock.system_hz();
    return state;
}

void GpTimer::report_pwm()
{
    for (Half half : {Half::A, Half::B}) {
        HalfState& s = m_halves[index(half)];
        const PwmState state = pwm_state(half);
        if (state != s.reported) {
            // Stored before the hook is called, so a nested report from inside the hook does not
            // repeat the same state.
            s.reported = state;
            if (m_pwm_hook) {
                m_pwm_hook(half, state);
            }
        }
    }
}

}  // namespace sim
