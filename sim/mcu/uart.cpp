/*
 * Models the transmit side of a serial port: data writes fill a ring buffer, and one timer stands
 * for the shift register. start_next moves the oldest character into the shifter and arms the
 * timer for one frame; character_done then starts the following character and hands the finished
 * one to the sink, so a burst drains by itself. Data and control writes also call start_next,
 * which sets an idle transmitter going. Code that changes the interrupt status or mask must call
 * update_irq afterwards to bring the interrupt line into step.
 */
#include "sim/mcu/uart.h"

#include <cstdio>
#include <string>

#include "sim/core/diag.h"

namespace sim {

namespace {

// Identification registers from 0xFD0 on: peripheral ID 4-7, 0-3, cell ID 0-3.
constexpr std::array<std::uint32_t, 12> kIdentification = {
    0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x18, 0x01, 0x0D, 0xF0, 0x05, 0xB1,
};

// Transmit trigger levels of the FIFO level select field, in characters.
constexpr std::array<unsigned, 5> kTxTriggerLevels = {2, 4, 8, 12, 14};

}  // namespace

Uart::Uart(Scheduler& scheduler, const ClockTree& clock)
    : m_clock(clock), m_shift_timer(scheduler, [this] { character_done(); })
{
    reset();
}

void Uart::reset()
{
    // Drops the character in flight; otherwise character_done would fire on the cleared state.
    m_shift_timer.cancel();
    m_head = 0;
    m_count = 0;
    m_shifting = false;
    m_ilpr = 0;
    m_ibrd = 0;
    m_fbrd = 0;
    m_ibrd_live = 0;
    m_fbrd_live = 0;
    m_lcrh = 0;
    m_ctl = kCtlReset;
    m_ifls = kIflsReset;
    m_im = 0;
    m_ris = 0;
    m_dmactl = 0;
    update_irq();
}

std::uint32_t Uart::read_register(std::uint32_t offset)
{
    switch (offset) {
    case kDr:
        return 0;  // nothing is ever received
    case kRsrEcr:
        return 0;
    case kFr: {
        std::uint32_t flags = kFrRxfe;
        if (m_count == 0) {
            flags |= kFrTxfe;
        }
        if (m_count >= depth()) {
            flags |= kFrTxff;
        }
        // Characters waiting behind a disabled transmitter count as busy too.
        if (m_shifting || m_count != 0) {
            flags |= kFrBusy;
        }
        return flags;
    }
    case kIlpr:
        return m_ilpr;
    case kIbrd:
        return m_ibrd;
    case kFbrd:
        return m_fbrd;
    case kLcrh:
        return m_lcrh;
    case kCtl:
        return m_ctl;
    case kIfls:
        return m_ifls;
    case kIm:
        return m_im;
    case kRis:
        return m_ris;
    case kMis:
        return m_ris & m_im;
    case kIcr:
        return 0;
    case kDmaCtl:
        return m_dmactl;
    default:
        // The upper bound keeps the index within the twelve table entries, 0xFFC being the last.
        if (offset >= kPeriphId4 && offset <= 0xFFC) {
            return kIdentification[(offset - kPeriphId4) / 4];
        }
        guest_error(name(), "read of unknown register " + hex(offset));
        return 0;
    }
}

void Uart::write_register(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case kDr:
        write_data(value);
        return;
    case kRsrEcr:
        return;  // clears the receive errors, of which there are none
    case kFr:
        // Read-only; the baud set-up routine writes it anyway.
        return;
    case kIlpr:
        m_ilpr = value & 0xFF;
        return;
    case kIbrd:
        // Only stored here. The divisors in use, m_ibrd_live and m_fbrd_live, are loaded by a line
        // control write, so the guest must write LCRH after changing the baud rate.
        m_ibrd = value & 0xFFFF;
        return;
    case kFbrd:
        m_fbrd = value & 0x3F;
        return;
    case kLcrh:
        write_line_control(value);
        return;
    case kCtl:
        write_control(value);
        return;
    case kIfls:
        m_ifls = value & 0x3F;
        // Bits 2-0 select the transmit level and bits 5-3 the receive level. A reserved value is
        // reported but kept, and tx_trigger_level then substitutes 8 characters.
        if ((m_ifls & 7u) >= kTxTriggerLevels.size() || ((m_ifls >> 3) & 7u) >= kTxTriggerLevels.size()) {
            guest_error(name(), "reserved FIFO level select " + hex(value));
        }
        return;
    case kIm:
        m_im = value & kIntMask;
        update_irq();
        return;
    case kIcr:
        m_ris &= ~(value & kIntMask);
        update_irq();
        return;
    case kDmaCtl:
        m_dmactl = value & 0x7;
        return;
    case kRis:
    case kMis:
        guest_error(name(), "write to read-only register " + hex(offset));
        return;
    default:
        guest_error(name(), "write to unknown register " + hex(offset));
        return;
    }
}

void Uart::write_data(std::uint32_t value)
{
    if (m_count >= depth()) {
        // The silicon drops the character without any flag.
        guest_error(name(), "write to a full transmit FIFO: character lost");
        return;
    }
    m_fifo[(m_head + m_count) % kFifoDepth] = static_cast<std::uint8_t>(value);
    ++m_count;
    // Has to precede start_next: with the shifter idle, the character moves on at once and the
    // interrupt is raised again.
    if (!(m_lcrh & kLcrhFen)) {
        // In character mode a write is what clears the transmit interrupt.
        m_ris &= ~kIntTx;
    }
    // The character is already queued, and write_control sends it once the transmitter is enabled.
    if (!can_transmit()) {
        guest_error(name(), "character written while the UART or its transmitter is disabled: it waits");
    }
    start_next();
    update_irq();
}

