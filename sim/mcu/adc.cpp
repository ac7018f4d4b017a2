/*
 * Models a converter that several sequencers share. A trigger marks a sequencer pending; when the
 * converter is free, the best-priority candidate runs its steps one after another, each averaging
 * a number of samples into one FIFO entry. One scheduler timer marks the end of a step, and the
 * samples inside it are drawn late but with their proper times. Interrupt lines follow the raw
 * status and the mask, so code that changes either must call update_irq(). Features that are not
 * modelled throw Unmodelled, while guest mistakes are reported through guest_error().
 */
#include "sim/mcu/adc.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/core/diag.h"

namespace sim {

namespace {

constexpr unsigned kMaxAveragingShift = 6;  // 64 samples

}  // namespace

Adc::Adc(Scheduler& scheduler) : m_sample_timer(scheduler, [this] { step_done(); }) { reset(); }

void Adc::reset()
{
    take_due_samples();  // they have drawn their values, as on the chip
    m_sample_timer.cancel();
    m_seq = {};
    m_actss = 0;
    m_ris = 0;
    m_im = 0;
    m_ostat = 0;
    m_ustat = 0;
    m_emux = 0;
    m_sspri = kSspriReset;
    m_sac = 0;
    m_tmlb = 0;
    m_pending = 0;
    m_active = -1;
    update_irq();
}

void Adc::set_irq_line(unsigned sequencer, IrqLine line)
{
    // A sequencer number out of range is ignored.
    if (sequencer < kSequencers) {
        m_irq_line[sequencer].connect(std::move(line));
    }
}

std::uint32_t Adc::read_register(std::uint32_t offset)
{
    // The sequencers' register blocks lie at equal distances, so the quotient is the sequencer and
    // the remainder its register: base + 2 strides + kSsFifo is the FIFO of sequencer 2.
    if (offset >= kSequencerBase && offset < kSequencerBase + kSequencers * kSequencerStride) {
        const std::uint32_t relative = offset - kSequencerBase;
        return read_sequencer(relative / kSequencerStride, relative % kSequencerStride);
    }
    switch (offset) {
    case kActss:
        // The busy bit is worked out at each read and is not stored in m_actss.
        return m_actss | (busy() ? kActssBusy : 0);
    case kRis:
        return m_ris;
    case kIm:
        return m_im;
    case kIsc:
        return m_ris & m_im;
    case kOstat:
        return m_ostat;
    case kEmux:
        return m_emux;
    case kUstat:
        return m_ustat;
    case kSspri:
        return m_sspri;
    case kPssi:
        return 0;
    case kSac:
        return m_sac;
    case kTmlb:
        return m_tmlb;
    default:
        guest_error(name(), "read of unknown register " + hex(offset));
        return 0;
    }
}

void Adc::write_register(std::uint32_t offset, std::uint32_t value)
{
    if (offset >= kSequencerBase && offset < kSequencerBase + kSequencers * kSequencerStride) {
        const std::uint32_t relative = offset - kSequencerBase;
        write_sequencer(relative / kSequencerStride, relative % kSequencerStride, value);
        return;
    }
    switch (offset) {
    case kActss: {
        // The old value shows which sequencers are being switched off: going from 0xF to 0xD
        // abandons sequencer 1. Only after that may the next sequence start, since abandoning the
        // running one is what frees the converter.
        const std::uint32_t previous = m_actss;
        m_actss = value & 0xF;
        check_triggers();
        for (unsigned n = 0; n < kSequencers; ++n) {
            if ((previous & (1u << n)) && !(m_actss & (1u << n))) {
                abandon(n);
            }
        }
        start_next_sequence();
        update_irq();
        return;
    }
    case kIm:
        if (value & 0xF0000u) {
            throw Unmodelled(name(), "digital comparator interrupts");
        }
        // Raw status is collected even while masked, so unmasking can raise a line at once.
        m_im = value & 0xF;
        update_irq();
        return;
    case kIsc:
        // Writing a one clears that bit: with 0b0101 pending, a write of 0b0001 leaves 0b0100.
        m_ris &= ~(value & 0xF);
        update_irq();
        return;
    case kOstat:
        m_ostat &= ~(value & 0xF);
        return;
    case kEmux:
        m_emux = value & 0xFFFF;
        for (unsigned n = 0; n < kSequencers; ++n) {
            const unsigned source = trigger_of(n);
            if (source > 8 && source != kTriggerAlways) {
                guest_error(name(), "reserved trigger select " + hex(value & 0xFFFF));
            }
        }
        check_triggers();
        // A sequencer set to kTriggerAlways needs no further event, so it may start with this
        // write.
        start_next_sequence();
        return;
    case kUstat:
        m_ustat &= ~(value & 0xF);
        return;
    case kSspri:
        m_sspri = value & 0x3333;
        return;
    case kPssi:
        if (value & ~0xFu) {
            throw Unmodelled(name(), "synchronised sampling of several converters");
        }
        // Sequencers started together are served in priority order.
        for (unsigned n = 0; n < kSequencers; ++n) {
            if (value & (1u << n)) {
                trigger(n);
            }
        }
        // Started only after all requested bits are pending; starting inside the loop would let
        // the lowest number win over a better priority.
        start_next_sequence();
        return;
    case kSac:
        m_sac = value & 0x7;
        if (m_sac > kMaxAveragingShift) {
            guest_error(name(), "reserved averaging control " + hex(value) + ": 64 samples used");
        }
        return;
    case kTmlb:
        if (value & 1u) {
            throw Unmodelled(name(), "test mode loopback");
        }
        m_tmlb = 0;
        return;
    case kRis:
        guest_error(name(), "write to read-only register " + hex(offset));
        return;
    default:
        guest_error(name(), "write to unknown register " + hex(offset));
        return;
    }
}

std::uint32_t Adc::read_sequencer(unsigned n, std::uint32_t reg)
{
    Sequencer& seq = m_seq[n];
    switch (reg) {
    case kSsMux:
        return seq.mux;
    case kSsCtl:
        return seq.ctl;
    case kSsFifo: {
        if (seq.count == 0) {
            // The silicon hands back whatever the slot last held.
            m_ustat |= 1u << n;
            // The head stays where it is and the count stays 0, so an underflow does not disturb
            // later results.
            return seq.fifo[seq.head];
        }
        const std::uint16_t value = seq.fifo[seq.head];
        seq.head = (seq.head + 1) % kDepth[n];
        --seq.count;
        return value;
    }
    case kSsFstat: {
        // The tail is the slot that the next result will fill: with a depth of 8, head 6 and count
        // 3 give 9 % 8 = 1. Head and tail are equal both when the FIFO is empty and when it is
        // full; the count tells the two apart.
        const unsigned tail = (seq.head + seq.count) % kDepth[n];
        std::uint32_t status = tail | (seq.head << kFstatHeadShift);
        if (seq.count == 0) {
            status |= kFstatEmpty;
        }
        if (seq.count == kDepth[n]) {
            status |= kFstatFull;
        }
        return status;
    }
    case kSsOp:
        return seq.op;
    case kSsDc:
        return seq.dc;
    case kSsEmux:
        return seq.emux;
    default:
        guest_error(name(), "read of unknown register " + hex(kSequencerBase + n * kSequencerStride + reg));
        return 0;
    }
}

void Adc::write_sequencer(unsigned n, std::uint32_t reg, std::uint32_t value)
{
    Sequencer& seq = m_seq[n];
    // Each sequencer's registers have one 4-bit field per step it has.
    const std::uint32_t nibbles = kDepth[n] == 8 ? 0xFFFFFFFFu : (1u << (4 * kDepth[n])) - 1;
    switch (reg) {
    case kSsMux:
        seq.mux = value & nibbles;
        return;
    case kSsCtl:
        seq.ctl = value & nibbles;
        return;
    case kSsOp:
        // One enable per step, in bit 0 of its nibble.
        seq.op = value & nibbles & 0x11111111u;
        return;
    case kSsDc:
        seq.dc = value & nibbles;
        return;
    case kSsEmux:
        seq.emux = value & nibbles & 0x11111111u;
        return;
    case kSsFifo:
    case kSsFstat:
        guest_error(name(), "write to read-only register " + hex(kSequencerBase + n * kSequencerStride + reg));
        return;
    default:
        guest_error(name(), "write to unknown register " + hex(kSequencerBase + n * kSequencerStride + reg));
        return;
    }
}

void Adc::check_triggers() const
{
    for (unsigned n = 0; n < kSequencers; ++n) {
        // A disabled sequencer may hold any source; it is checked when it is enabled, as writes to
        // both kActss and kEmux come here.
        if (!(m_actss & (1u << n))) {
            continue;
        }
        const unsigned source = trigger_of(n);
        if (source >= 1 && source <= 4) {
            throw Unmodelled(name(), source == 4 ? "external pin trigger" : "analogue comparator trigger");
        }
        if (source >= 6 && source <= 8) {
            throw Unmodelled(name(), "PWM trigger");
        }
    }
}

void Adc::timer_trigger()
{
    for (unsigned n = 0; n < kSequencers; ++n) {
        if (trigger_of(n) == kTriggerTimer) {
            trigger(n);
        }
    }
    start_next_sequence();
}

void Adc::trigger(unsigned n)
{
    if (!(m_actss & (1u << n))) {
        return;  // an inactive sequencer ignores its triggers
    }
    // One bit, not a counter: further triggers before the sequence starts merge into one run.
    m_pending |= 1u << n;
}

void Adc::start_next_sequence()
{
    // A running sequence is not interrupted, even by a better priority. finish_step() calls again
    // once it has ended.
    if (m_active >= 0) {
        return;
    }
    std::uint32_t candidates = m_pending & m_actss;
    for (unsigned n = 0; n < kSequencers; ++n) {
        // These need no pending bit, so they are candidates again each time the converter is free.
        if ((m_actss & (1u << n)) && trigger_of(n) == kTriggerAlways) {
            candidates |= 1u << n;
        }
    }
    int chosen = -1;
    unsigned best = 0;
    for (unsigned n = 0; n < kSequencers; ++n) {
        // The smaller number is served first: with m_sspri at 0x0123, sequencer 3 has priority 0
        // and goes before sequencer 0 with 3.
        const unsigned priority = (m_sspri >> (4 * n)) & 3u;
        // Equal priorities are a guest mistake; the lower sequencer wins.
        if ((candidates & (1u << n)) && (chosen < 0 || priority < best)) {
            chosen = static_cast<int>(n);
            best = priority;
        }
    }
    if (chosen < 0) {
        return;
    }
    // Cleared at the start, not at the end, so that a trigger arriving during the sequence queues
    // another run.
    m_pending &= ~(1u << chosen);
    m_active = chosen;
    m_step = 0;
    start_step();
}

void Adc::start_step()
{
    const Sequencer& seq = m_seq[static_cast<unsigned>(m_active)];
    const unsigned control = (seq.ctl >> (4 * m_step)) & 0xF;
    if (control & kStepDifferential) {
        throw Unmodelled(name(), "differential sampling");
    }
    if (control & kStepTemperature) {
        throw Unmodelled(name(), "temperature sensor");
    }
    if ((seq.op >> (4 * m_step)) & 1u) {
        throw Unmodelled(name(), "digital comparator");
    }
    // The input is latched here: a multiplexer write from now on applies to
    // the next conversion.
    m_channel = ((seq.mux >> (4 * m_step)) & 0xF) | (((seq.emux >> (4 * m_step)) & 1u) << 4);
    m_samples = 1u << std::min<unsigned>(m_sac, kMaxAveragingShift);
    m_sum = 0;
    m_step_start = m_sample_timer.scheduler().now();
    m_samples_taken = 0;
    take_sample(m_step_start);
    // The timer fires one sample time after the last sample. With 4 samples they fall at 0, 1, 2
    // and 3 sample times, and the step ends at 4.
    m_sample_timer.arm_at(m_step_start + m_samples * kSampleTime);
}

void Adc::take_sample(Picos at)
{
    // Without a connected input every channel reads 0; larger values are clamped to the
    // converter's full scale.
    const unsigned value = m_input ? m_input(m_channel, at) : 0;
    m_sum += std::min<unsigned>(value, kMaxResult);
    ++m_samples_taken;
}

// Sample k of a step is taken k sample times after its start.
void Adc::take_due_samples()
{
    if (m_active < 0) {
        return;
    }
    const Picos now = m_sample_timer.scheduler().now();
    // Catches up on samples whose time has passed, giving the input each one's own time. If 2.5
    // sample times have gone by, samples 0, 1 and 2 are taken; m_samples_taken keeps a later call
    // from taking them twice.
    while (m_samples_taken < m_samples) {
        const Picos at = m_step_start + m_samples_taken * kSampleTime;
        if (at > now) {
            break;
        }
        take_sample(at);
    }
}

void Adc::step_done()
{
    // The timer's expiry lies past the time of every sample in the step, so this completes the sum
    // before it is averaged.
    take_due_samples();
    finish_step();
}

void Adc::finish_step()
{
    const unsigned n = static_cast<unsigned>(m_active);
    Sequencer& seq = m_seq[n];
    const std::uint16_t result =
        static_cast<std::uint16_t>(m_sum >> std::min<unsigned>(m_sac, kMaxAveragingShift));
    // On overflow the stored results are kept and the sequence continues, including the step's
    // interrupt.
    if (seq.count == kDepth[n]) {
        m_ostat |= 1u << n;  // the new result is lost
    } else {
        seq.fifo[(seq.head + seq.count) % kDepth[n]] = result;
        ++seq.count;
    }
    const unsigned control = (seq.ctl >> (4 * m_step)) & 0xF;
    if (control & kStepInterrupt) {
        m_ris |= 1u << n;
    }
    bool last = (control & kStepEnd) != 0;
    // There is no control field beyond the sequencer's depth, so the sequence must end here even
    // without its end bit.
    if (!last && m_step + 1 >= kDepth[n]) {
        guest_error(name(), "sequence without an end step: stopped after its last step");
        last = true;
    }
    if (last) {
        // Must come first, as start_next_sequence() returns at once while a sequence is active.
        m_active = -1;
        start_next_sequence();
    } else {
        ++m_step;
        start_step();
    }
    update_irq();
}

// Drops a sequencer's waiting trigger and, if it is running, its unfinished step without storing a
// result; FIFO entries stay. The caller must start the next sequence.
void Adc::abandon(unsigned n)
{
    m_pending &= ~(1u << n);
    if (m_active == static_cast<int>(n)) {
        // Has to run before m_active is cleared, since it does nothing without an active sequence.
        // The input thus still sees the samples due by now, though their sum is discarded.
        take_due_samples();
        m_sample_timer.cancel();
        m_active = -1;
    }
}

void Adc::update_irq()
{
    // Every line is set to its current level, high or low, so this also withdraws interrupts that
    // were cleared or masked.
    for (unsigned n = 0; n < kSequencers; ++n) {
        m_irq_line[n].set((m_ris & m_im & (1u << n)) != 0);
    }
}

}  // namespace sim
