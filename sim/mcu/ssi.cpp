/*
 * Models a serial port that moves whole frames, not single bits. Data writes fill the transmit
 * FIFO; start_next() moves one frame to the shifter and arms the frame timer, and frame_done()
 * swaps it with the attached device, queues the reply and starts the next. When the port falls
 * idle with replies unread, a second timer runs towards the receive timeout. The interrupt level
 * is recomputed from the FIFO counts and two latched bits, so code that changes any of these must
 * call update_irq() afterwards.
 */
#include "sim/mcu/ssi.h"

#include <cstdio>
#include <string>

#include "sim/core/diag.h"

namespace sim {

namespace {

// Identification registers from 0xFD0 on: peripheral ID 4-7, 0-3, cell ID 0-3.
constexpr std::array<std::uint32_t, 12> kIdentification = {
    0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x18, 0x01, 0x0D, 0xF0, 0x05, 0xB1,
};

}  // namespace

Ssi::Ssi(Scheduler& scheduler, const ClockTree& clock)
    : m_clock(clock),
      m_frame_timer(scheduler, [this] { frame_done(); }),
      m_timeout_timer(scheduler, [this] { timeout(); })
{
    reset();
}

// The attached device stays connected. With the FIFO empty the raw transmit bit is set straight
// away, but the cleared mask keeps the interrupt line low.
void Ssi::reset()
{
    m_frame_timer.cancel();
    m_timeout_timer.cancel();
    m_tx = {};
    m_rx = {};
    m_shifting = false;
    m_cr0 = 0;
    m_cr1 = 0;
    m_cpsr = 0;
    m_im = 0;
    m_ris_latched = 0;
    m_dmactl = 0;
    update_irq();
}

// The two FIFO bits are derived on each call and so cannot be cleared by a register write; they go
// away only when the FIFOs move. At exactly four entries, both thresholds count as reached.
std::uint32_t Ssi::raw_status() const
{
    std::uint32_t ris = m_ris_latched;
    if (m_tx.count <= kFifoDepth / 2) {
        ris |= kIntTx;
    }
    if (m_rx.count >= kFifoDepth / 2) {
        ris |= kIntRx;
    }
    return ris;
}

std::uint32_t Ssi::read_register(std::uint32_t offset)
{
    switch (offset) {
    case kCr0:
        return m_cr0;
    case kCr1:
        return m_cr1;
    case kDr:
        // This read has side effects: it removes a frame and may restart the idle count.
        return read_data();
    case kSr: {
        std::uint32_t status = 0;
        if (m_tx.count == 0) {
            status |= kSrTfe;
        }
        if (!m_tx.full()) {
            status |= kSrTnf;
        }
        if (m_rx.count != 0) {
            status |= kSrRne;
        }
        if (m_rx.full()) {
            status |= kSrRff;
        }
        // Queued frames count as busy even when the port is disabled and nothing is being shifted.
        if (m_shifting || m_tx.count != 0) {
            status |= kSrBsy;
        }
        return status;
    }
    case kCpsr:
        return m_cpsr;
    case kIm:
        return m_im;
    case kRis:
        return raw_status();
    case kMis:
        return raw_status() & m_im;
    case kIcr:
        return 0;
    case kDmaCtl:
        return m_dmactl;
    default:
        if (offset >= kPeriphId4 && offset <= 0xFFC) {
            // The registers are one word apart: offset 0xFE0 gives index 4, and the last one,
            // 0xFFC, gives index 11, the end of the table.
            return kIdentification[(offset - kPeriphId4) / 4];
        }
        guest_error(name(), "read of unknown register " + hex(offset));
        return 0;
    }
}

void Ssi::write_register(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case kCr0:
        m_cr0 = value & 0xFFFF;
        // Checked after a write to either control register, since the format may be chosen before
        // or after the port is enabled.
        check_mode();
        return;
    case kCr1:
        m_cr1 = value & 0xF;
        check_mode();
        // Enabling the port sends frames that were queued beforehand. Taking one out can bring the
        // transmit FIFO down to its interrupt level, hence the update that follows.
        start_next();
        update_irq();
        return;
    case kDr:
        write_data(value);
        return;
    case kCpsr:
        // The prescaler is even; its lowest bit always reads 0.
        m_cpsr = value & 0xFE;
        // Writing 3 stores 2. Writing 1 stores 0, which start_next() refuses to clock with.
        if (value & 1u) {
            guest_error(name(), "odd clock prescaler " + hex(value & 0xFF));
        }
        return;
    case kIm:
        m_im = value & 0xF;
        update_irq();
        return;
    case kIcr:
        m_ris_latched &= ~(value & (kIntRor | kIntRt));
        update_irq();
        return;
    case kDmaCtl:
        m_dmactl = value & 0x3;
        return;
    case kSr:
    case kRis:
    case kMis:
        guest_error(name(), "write to read-only register " + hex(offset));
        return;
    default:
        guest_error(name(), "write to unknown register " + hex(offset));
        return;
    }
}

