// The Ethernet controller of the panel's microcontroller: a 10/100 MAC with
// its PHY behind MII management.
//
// Modelled: interrupt status/acknowledge and mask; receive and transmit
// control; the individual address; the transmit threshold and LED registers
// (stored); the MDI/MDI-X register, whose bit swaps the PHY's pairs and so
// decides whether the fitted cable links (see ethernet_phy.h); MII
// management: a transaction runs for a full management frame (32 preamble
// and 32 frame bits) at clock / (2 x (divider + 1)) with the start bit set,
// then the read data holds the PHY register or the PHY has taken the write,
// and the management interrupt is raised.
//
// The data FIFOs, in the controller's record format: a transmit record is a
// 16-bit length of the data after the 14-byte header, then the frame; the
// transmit request sends it (padded to the minimum size if asked, the frame
// check sequence added by the MAC) and reads 1 until the frame has been on the
// wire for its time (preamble, frame, check sequence and inter-frame gap at
// the link's speed), after which the transmit-empty interrupt is raised. A
// received frame that passes the address filter (own address, broadcast,
// multicast if accepted, everything if promiscuous) becomes a record of its
// length (counting the two length bytes and the check sequence), the frame,
// padded as a sender pads a short one, and its check sequence; the frame
// count register counts whole records and the receive interrupt announces
// them. The FIFO stores and forwards: a frame that does not fit the 2 KB
// that are left is dropped whole with the overrun bit, and the records
// already waiting stay intact and readable. Frames shorter than a header
// (runts), longer than 1514 bytes (giants) or shorter than their 802.3
// length field says are dropped with the receive-error bit. Nothing is
// received while the receiver is disabled or the link is down. Every drop is
// counted by its cause. Frames leave through a sink without their check
// sequence and arrive through receive_frame() without one.
//
// Not modelled: the PHY interrupt (its enables are vendor PHY registers),
// time stamps (enabling them is reported as unmodelled), bad-CRC reception,
// collisions and half-duplex back-off, the early transmit threshold.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/interrupt_line.h"
#include "sim/core/register_device.h"
#include "sim/core/scheduler.h"
#include "sim/core/time.h"
#include "sim/mcu/ethernet_phy.h"

namespace sim {

class EthernetMac final : public RegisterDevice {
public:
    static constexpr std::uint32_t kBase = 0x40048000;
    static constexpr std::uint32_t kSize = 0x1000;
    static constexpr unsigned kIrq = 42;  // exception 58

    // Register map (offsets from the base).
    static constexpr std::uint32_t kRis = 0x000;  // read: raw status; write: acknowledge
    static constexpr std::uint32_t kIm = 0x004;
    static constexpr std::uint32_t kRctl = 0x008;
    static constexpr std::uint32_t kTctl = 0x00C;
    static constexpr std::uint32_t kData = 0x010;
    static constexpr std::uint32_t kIa0 = 0x014;
    static constexpr std::uint32_t kIa1 = 0x018;
    static constexpr std::uint32_t kThr = 0x01C;
    static constexpr std::uint32_t kMctl = 0x020;
    static constexpr std::uint32_t kMdv = 0x024;
    static constexpr std::uint32_t kMtxd = 0x02C;
    static constexpr std::uint32_t kMrxd = 0x030;
    static constexpr std::uint32_t kNp = 0x034;
    static constexpr std::uint32_t kTr = 0x038;
    static constexpr std::uint32_t kTs = 0x03C;
    static constexpr std::uint32_t kLed = 0x040;
    static constexpr std::uint32_t kMdix = 0x044;

    // Interrupt bits (raw status, acknowledge, mask).
    static constexpr std::uint32_t kIntRx = 1u << 0;     // a frame was received
    static constexpr std::uint32_t kIntTxErr = 1u << 1;  // a transmit record was unusable
    static constexpr std::uint32_t kIntTxEmp = 1u << 2;  // the frame has gone
    static constexpr std::uint32_t kIntFov = 1u << 3;    // receive FIFO overrun
    static constexpr std::uint32_t kIntRxErr = 1u << 4;  // a received frame was unusable
    static constexpr std::uint32_t kIntMd = 1u << 5;     // MII transaction complete
    static constexpr std::uint32_t kIntPhy = 1u << 6;
    static constexpr std::uint32_t kIntAll = 0x7F;

    // Receive control.
    static constexpr std::uint32_t kRctlRxEn = 1u << 0;
    static constexpr std::uint32_t kRctlAmul = 1u << 1;
    static constexpr std::uint32_t kRctlPrms = 1u << 2;
    static constexpr std::uint32_t kRctlBadCrc = 1u << 3;
    static constexpr std::uint32_t kRctlRstFifo = 1u << 4;

    // Transmit control.
    static constexpr std::uint32_t kTctlTxEn = 1u << 0;
    static constexpr std::uint32_t kTctlPadEn = 1u << 1;
    static constexpr std::uint32_t kTctlCrc = 1u << 2;
    static constexpr std::uint32_t kTctlDuplex = 1u << 4;

