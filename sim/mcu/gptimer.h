// A general-purpose timer of the panel's microcontroller (timers 0 and 2 are
// used: the touch screen's sampling trigger and the speaker).
//
// Modelled: the split configuration (two independent 16-bit halves A and B)
// with, per half, one-shot and periodic count-down at the processor clock
// through the 8-bit prescaler (one count every prescale + 1 clocks, a
// time-out every (load + 1) x (prescale + 1) clocks), the time-out raw and
// masked interrupt status, mask and clear, one interrupt line per half, the
// ADC trigger output, and PWM mode. The counter value registers are computed
// from the virtual time. Writing an interval load register reloads the
// counter at once; disabling a half freezes its counter and enabling it
// resumes from there; a one-shot half clears its own enable bit at time-out
// and reloads.
//
// PWM: the pin is described, not simulated edge by edge. The output is high
// from the reload until the counter equals the match value and low from there
// to 0 (inverted by the control register's level bit); a match above the load
// leaves it constantly high (inverted: low). The board reads pwm_state() or
// subscribes with set_pwm_hook(), which is called whenever a parameter
// changes; no event is scheduled per edge. The prescaler does not extend the
// PWM counter on this chip and is ignored in PWM mode; PWM raises no
// time-out interrupts.
//
// Mode register: bits 1-0 (1 one-shot, 2 periodic, 3 capture), bit 2 (capture
// mode) and bit 3 (PWM) are acted on. The bits above are reserved on this
// device class (the driver ORs bit 9 into every mode and the configurations
// in use set bit 5): they are stored and read back and have no effect.
//
// Not modelled (reported as unmodelled when the firmware enables them): the
// 32-bit and real-time-clock configurations, capture modes, an ADC trigger
// from a PWM half. The stall bits and the prescale match registers are
// stored only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/interrupt_line.h"
#include "sim/core/register_device.h"
#include "sim/core/scheduler.h"
#include "sim/core/time.h"

namespace sim {

class GpTimer final : public RegisterDevice {
public:
    static constexpr std::uint32_t kTimer0Base = 0x40030000;
    static constexpr std::uint32_t kTimer2Base = 0x40032000;
    static constexpr std::uint32_t kSize = 0x1000;
    // Interrupt lines (exception number - 16).
    static constexpr unsigned kTimer0AIrq = 19;
    static constexpr unsigned kTimer0BIrq = 20;
    static constexpr unsigned kTimer2AIrq = 23;
    static constexpr unsigned kTimer2BIrq = 24;

    // Register map (offsets from the base).
    static constexpr std::uint32_t kCfg = 0x00;
    static constexpr std::uint32_t kTamr = 0x04;
    static constexpr std::uint32_t kTbmr = 0x08;
    static constexpr std::uint32_t kCtl = 0x0C;
    static constexpr std::uint32_t kImr = 0x18;
    static constexpr std::uint32_t kRis = 0x1C;
    static constexpr std::uint32_t kMis = 0x20;
    static constexpr std::uint32_t kIcr = 0x24;
    static constexpr std::uint32_t kTailr = 0x28;
    static constexpr std::uint32_t kTbilr = 0x2C;
    static constexpr std::uint32_t kTamatchr = 0x30;
    static constexpr std::uint32_t kTbmatchr = 0x34;
    static constexpr std::uint32_t kTapr = 0x38;
    static constexpr std::uint32_t kTbpr = 0x3C;
    static constexpr std::uint32_t kTapmr = 0x40;
    static constexpr std::uint32_t kTbpmr = 0x44;
    static constexpr std::uint32_t kTar = 0x48;
    static constexpr std::uint32_t kTbr = 0x4C;

    // Configuration values.
    static constexpr std::uint32_t kCfg32Bit = 0;
    static constexpr std::uint32_t kCfgRtc = 1;
    static constexpr std::uint32_t kCfgSplit = 4;

    // Mode register fields.
    static constexpr std::uint32_t kModeMask = 0x3;
    static constexpr std::uint32_t kModeOneShot = 1;
    static constexpr std::uint32_t kModePeriodic = 2;
    static constexpr std::uint32_t kModeCapture = 3;
    static constexpr std::uint32_t kModeCaptureTime = 1u << 2;
    static constexpr std::uint32_t kModePwm = 1u << 3;

    // Control register: half B's bits are half A's shifted by 8.
    static constexpr std::uint32_t kCtlEnable = 1u << 0;
    static constexpr std::uint32_t kCtlRtcEnable = 1u << 4;
    static constexpr std::uint32_t kCtlTrigger = 1u << 5;
    static constexpr std::uint32_t kCtlPwmInvert = 1u << 6;
    static constexpr std::uint32_t kCtlMask = 0x7F7F;