// A disabled port may hold any setting; only an enabled one must be a master in format 0, the SPI
// format, which passes through without a throw.
void Ssi::check_mode() const
{
    if (!(m_cr1 & kCr1Sse)) {
        return;
    }
    if (m_cr1 & kCr1Ms) {
        throw Unmodelled(name(), "slave mode");
    }
    const unsigned format = (m_cr0 >> kCr0FrfShift) & 3u;
    if (format == 1) {
        throw Unmodelled(name(), "TI synchronous serial frame format");
    }
    if (format == 2) {
        throw Unmodelled(name(), "Microwire frame format");
    }
    if (format == 3) {
        throw Unmodelled(name(), "reserved frame format");
    }
}

void Ssi::write_data(std::uint32_t value)
{
    if (m_tx.full()) {
        guest_error(name(), "write to a full transmit FIFO: frame lost");
        return;
    }
    // The FIFO may be filled before the port is enabled.
    m_tx.push(static_cast<std::uint16_t>(value & ((1u << frame_bits()) - 1)));
    // Does nothing while a frame is being shifted. On an idle, enabled port the frame leaves the
    // FIFO at once, so nine quick writes fit: one in the shifter and eight queued.
    start_next();
    update_irq();
}

std::uint32_t Ssi::read_data()
{
    // An empty FIFO reads as 0 and changes no state.
    if (m_rx.count == 0) {
        return 0;
    }
    const std::uint16_t value = m_rx.pop();
    if (m_rx.count != 0 && !m_shifting) {
        // The idle count restarts with every read of data still waiting.
        m_timeout_timer.arm_in(kTimeoutBits * bit_time());
    }
    update_irq();
    return value;
}

unsigned Ssi::spi_mode() const
{
    return ((m_cr0 & kCr0Spo) ? 2u : 0u) | ((m_cr0 & kCr0Sph) ? 1u : 0u);
}

unsigned Ssi::frame_bits() const
{
    const unsigned dss = m_cr0 & kCr0DssMask;
    // The field holds the frame size less one, so 7 means 8 bits. The values 0 to 2 are reserved
    // and treated as 4 bits.
    return dss < 3 ? 4 : dss + 1;
}

Picos Ssi::bit_time() const
{
    const std::uint64_t hz = m_clock.system_hz();
    if (m_cpsr == 0 || hz == 0) {
        return 0;
    }
    // A prescaler of 2 and a serial clock rate of 24 give 2 x 25 = 50 clocks, which is 1
    // microsecond per bit at 50 MHz.
    const std::uint64_t clocks = static_cast<std::uint64_t>(m_cpsr) * (1 + (m_cr0 >> kCr0ScrShift));
    return cycles_to_picos(clocks, hz);
}

void Ssi::start_next()
{
    if (m_shifting || m_tx.count == 0 || !(m_cr1 & kCr1Sse)) {
        return;
    }
    const Picos bit = bit_time();
    if (bit == 0) {
        guest_error(name(), "enabled with a zero clock prescaler: nothing is clocked");
        return;
    }
    if ((m_cr0 & kCr0DssMask) < 3) {
        guest_error(name(), "reserved data size " + hex(m_cr0 & kCr0DssMask) + ": 4-bit frames used");
    }
    // The size is fixed for the whole frame here, so a write to control 0 in the meantime does not
    // change how frame_done() masks the reply.
    m_shift_bits = frame_bits();
    m_shift_out = m_tx.pop();
    m_shifting = true;
    // The line is no longer idle, so a receive timeout in progress is dropped; frame_done() begins
    // a new one if needed.
    m_timeout_timer.cancel();
    m_frame_timer.arm_in(m_shift_bits * bit);
}

void Ssi::frame_done()
{
    // Must be cleared before start_next(), which returns at once while a frame is in the shifter.
    m_shifting = false;
    const std::uint32_t mask = (1u << m_shift_bits) - 1;
    std::uint32_t in = mask;  // the data line's pull-up
    // Loopback comes first, so an attached device does not see frames sent in that mode.
    if (m_cr1 & kCr1Lbm) {
        in = m_shift_out;
    } else if (m_device) {
        in = m_device->exchange(m_shift_out, m_shift_bits) & mask;
    }
    // On overrun the eight older frames are kept, and the exchange with the device has already
    // taken place.
    if (m_rx.full()) {
        m_ris_latched |= kIntRor;  // the new frame is lost
    } else {
        m_rx.push(static_cast<std::uint16_t>(in));
    }
    start_next();
    // Tested after start_next(), so the idle count begins only when no further frame follows.
    if (!m_shifting && m_rx.count != 0) {
        m_timeout_timer.arm_in(kTimeoutBits * bit_time());
    }
    update_irq();
}

void Ssi::timeout()
{
    // Reading the last frame does not cancel the timer, so it can fire with the FIFO already
    // empty; that case must not latch the interrupt.
    if (m_rx.count != 0 && !m_shifting) {
        m_ris_latched |= kIntRt;
        update_irq();
    }
}

void Ssi::update_irq() { m_irq_line.set((raw_status() & m_im) != 0); }

}  // namespace sim