// The unsupported modes throw before m_ctl is touched, so a refused write leaves the old control
// value in force.
void Uart::write_control(std::uint32_t value)
{
    if (value & (kCtlSiren | 0x4u)) {
        throw Unmodelled(name(), "IrDA mode");
    }
    if (value & kCtlLbe) {
        throw Unmodelled(name(), "loopback");
    }
    if (value & (kCtlRtsen | kCtlCtsen)) {
        throw Unmodelled(name(), "hardware flow control");
    }
    m_ctl = value & 0x0FBF;
    start_next();
    update_irq();
}

void Uart::write_line_control(std::uint32_t value)
{
    if (value & kLcrhBrk) {
        throw Unmodelled(name(), "sending a break");
    }
    const bool fifo_was_on = (m_lcrh & kLcrhFen) != 0;
    m_lcrh = value & 0xFF;
    // Affects the next character to start; one already in the shifter keeps the duration its timer
    // was armed with.
    m_ibrd_live = m_ibrd;
    m_fbrd_live = m_fbrd;
    if (fifo_was_on && !(m_lcrh & kLcrhFen) && m_count > 1) {
        guest_error(name(), "FIFOs disabled while holding several characters");
    }
}

unsigned Uart::tx_trigger_level() const
{
    const unsigned select = m_ifls & 7u;
    return select < kTxTriggerLevels.size() ? kTxTriggerLevels[select] : kTxTriggerLevels[2];
}

// Start bit, data, parity and stop bits. Length field 3 without parity and with one stop bit gives
// 1 + 8 + 0 + 1 = 10.
unsigned Uart::frame_bits() const
{
    const unsigned data_bits = 5 + ((m_lcrh >> kLcrhWlenShift) & 3u);
    const unsigned parity = (m_lcrh & kLcrhPen) ? 1 : 0;
    const unsigned stop = (m_lcrh & kLcrhStp2) ? 2 : 1;
    return 1 + data_bits + parity + stop;
}

// Example: 50 MHz, integer divisor 27, fraction 8, 10-bit frame: the divisor is 64 x 27 + 8 =
// 1736, the frame takes 10 x 16 x 1736 / 64 = 4340 clocks, or 86.8 us. The product needs 128 bits:
// at the largest divisor and 12 bits it is about 8 x 10^20, beyond 64 bits.
Picos Uart::frame_time() const
{
    const std::uint64_t hz = m_clock.system_hz();
    // The divisor counts in 1/64ths of a bit unit of 16 (high-speed: 8) clocks.
    const std::uint64_t divisor = 64ull * m_ibrd_live + m_fbrd_live;
    // Zero tells start_next that no frame can be timed. A fraction alone does not count as a
    // divisor.
    if (m_ibrd_live == 0 || hz == 0) {
        return 0;
    }
    const std::uint64_t clocks_per_unit = (m_ctl & kCtlHse) ? 8 : 16;
    const unsigned __int128 numerator =
        static_cast<unsigned __int128>(frame_bits()) * clocks_per_unit * divisor * kPicosPerSecond;
    return static_cast<Picos>(numerator / (static_cast<unsigned __int128>(64) * hz));
}

bool Uart::can_transmit() const { return (m_ctl & kCtlUarten) && (m_ctl & kCtlTxe); }

// Does nothing while a character is shifting, the queue is empty or transmission is disabled, so
// callers need not check first.
void Uart::start_next()
{
    if (m_shifting || m_count == 0 || !can_transmit()) {
        return;
    }
    // Checked before the character is taken out, so with a zero divisor it stays queued.
    const Picos duration = frame_time();
    if (duration == 0) {
        guest_error(name(), "transmitting with a zero baud divisor: nothing is sent");
        return;
    }
    // The count falls by one per call, so a trigger level of 8 fires exactly on the step from 9 to
    // 8.
    const unsigned before = m_count;
    m_shift_char = m_fifo[m_head];
    m_head = (m_head + 1) % kFifoDepth;
    --m_count;
    m_shifting = true;
    m_shift_timer.arm_in(duration);

    if (m_lcrh & kLcrhFen) {
        // The interrupt marks the passage through the level, not the level:
        // a FIFO that never filled beyond it raises nothing.
        const unsigned trigger = tx_trigger_level();
        if (before > trigger && m_count <= trigger) {
            m_ris |= kIntTx;
        }
    } else {
        m_ris |= kIntTx;  // the holding register has emptied
    }
}

void Uart::character_done()
{
    // Cleared first, or start_next would return at once and the queue would stall.
    m_shifting = false;
    const unsigned data_bits = 5 + ((m_lcrh >> kLcrhWlenShift) & 3u);
    // Extracted before start_next overwrites m_shift_char. Bits beyond the word length are cut
    // off: with 7 data bits, 0xC1 arrives as 0x41.
    const std::uint8_t character = static_cast<std::uint8_t>(m_shift_char & ((1u << data_bits) - 1));
    start_next();
    update_irq();
    // Without a pin callback the pin counts as connected. A lost character still took its full
    // frame time, and the next one is already under way.
    if (m_tx_pin && !m_tx_pin()) {
        guest_error(name(), "character sent while the transmit pin is not given to the UART as a digital pin: lost");
        return;
    }
    if (m_sink) {
        m_sink(character);
    }
}

// The line is a level: it stays up until the status bit is cleared or masked.
void Uart::update_irq() { m_irq_line.set((m_ris & m_im) != 0); }

}  // namespace sim