    // Interrupt bits: time-out of A and B; the half-A group is bits 4-0 and
    // the half-B group bits 11-8.
    static constexpr std::uint32_t kIntTimeoutA = 1u << 0;
    static constexpr std::uint32_t kIntTimeoutB = 1u << 8;
    static constexpr std::uint32_t kIntGroupA = 0x01F;
    static constexpr std::uint32_t kIntGroupB = 0xF00;

    // Reset values: 32-bit configuration, all halves off, loads and matches
    // all ones.
    static constexpr std::uint16_t kLoadReset = 0xFFFF;
    static constexpr std::uint16_t kMatchReset = 0xFFFF;

    enum class Half : unsigned { A = 0, B = 1 };

    // The waveform of a half in PWM mode, in processor clocks.
    struct PwmState {
        bool enabled = false;  // PWM mode and counting
        bool inverted = false;
        std::uint32_t load = 0;
        std::uint32_t match = 0;
        std::uint64_t period_cycles = 0;  // load + 1
        std::uint64_t high_cycles = 0;    // of each period, with the inversion applied
        std::uint64_t clock_hz = 0;
        bool operator==(const PwmState&) const = default;
    };

    using IrqLine = InterruptLine::Sink;
    using AdcTrigger = std::function<void(Half half)>;
    using PwmHook = std::function<void(Half half, const PwmState& state)>;

    // `name`: "timer0", "timer2" (for messages).
    GpTimer(std::string name, Scheduler& scheduler, const ClockTree& clock);

    void reset();

    std::string_view name() const override { return m_name; }

    // Hooks: each half's interrupt line (called when its level changes); the
    // ADC trigger, called at each time-out of a half whose trigger output is
    // enabled; the PWM waveform of a half, called when it changes.
    void set_irq_line(Half half, IrqLine line) { m_irq_lines[index(half)].connect(std::move(line)); }
    void set_adc_trigger(AdcTrigger trigger) { m_adc_trigger = std::move(trigger); }
    void set_pwm_hook(PwmHook hook) { m_pwm_hook = std::move(hook); }

    // The processor clock changed (wire to SysCtl::on_clock_change): running
    // counts continue from where they are at the new rate.
    void clock_changed();

    // Observers.
    PwmState pwm_state(Half half) const;
    bool irq_level(Half half) const { return m_irq_lines[index(half)].level(); }
    std::uint32_t counter(Half half) const { return current_count(m_halves[index(half)]); }

private:
    struct HalfState {
        HalfState(Scheduler& scheduler, Scheduler::Callback callback)
            : timer(scheduler, std::move(callback))
        {
        }
        std::uint32_t mode = 0;
        std::uint16_t load = kLoadReset;
        std::uint16_t match = kMatchReset;
        std::uint8_t prescale = 0;
        std::uint8_t prescale_match = 0;
        // Counting: from `count` at `start`, at `hz`, `timeouts` time-outs since.
        bool running = false;
        bool pwm = false;
        std::uint16_t count = kLoadReset;
        Picos start = 0;
        std::uint64_t hz = 1;
        Picos picos_per_cycle = 0;  // at hz, if whole
        std::uint64_t timeouts = 0;
        Scheduler::Timer timer;
        Picos deadline = 0;    // of the next time-out, while armed
        bool riding = false;   // half B only: its time-out comes with A's event
        PwmState reported;
    };

    static constexpr unsigned index(Half half) { return static_cast<unsigned>(half); }
    static constexpr unsigned shift(Half half) { return half == Half::A ? 0 : 8; }

    std::uint32_t read_register(std::uint32_t offset) override;
    void write_register(std::uint32_t offset, std::uint32_t value) override;
    void write_control(std::uint32_t value);
    void write_load(Half half, std::uint32_t value);
    std::uint32_t wide(std::uint16_t a, std::uint16_t b) const;

    void start(Half half);
    void stop(Half half);
    void rebase(Half half);  // keep counting from the current value, at the current clock
    void arm(HalfState& s);
    void disarm(HalfState& s);
    static void set_rate(HalfState& s, std::uint64_t hz);
    void half_a_event();
    void timeout(Half half);  // timer: the half reached 0
    std::uint16_t current_count(const HalfState& s) const;
    bool split() const { return m_cfg == kCfgSplit; }

    void update_irq();
    void report_pwm();

    std::string m_name;
    Scheduler& m_scheduler;
    const ClockTree& m_clock;

    std::uint32_t m_cfg = kCfg32Bit;
    std::uint32_t m_ctl = 0;
    std::uint32_t m_imr = 0;
    std::uint32_t m_ris = 0;
    std::array<HalfState, 2> m_halves;

    std::array<InterruptLine, 2> m_irq_lines;
    AdcTrigger m_adc_trigger;
    PwmHook m_pwm_hook;
};

}  // namespace sim
