// The analogue-to-digital converter of the panel's microcontroller, through
// which the touch driver reads the resistive plates.
//
// Modelled: the four sample sequencers' registers (multiplexer, extended
// multiplexer, step control, result FIFO with its status, comparator
// operation and select, which are only stored); active, priority and trigger
// select; the processor trigger, the timer trigger (the board connects timer
// 0's ADC trigger output to timer_trigger()) and the always trigger; one
// converter shared by the sequencers in priority order, taking 1 us per sample
// (1 Msps) and 2^n samples per step with hardware averaging; the channel of a
// step is latched when the step starts, so the multiplexer may be rewritten
// at any time for the next one; result FIFOs of 8, 4, 4 and 1 entries with
// overflow (the new result is lost) and underflow status; raw, masked and
// clear of the four sequencer interrupts, each on its own line. Analogue
// values come from the board through a hook, in 10-bit counts.
//
// Not modelled: differential sampling, the temperature sensor, the digital
// comparators, the analogue-comparator, external-pin and PWM triggers, and
// test-mode loopback: a conversion or configuration that needs one of them is
// reported as unmodelled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "sim/core/bus.h"
#include "sim/core/interrupt_line.h"
#include "sim/core/register_device.h"
#include "sim/core/scheduler.h"
#include "sim/core/time.h"

namespace sim {

class Adc final : public RegisterDevice {
public:
    static constexpr std::uint32_t kBase = 0x40038000;
    static constexpr std::uint32_t kSize = 0x1000;
    static constexpr unsigned kIrqSequencer0 = 14;  // sequencer n: irq 14 + n (exception 30 + n)
    static constexpr unsigned kSequencers = 4;

    // Register map (offsets from the base).
    static constexpr std::uint32_t kActss = 0x000;
    static constexpr std::uint32_t kRis = 0x004;
    static constexpr std::uint32_t kIm = 0x008;
    static constexpr std::uint32_t kIsc = 0x00C;
    static constexpr std::uint32_t kOstat = 0x010;
    static constexpr std::uint32_t kEmux = 0x014;
    static constexpr std::uint32_t kUstat = 0x018;
    static constexpr std::uint32_t kSspri = 0x020;
    static constexpr std::uint32_t kPssi = 0x028;
    static constexpr std::uint32_t kSac = 0x030;
    static constexpr std::uint32_t kTmlb = 0x100;
    // Sequencer n's block starts at kSequencerBase + kSequencerStride * n.
    static constexpr std::uint32_t kSequencerBase = 0x040;
    static constexpr std::uint32_t kSequencerStride = 0x020;
    static constexpr std::uint32_t kSsMux = 0x00;
    static constexpr std::uint32_t kSsCtl = 0x04;
    static constexpr std::uint32_t kSsFifo = 0x08;
    static constexpr std::uint32_t kSsFstat = 0x0C;
    static constexpr std::uint32_t kSsOp = 0x10;
    static constexpr std::uint32_t kSsDc = 0x14;
    static constexpr std::uint32_t kSsEmux = 0x18;

    static constexpr std::uint32_t kActssBusy = 1u << 16;

    // Step control nibble.
    static constexpr unsigned kStepDifferential = 1u << 0;
    static constexpr unsigned kStepEnd = 1u << 1;
    static constexpr unsigned kStepInterrupt = 1u << 2;
    static constexpr unsigned kStepTemperature = 1u << 3;

    // FIFO status.
    static constexpr unsigned kFstatHeadShift = 4;
    static constexpr std::uint32_t kFstatEmpty = 1u << 8;
    static constexpr std::uint32_t kFstatFull = 1u << 12;

    // Trigger select values.
    static constexpr unsigned kTriggerProcessor = 0x0;
    static constexpr unsigned kTriggerTimer = 0x5;
    static constexpr unsigned kTriggerAlways = 0xF;

    // Reset values.
    static constexpr std::uint32_t kSspriReset = 0x3210;

    static constexpr Picos kSampleTime = kPicosPerUs;  // 1 Msps
    static constexpr unsigned kMaxResult = 1023;

    static constexpr std::array<unsigned, kSequencers> kDepth = {8, 4, 4, 1};

    using IrqLine = InterruptLine::Sink;
    // The voltage on analogue input `channel` at instant `at` (never later
    // than now, never earlier than the last inputs_changing()), in
    // converter counts (0-1023; larger values read as full scale).
    using AnalogInput = std::function<std::uint16_t(unsigned channel, Picos at)>;

    explicit Adc(Scheduler& scheduler);

    // Back to the reset state; a conversion in progress is abandoned.
    void reset();

    std::string_view name() const override { return "adc"; }

    // The trigger output of the timers: starts every active sequencer whose
    // trigger select is the timer.
    void timer_trigger();

    // Hooks: the analogue inputs (none: every input reads 0) and the
    // interrupt line of each sequencer (level, called when it changes).
    void set_analog_input(AnalogInput input) { m_input = std::move(input); }
    // A step's samples are one event: the first is taken when the step
    // starts, the others when the step ends, each from the inputs as they
    // were at its own instant. So whatever changes an input calls this
    // first, and the samples due by now are taken from the inputs as they
    // still are.
    void inputs_changing() { take_due_samples(); }
    void set_irq_line(unsigned sequencer, IrqLine line);

    // Observers for the board and tests.
    bool irq_level(unsigned sequencer) const { return m_irq_line[sequencer].level(); }
    bool busy() const { return m_active >= 0; }

private:
    struct Sequencer {
        std::uint32_t mux = 0;
        std::uint32_t ctl = 0;
        std::uint32_t op = 0;
        std::uint32_t dc = 0;
        std::uint32_t emux = 0;
        std::array<std::uint16_t, 8> fifo{};
        unsigned head = 0;
        unsigned count = 0;
    };

    std::uint32_t read_register(std::uint32_t offset) override;
    void write_register(std::uint32_t offset, std::uint32_t value) override;
    std::uint32_t read_sequencer(unsigned n, std::uint32_t reg);
    void write_sequencer(unsigned n, std::uint32_t reg, std::uint32_t value);

    unsigned trigger_of(unsigned n) const { return (m_emux >> (4 * n)) & 0xF; }
    void check_triggers() const;
    void trigger(unsigned n);  // remembers it; start_next_sequence() serves it
    void start_next_sequence();
    void start_step();
    void take_sample(Picos at);
    void take_due_samples();
    void step_done();  // timer: the step's samples are all due
    void finish_step();
    void abandon(unsigned n);
    void update_irq();

    Scheduler::Timer m_sample_timer;
    AnalogInput m_input;

    std::array<Sequencer, kSequencers> m_seq{};
    std::uint32_t m_actss = 0;
    std::uint32_t m_ris = 0;
    std::uint32_t m_im = 0;
    std::uint32_t m_ostat = 0;
    std::uint32_t m_ustat = 0;
    std::uint32_t m_emux = 0;
    std::uint32_t m_sspri = kSspriReset;
    std::uint32_t m_sac = 0;
    std::uint32_t m_tmlb = 0;

    // The converter: which sequencer it serves (-1 idle), at which step.
    std::uint32_t m_pending = 0;  // one remembered trigger per sequencer
    int m_active = -1;
    unsigned m_step = 0;
    unsigned m_channel = 0;
    Picos m_step_start = 0;
    unsigned m_samples = 0;        // in the step
    unsigned m_samples_taken = 0;  // so far
    std::uint32_t m_sum = 0;

    std::array<InterruptLine, kSequencers> m_irq_line{};
};

}  // namespace sim