    // MII management control.
    static constexpr std::uint32_t kMctlStart = 1u << 0;
    static constexpr std::uint32_t kMctlWrite = 1u << 1;
    static constexpr unsigned kMctlRegShift = 3;

    // Reset values.
    static constexpr std::uint32_t kImReset = kIntAll;
    static constexpr std::uint32_t kRctlReset = kRctlBadCrc;
    static constexpr std::uint32_t kThrReset = 0x3F;
    static constexpr std::uint32_t kMdvReset = 0x80;

    static constexpr unsigned kMiiFrameBits = 64;  // preamble and management frame
    static constexpr std::size_t kTxFifoBytes = 2048;
    static constexpr std::size_t kRxFifoBytes = 2048;
    static constexpr std::size_t kMinFrame = 60;    // without the check sequence
    static constexpr std::size_t kMaxFrame = 1514;  // without the check sequence

    // Received frames by what became of them.
    struct RxCounters {
        std::uint64_t received = 0;   // into the FIFO
        std::uint64_t filtered = 0;   // not for this address
        std::uint64_t off = 0;        // receiver disabled or no link
        std::uint64_t runts = 0;      // shorter than a header
        std::uint64_t giants = 0;     // longer than the largest frame
        std::uint64_t bad_length = 0; // shorter than the 802.3 length field
        std::uint64_t overruns = 0;   // no room in the FIFO
    };

    using IrqLine = InterruptLine::Sink;
    using FrameSink = std::function<void(std::span<const std::uint8_t> frame)>;

    EthernetMac(Scheduler& scheduler, const ClockTree& clock);

    // Back to the reset state (the PHY's registers too; the cable stays).
    void reset();

    std::string_view name() const override { return "ethernet"; }

    // The network cable: plugged into a live partner or not, and its kind.
    void set_link(bool up) { m_phy.set_link(up); }
    void set_cable(Cable kind) { m_phy.set_cable(kind); }

    // A frame from the network (destination address first, no check
    // sequence). False if it was not taken: receiver off, no link, filtered
    // out, malformed or no room in the FIFO.
    bool receive_frame(std::span<const std::uint8_t> frame);

    // Hooks: the interrupt line (level, called when it changes) and where
    // transmitted frames go.
    void set_irq_line(IrqLine line) { m_irq_line.connect(std::move(line)); }
    void set_frame_sink(FrameSink sink) { m_sink = std::move(sink); }

    // Observers for the board, the probe and tests.
    bool irq_level() const { return m_irq_line.level(); }
    bool mdix() const { return (m_mdix & 1u) != 0; }
    const RxCounters& rx_counters() const { return m_rx_counters; }
    EthernetPhy& phy() { return m_phy; }
    // Time of one MII management transaction with the current divider.
    Picos mii_transaction_time() const;

private:
    std::uint32_t read_register(std::uint32_t offset) override;
    void write_register(std::uint32_t offset, std::uint32_t value) override;
    void write_mii_control(std::uint32_t value);
    void mii_done();  // timer: the management transaction has finished

    void push_tx_word(std::uint32_t value);
    void start_transmit();
    void transmit_done();  // timer: the frame has left the wire
    std::uint32_t pop_rx_word();
    void reset_rx_fifo();
    bool accepts(std::span<const std::uint8_t> frame) const;
    void rx_error(std::uint64_t& counter);

    void update_irq();

    const ClockTree& m_clock;
    Scheduler::Timer m_mii_timer;
    Scheduler::Timer m_tx_timer;
    EthernetPhy m_phy;

    std::uint32_t m_ris = 0;
    std::uint32_t m_im = kImReset;
    std::uint32_t m_rctl = kRctlReset;
    std::uint32_t m_tctl = 0;
    std::uint32_t m_ia0 = 0;
    std::uint32_t m_ia1 = 0;
    std::uint32_t m_thr = kThrReset;
    std::uint32_t m_mctl = 0;
    std::uint32_t m_mdv = kMdvReset;
    std::uint32_t m_mtxd = 0;
    std::uint32_t m_mrxd = 0;
    std::uint32_t m_ts = 0;
    std::uint32_t m_led = 0;
    std::uint32_t m_mdix = 0;

    // Transmit: the record being written, the frame on the wire.
    std::vector<std::uint8_t> m_tx_record;
    std::vector<std::uint8_t> m_tx_frame;
    bool m_tx_requested = false;
    bool m_tx_busy = false;

    // Receive: a byte ring of whole records, and their word counts.
    std::array<std::uint8_t, kRxFifoBytes> m_rx{};
    std::size_t m_rx_head = 0;
    std::size_t m_rx_used = 0;
    static constexpr std::size_t kMaxRecords = kRxFifoBytes / 64;
    std::array<std::uint16_t, kMaxRecords> m_rx_words{};  // words of each record
    std::size_t m_rx_first = 0;    // oldest record
    std::size_t m_rx_records = 0;  // whole records waiting (partly read included)

    RxCounters m_rx_counters;

    InterruptLine m_irq_line;
    FrameSink m_sink;
};

}  // namespace sim
