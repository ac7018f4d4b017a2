/*
 * Register accesses drive three paths of a network controller: PHY management, frame transmission
 * and frame reception. The first two run on scheduler timers: a register write starts the work and
 * arms a timer, whose callback completes it and raises a status bit. Reception has no timer:
 * receive_frame() checks a frame and stores it at once as a whole record in a byte ring, which
 * pop_rx_word() empties a word at a time. The paths share m_ris, and a change to m_ris or m_im is
 * followed by update_irq() so that the interrupt line keeps up with them.
 */
#include "sim/mcu/ethernet.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/core/diag.h"

namespace sim {

namespace {

// Entry n is the CRC register after the eight bits of n have been shifted out, lowest bit first.
// For n = 0x80 seven shifts leave 1, and the eighth folds in the polynomial, giving 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc_table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

// One byte of the IEEE 802.3 frame check sequence (reflected CRC-32).
constexpr std::uint32_t crc_step(std::uint32_t crc, std::uint8_t byte)
{
    return kCrcTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

// Two 6-byte addresses and the 2-byte length or type field.
constexpr std::size_t kHeaderBytes = 14;
constexpr std::size_t kFcsBytes = 4;
constexpr std::size_t kPreambleBytes = 8;  // preamble and start delimiter
constexpr std::size_t kGapBytes = 12;      // inter-frame gap

}  // namespace

EthernetMac::EthernetMac(Scheduler& scheduler, const ClockTree& clock)
    : m_clock(clock),
      m_mii_timer(scheduler, [this] { mii_done(); }),
      m_tx_timer(scheduler, [this] { transmit_done(); })
{
    m_tx_record.reserve(kTxFifoBytes);
    m_tx_frame.reserve(kTxFifoBytes);
    reset();
}

// Timers are cancelled first so that no callback from before the reset can raise a status bit
// afterwards. The receive counters, the frame sink and the interrupt connection are kept.
void EthernetMac::reset()
{
    m_mii_timer.cancel();
    m_tx_timer.cancel();
    m_phy.reset();
    m_ris = 0;
    m_im = kImReset;
    m_rctl = kRctlReset;
    m_tctl = 0;
    m_ia0 = 0;
    m_ia1 = 0;
    m_thr = kThrReset;
    m_mctl = 0;
    m_mdv = kMdvReset;
    m_mtxd = 0;
    m_mrxd = 0;
    m_ts = 0;
    m_led = 0;
    m_mdix = 0;
    // Keeps the PHY's pair swap in step with the m_mdix value just cleared.
    m_phy.set_swapped(false);
    m_tx_record.clear();
    m_tx_frame.clear();
    m_tx_requested = false;
    m_tx_busy = false;
    reset_rx_fifo();
    update_irq();
}

std::uint32_t EthernetMac::read_register(std::uint32_t offset)
{
    switch (offset) {
    case kRis:
        return m_ris;
    case kIm:
        return m_im;
    case kRctl:
        return m_rctl;
    case kTctl:
        return m_tctl;
    case kData:
        return pop_rx_word();
    case kIa0:
        return m_ia0;
    case kIa1:
        return m_ia1;
    case kThr:
        return m_thr;
    case kMctl:
        if (m_mctl & kMctlStart) {
            // Only the transaction's end clears the bit.
            m_mii_timer.scheduler().hold_read();
        }
        return m_mctl;
    case kMdv:
        return m_mdv;
    case kMtxd:
        return m_mtxd;
    case kMrxd:
        return m_mrxd;
    case kNp:
        // At most kMaxRecords (32) records can wait, so the count fits the six bits.
        return static_cast<std::uint32_t>(m_rx_records) & 0x3F;
    case kTr:
        return (m_tx_requested || m_tx_busy) ? 1u : 0u;
    case kTs:
        return m_ts;
    case kLed:
        return m_led;
    case kMdix:
        return m_mdix;
    default:
        guest_error(name(), "read of unknown register " + hex(offset));
        return 0;
    }
}

void EthernetMac::write_register(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case kRis:
        // Each bit written as 1 clears that status bit; bits written as 0 stay raised.
        m_ris &= ~(value & kIntAll);  // acknowledge
        update_irq();
        return;
    case kIm:
        m_im = value & kIntAll;
        update_irq();
        return;
    case kRctl:
        if (value & kRctlRstFifo) {
            reset_rx_fifo();  // the bit clears itself
        }
        // The mask drops the FIFO reset bit, so it reads back as 0.
        m_rctl = value & 0x0F;
        return;
    case kTctl:
        m_tctl = value & (kTctlTxEn | kTctlPadEn | kTctlCrc | kTctlDuplex);
        // Enabling the transmitter may release a request that was made while it was off.
        start_transmit();
        return;
    case kData:
        push_tx_word(value);
        return;
    case kIa0:
        m_ia0 = value;
        return;
    case kIa1:
        m_ia1 = value & 0xFFFF;
        return;
    case kThr:
        m_thr = value & 0x3F;
        return;
    case kMctl:
        write_mii_control(value);
        return;
    case kMdv:
        m_mdv = value & 0xFF;
        return;
    case kMtxd:
        m_mtxd = value & 0xFFFF;
        return;
    case kMrxd:
        m_mrxd = value & 0xFFFF;
        return;
    case kTr:
        if (value & 1u) {
            if (m_tx_requested || m_tx_busy) {
                guest_error(name(), "transmit requested while a frame is still going: ignored");
                return;
            }
            // The request is recorded before the attempt, so it stays pending if the transmitter
            // is disabled and the next write to the transmit control tries again.
            m_tx_requested = true;
            start_transmit();
        }
        return;
    case kTs:
        if (value & 1u) {
            throw Unmodelled(name(), "time stamps");
        }
        m_ts = 0;
        return;
    case kLed:
        m_led = value & 0x0F0F;
        return;
    case kMdix:
        m_mdix = value & 1u;
        m_phy.set_swapped(m_mdix != 0);
        return;
    case kNp:
        guest_error(name(), "write to read-only register " + hex(offset));
        return;
    default:
        guest_error(name(), "write to unknown register " + hex(offset));
        return;
    }
}

Picos EthernetMac::mii_transaction_time() const
{
    const std::uint64_t hz = m_clock.system_hz();
    // A stopped clock gives a time of zero instead of a conversion with a zero frequency.
    if (hz == 0) {
        return 0;
    }
    // The management clock is the system clock over 2 x (divider + 1).
    return cycles_to_picos(std::uint64_t{kMiiFrameBits} * 2 * (m_mdv + 1), hz);
}

void EthernetMac::write_mii_control(std::uint32_t value)
{
    if (m_mctl & kMctlStart) {
        guest_error(name(), "MII management control written during a transaction: ignored");
        return;
    }
    // The start bit is stored with the rest and marks the transaction as running until mii_done()
    // clears it.
    m_mctl = value & 0xFB;
    if (!(value & kMctlStart)) {
        return;
    }
    const unsigned reg = (value >> kMctlRegShift) & 0x1F;
    if ((value & kMctlWrite) && EthernetPhy::write_unmodelled(reg, static_cast<std::uint16_t>(m_mtxd))) {
        // No timer will be armed, so the start bit must be cleared before the throw; left set, it
        // would make every later control write be ignored until a reset.
        m_mctl &= ~kMctlStart;
        throw Unmodelled(name(), reg == EthernetPhy::kControl ? "PHY loopback"
                                                               : "PHY vendor register " + std::to_string(reg));
    }
    m_mii_timer.arm_in(mii_transaction_time());
}

// The PHY is accessed here, at the end of the transaction, so a read returns the register as it
// stands now. Register number and direction still come from m_mctl, which cannot be rewritten
// while the start bit is set.
void EthernetMac::mii_done()
{
    const unsigned reg = (m_mctl >> kMctlRegShift) & 0x1F;
    if (m_mctl & kMctlWrite) {
        m_phy.write(reg, static_cast<std::uint16_t>(m_mtxd));
    } else {
        m_mrxd = m_phy.read(reg);
    }
    m_mctl &= ~kMctlStart;
    m_ris |= kIntMd;
    update_irq();
}

void EthernetMac::push_tx_word(std::uint32_t value)
{
    // The record belongs to the pending frame until transmit_done() clears it; a word added now
    // would be wiped with it.
    if (m_tx_busy || m_tx_requested) {
        guest_error(name(), "transmit FIFO written while its frame is waiting or going: word lost");
        return;
    }
    if (m_tx_record.size() + 4 > kTxFifoBytes) {
        guest_error(name(), "transmit FIFO overflow: word lost");
        return;
    }
    // The lowest byte of the word goes first, so the first word holds the two length bytes and the
    // first two bytes of the frame.
    for (int k = 0; k < 4; ++k) {
        m_tx_record.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

void EthernetMac::start_transmit()
{
    if (!m_tx_requested || m_tx_busy || !(m_tctl & kTctlTxEn)) {
        return;  // a request waits for the transmitter to be enabled
    }
    // The length field counts only the data after the header. A field of 46 gives a 60-byte frame,
    // which needs 62 record bytes and so 16 words; the two spare bytes are ignored.
    const std::size_t length = m_tx_record.size() >= 2
                                   ? (m_tx_record[0] | (std::size_t{m_tx_record[1]} << 8)) + kHeaderBytes
                                   : 0;
    if (m_tx_record.size() < 2 || length + 2 > m_tx_record.size() || length > kMaxFrame) {
        guest_error(name(), "transmit record whose length field does not match its data: not sent");
        // The bad record and its request are both dropped, so software can write a new record
        // straight away.
        m_tx_record.clear();
        m_tx_requested = false;
        m_ris |= kIntTxErr;
        update_irq();
        return;
    }
    m_tx_frame.assign(m_tx_record.begin() + 2, m_tx_record.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    if ((m_tctl & kTctlPadEn) && m_tx_frame.size() < kMinFrame) {
        m_tx_frame.resize(kMinFrame, 0);
    }
    // A 60-byte frame with its check sequence occupies 8 + 60 + 4 + 12 = 84 byte times, or 6.72 us
    // at 100 Mbit/s.
    const std::size_t wire_bytes =
        kPreambleBytes + m_tx_frame.size() + ((m_tctl & kTctlCrc) ? kFcsBytes : 0) + kGapBytes;
    const Picos bit_time = kPicosPerUs / m_phy.speed_mbps();
    m_tx_busy = true;
    m_tx_timer.arm_in(wire_bytes * 8 * bit_time);
}

void EthernetMac::transmit_done()
{
    // The state is cleared and the interrupt raised before the sink runs, so the sink finds the
    // transmitter idle. The sink sees a view of m_tx_frame, which the next transmission
    // overwrites.
    m_tx_busy = false;
    m_tx_requested = false;
    m_tx_record.clear();
    m_ris |= kIntTxEmp;
    update_irq();
    // Without a link the frame goes nowhere, as on a loose cable.
    if (m_phy.link_up() && m_sink) {
        m_sink(m_tx_frame);
    }
}

// Needs at least the six destination bytes; receive_frame() has already refused anything shorter
// than a header.
bool EthernetMac::accepts(std::span<const std::uint8_t> frame) const
{
    if (m_rctl & kRctlPrms) {
        return true;
    }
    // The lowest bit of the first byte marks a group address. Broadcast passes without the
    // multicast bit.
    if (frame[0] & 1u) {
        const bool broadcast = std::all_of(frame.begin(), frame.begin() + 6, [](std::uint8_t b) { return b == 0xFF; });
        return broadcast || (m_rctl & kRctlAmul);
    }
    // The address starts in the lowest byte of IA0 and ends in the second byte of IA1.
    const std::array<std::uint8_t, 6> own = {
        static_cast<std::uint8_t>(m_ia0),       static_cast<std::uint8_t>(m_ia0 >> 8),
        static_cast<std::uint8_t>(m_ia0 >> 16), static_cast<std::uint8_t>(m_ia0 >> 24),
        static_cast<std::uint8_t>(m_ia1),       static_cast<std::uint8_t>(m_ia1 >> 8),
    };
    return std::equal(own.begin(), own.end(), frame.begin());
}

void EthernetMac::rx_error(std::uint64_t& counter)
{
    ++counter;
    m_ris |= kIntRxErr;
    update_irq();
}

// The checks run in a fixed order and the first that fails decides the counter, so a malformed
// frame for another station counts as an error, not as filtered. A receiver that is off, or a
// filtered frame, raises no status bit.
bool EthernetMac::receive_frame(std::span<const std::uint8_t> frame)
{
    if (!(m_rctl & kRctlRxEn) || !m_phy.link_up()) {
        ++m_rx_counters.off;
        return false;
    }
    if (frame.size() < kHeaderBytes) {
        rx_error(m_rx_counters.runts);
        return false;
    }
    if (frame.size() > kMaxFrame) {
        rx_error(m_rx_counters.giants);
        return false;
    }
    // Up to 1500 the field is the length of the data (a padded frame may
    // carry more); above it the chip takes it as a type.
    const std::size_t length_field = std::size_t{frame[12]} << 8 | frame[13];
    // A field of 100 in a 60-byte frame is refused because only 46 bytes follow the header; a
    // field above 1500 skips the test.
    if (length_field <= kMaxFrame - kHeaderBytes && length_field > frame.size() - kHeaderBytes) {
        rx_error(m_rx_counters.bad_length);
        return false;
    }
    if (!accepts(frame)) {
        ++m_rx_counters.filtered;
        return false;
    }
    // A sender pads a short frame to the minimum size before its check sequence.
    const std::size_t padded = std::max(frame.size(), kMinFrame);
    // A record takes whole words so that reads stay aligned. The smallest is 2 + 60 + 4 = 66
    // bytes, stored in 17 words.
    const std::size_t record = 2 + padded + kFcsBytes;
    const std::size_t words = (record + 3) / 4;
    // Room is checked for the whole record before a byte is written, so waiting records are not
    // overwritten.
    if (m_rx_used + words * 4 > kRxFifoBytes || m_rx_records == kMaxRecords) {
        ++m_rx_counters.overruns;
        m_ris |= kIntFov;
        update_irq();
        return false;
    }

    std::size_t at = (m_rx_head + m_rx_used) % kRxFifoBytes;
    auto put = [&](std::uint8_t byte) {
        m_rx[at] = byte;
        at = (at + 1) % kRxFifoBytes;
    };
    // The stored length is the true record size, without the fill bytes that complete the last
    // word.
    put(static_cast<std::uint8_t>(record));
    put(static_cast<std::uint8_t>(record >> 8));
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < padded; ++i) {
        const std::uint8_t byte = i < frame.size() ? frame[i] : 0;
        crc = crc_step(crc, byte);
        put(byte);
    }
    // The check sequence is the complement of the register, stored lowest byte first.
    crc = ~crc;
    for (int k = 0; k < 4; ++k) {
        put(static_cast<std::uint8_t>(crc >> (8 * k)));
    }
    for (std::size_t i = record; i < words * 4; ++i) {
        put(0);
    }
    m_rx_used += words * 4;
    // The word count goes in the slot after the newest record; pop_rx_word() counts it down to
    // find where the record ends.
    m_rx_words[(m_rx_first + m_rx_records) % kMaxRecords] = static_cast<std::uint16_t>(words);
    ++m_rx_records;
    ++m_rx_counters.received;
    m_ris |= kIntRx;
    update_irq();
    return true;
}

std::uint32_t EthernetMac::pop_rx_word()
{
    if (m_rx_records == 0) {
        guest_error(name(), "read of the empty receive FIFO");
        return 0;
    }
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
        word |= std::uint32_t{m_rx[m_rx_head]} << (8 * k);
        m_rx_head = (m_rx_head + 1) % kRxFifoBytes;
    }
    m_rx_used -= 4;
    // A record stays in the frame count until its last word, fill included, has been read.
    if (--m_rx_words[m_rx_first] == 0) {
        m_rx_first = (m_rx_first + 1) % kMaxRecords;
        --m_rx_records;
    }
    return word;
}

// Stale bytes and word counts may remain, since only what m_rx_used and m_rx_records cover is
// read. Status bits already raised are left alone.
void EthernetMac::reset_rx_fifo()
{
    m_rx_head = 0;
    m_rx_used = 0;
    m_rx_first = 0;
    m_rx_records = 0;
}

// The line is a level: it stays high while any raised status bit is enabled in the mask.
void EthernetMac::update_irq() { m_irq_line.set((m_ris & m_im) != 0); }

}  // namespace sim
