// UART 1 of the panel's microcontroller: the transmit side of the serial
// port that carries the event log.
//
// Modelled: the 16-character transmit FIFO (a one-character holding register
// with FIFOs off) in front of the shift register; character timing from the
// baud divisor (16 or, in high-speed mode, 8 clocks per bit unit) and the
// frame the line control describes (start, 5-8 data bits, parity, 1-2 stop
// bits); the flags register; the transmit interrupt with its trigger level,
// raw/masked status, mask and clear; the identification registers. A
// character leaves the FIFO when it starts shifting and reaches the sink when
// its last stop bit has gone. A character that has started always finishes,
// even if the port is disabled meanwhile; queued ones wait until the port and
// its transmitter are enabled again.
//
// Not modelled: reception (nothing is connected to the receive pin: the
// receive FIFO stays empty and the receive, timeout and error interrupts never
// fire), modem and flow-control lines, break, IrDA, loopback and DMA (the DMA
// control register is only stored). Enabling IrDA, loopback, flow control or
// sending a break is reported as unmodelled.
//
// As on the chip, the divisor registers are only staged: a new divisor
// takes effect at the next write of the line control. A character reaches
// the sink only if the transmit pin is given to the UART as a digital pin
// when it has been sent (the board says so through the pin hook); one sent
// on an unconnected pin is lost, and reported as a guest error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/interrupt_line.h"
#include "sim/core/register_device.h"
#include "sim/core/scheduler.h"
#include "sim/core/time.h"

namespace sim {

class Uart final : public RegisterDevice {
public:
    static constexpr std::uint32_t kBase = 0x4000D000;  // UART 1
    static constexpr std::uint32_t kSize = 0x1000;
    static constexpr unsigned kIrq = 6;  // exception 22

    // Register map (offsets from the base).
    static constexpr std::uint32_t kDr = 0x000;
    static constexpr std::uint32_t kRsrEcr = 0x004;
    static constexpr std::uint32_t kFr = 0x018;
    static constexpr std::uint32_t kIlpr = 0x020;
    static constexpr std::uint32_t kIbrd = 0x024;
    static constexpr std::uint32_t kFbrd = 0x028;
    static constexpr std::uint32_t kLcrh = 0x02C;
    static constexpr std::uint32_t kCtl = 0x030;
    static constexpr std::uint32_t kIfls = 0x034;
    static constexpr std::uint32_t kIm = 0x038;
    static constexpr std::uint32_t kRis = 0x03C;
    static constexpr std::uint32_t kMis = 0x040;
    static constexpr std::uint32_t kIcr = 0x044;
    static constexpr std::uint32_t kDmaCtl = 0x048;
    static constexpr std::uint32_t kPeriphId4 = 0xFD0;  // ... 0xFFC: identification

    // Flags register.
    static constexpr std::uint32_t kFrBusy = 1u << 3;
    static constexpr std::uint32_t kFrRxfe = 1u << 4;
    static constexpr std::uint32_t kFrTxff = 1u << 5;
    static constexpr std::uint32_t kFrRxff = 1u << 6;
    static constexpr std::uint32_t kFrTxfe = 1u << 7;

    // Line control.
    static constexpr std::uint32_t kLcrhBrk = 1u << 0;
    static constexpr std::uint32_t kLcrhPen = 1u << 1;
    static constexpr std::uint32_t kLcrhStp2 = 1u << 3;
    static constexpr std::uint32_t kLcrhFen = 1u << 4;
    static constexpr unsigned kLcrhWlenShift = 5;

    // Control.
    static constexpr std::uint32_t kCtlUarten = 1u << 0;
    static constexpr std::uint32_t kCtlSiren = 1u << 1;
    static constexpr std::uint32_t kCtlHse = 1u << 5;
    static constexpr std::uint32_t kCtlLbe = 1u << 7;
    static constexpr std::uint32_t kCtlTxe = 1u << 8;
    static constexpr std::uint32_t kCtlRxe = 1u << 9;
    static constexpr std::uint32_t kCtlRtsen = 1u << 14;
    static constexpr std::uint32_t kCtlCtsen = 1u << 15;

    // Interrupt bits (mask, raw, masked, clear).
    static constexpr std::uint32_t kIntTx = 1u << 5;
    static constexpr std::uint32_t kIntMask = 0x7F0;  // receive, transmit, timeout, errors

    // Reset values.
    static constexpr std::uint32_t kCtlReset = kCtlTxe | kCtlRxe;
    static constexpr std::uint32_t kIflsReset = 0x12;  // both FIFOs at 1/2

    static constexpr unsigned kFifoDepth = 16;

    using IrqLine = InterruptLine::Sink;
    using Sink = std::function<void(std::uint8_t character)>;
    // Whether the transmit line leaves the chip (on the panel: PD3 given to
    // the UART, digitally enabled).
    using TxPin = std::function<bool()>;

    Uart(Scheduler& scheduler, const ClockTree& clock);

    // Back to the reset state; a character being shifted is abandoned.
    void reset();

    std::string_view name() const override { return "uart1"; }

    // Hooks: the interrupt line (level, called when it changes) and the
    // receiver of every character that has been sent.
    void set_irq_line(IrqLine line) { m_irq_line.connect(std::move(line)); }
    void set_sink(Sink sink) { m_sink = std::move(sink); }
    // Without a pin hook, the line always leaves the chip.
    void set_tx_pin(TxPin pin) { m_tx_pin = std::move(pin); }

    // Observers for the board, the probe and tests.
    bool irq_level() const { return m_irq_line.level(); }
    unsigned tx_fifo_level() const { return m_count; }
    // Time one character takes with the current divisor and line control
    // (0 if the divisor or the clock is unusable).
    Picos frame_time() const;

private:
    std::uint32_t read_register(std::uint32_t offset) override;
    void write_register(std::uint32_t offset, std::uint32_t value) override;
    void write_data(std::uint32_t value);
    void write_control(std::uint32_t value);
    void write_line_control(std::uint32_t value);

    unsigned depth() const { return (m_lcrh & kLcrhFen) ? kFifoDepth : 1; }
    unsigned tx_trigger_level() const;
    unsigned frame_bits() const;
    bool can_transmit() const;
    void start_next();       // moves the next queued character into the shifter
    void character_done();   // timer: the character in the shifter has gone
    void update_irq();

    const ClockTree& m_clock;
    Scheduler::Timer m_shift_timer;

    std::array<std::uint8_t, kFifoDepth> m_fifo{};
    unsigned m_head = 0;   // oldest queued character
    unsigned m_count = 0;  // queued characters (not counting the shifter)
    bool m_shifting = false;
    std::uint8_t m_shift_char = 0;

    std::uint32_t m_ilpr = 0;
    std::uint32_t m_ibrd = 0;
    std::uint32_t m_fbrd = 0;
    // The divisor in force: latched from the two above at a line control
    // write.
    std::uint32_t m_ibrd_live = 0;
    std::uint32_t m_fbrd_live = 0;
    std::uint32_t m_lcrh = 0;
    std::uint32_t m_ctl = kCtlReset;
    std::uint32_t m_ifls = kIflsReset;
    std::uint32_t m_im = 0;
    std::uint32_t m_ris = 0;
    std::uint32_t m_dmactl = 0;

    InterruptLine m_irq_line;
    Sink m_sink;
    TxPin m_tx_pin;
};

}  // namespace sim
