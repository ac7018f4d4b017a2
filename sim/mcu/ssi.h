// SSI 1 of the panel's microcontroller: the synchronous serial port that
// talks to the SD card in SPI mode.
//
// Modelled: master mode in the SPI frame format with any clock polarity and
// phase and 4- to 16-bit frames; the bit rate clock / (prescale x (1 + serial
// clock rate)); 8-frame transmit and receive FIFOs; frames clocked out back to
// back, one timer event per frame, each exchanged with the attached SpiDevice
// when its last bit has gone (no device: the pulled-up data line reads all
// ones); receive overrun, receive timeout (32 idle bit periods with data
// waiting) and the two FIFO-level interrupts; loopback; the status register
// and the identification registers.
//
// Chip select is not the port's business on this board: the SD card's select
// line is a GPIO pin (port E pin 1) that the board wires to the card, and the
// port's own frame signal is not connected. The card sees every frame, and
// decides from its select line whether to listen.
//
// Not modelled: slave mode and the TI and Microwire frame formats (enabling
// the port in any of them is reported as unmodelled); DMA (its control
// register is only stored); the idle gap between frames.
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

// What hangs on the port's clock and data lines.
class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    // One frame of `bits` (4 to 16) bits, most significant first: `out` is
    // what the master sends, the result what the device shifts back in the
    // same clocks (only the low `bits` bits are used).
    virtual std::uint16_t exchange(std::uint16_t out, unsigned bits) = 0;
};

class Ssi final : public RegisterDevice {
public:
    static constexpr std::uint32_t kBase = 0x40009000;  // SSI 1
    static constexpr std::uint32_t kSize = 0x1000;
    static constexpr unsigned kIrq = 34;  // exception 50

    // Register map (offsets from the base).
    static constexpr std::uint32_t kCr0 = 0x000;
    static constexpr std::uint32_t kCr1 = 0x004;
    static constexpr std::uint32_t kDr = 0x008;
    static constexpr std::uint32_t kSr = 0x00C;
    static constexpr std::uint32_t kCpsr = 0x010;
    static constexpr std::uint32_t kIm = 0x014;
    static constexpr std::uint32_t kRis = 0x018;
    static constexpr std::uint32_t kMis = 0x01C;
    static constexpr std::uint32_t kIcr = 0x020;
    static constexpr std::uint32_t kDmaCtl = 0x024;
    static constexpr std::uint32_t kPeriphId4 = 0xFD0;  // ... 0xFFC: identification

    // Control 0.
    static constexpr unsigned kCr0ScrShift = 8;
    static constexpr std::uint32_t kCr0Sph = 1u << 7;
    static constexpr std::uint32_t kCr0Spo = 1u << 6;
    static constexpr unsigned kCr0FrfShift = 4;
    static constexpr std::uint32_t kCr0DssMask = 0xF;

    // Control 1.
    static constexpr std::uint32_t kCr1Lbm = 1u << 0;
    static constexpr std::uint32_t kCr1Sse = 1u << 1;
    static constexpr std::uint32_t kCr1Ms = 1u << 2;
    static constexpr std::uint32_t kCr1Sod = 1u << 3;

    // Status.
    static constexpr std::uint32_t kSrTfe = 1u << 0;
    static constexpr std::uint32_t kSrTnf = 1u << 1;
    static constexpr std::uint32_t kSrRne = 1u << 2;
    static constexpr std::uint32_t kSrRff = 1u << 3;
    static constexpr std::uint32_t kSrBsy = 1u << 4;

    // Interrupt bits (mask, raw, masked; the first two also clear).
    static constexpr std::uint32_t kIntRor = 1u << 0;  // receive overrun
    static constexpr std::uint32_t kIntRt = 1u << 1;   // receive timeout
    static constexpr std::uint32_t kIntRx = 1u << 2;   // receive FIFO half full or more
    static constexpr std::uint32_t kIntTx = 1u << 3;   // transmit FIFO half empty or less

    static constexpr unsigned kFifoDepth = 8;
    static constexpr unsigned kTimeoutBits = 32;

    using IrqLine = InterruptLine::Sink;

    Ssi(Scheduler& scheduler, const ClockTree& clock);

    // Back to the reset state; a frame being shifted is abandoned.
    void reset();

    std::string_view name() const override { return "ssi1"; }

    // Hooks: the device on the bus (null: nothing attached) and the
    // interrupt line (level, called when it changes).
    void set_device(SpiDevice* device) { m_device = device; }
    void set_irq_line(IrqLine line) { m_irq_line.connect(std::move(line)); }

    // Observers for the board and tests.
    bool irq_level() const { return m_irq_line.level(); }
    // SPI mode number: clock polarity x 2 + clock phase.
    unsigned spi_mode() const;
    unsigned frame_bits() const;
    // Bit period with the current prescaler and clock rate (0 if unusable).
    Picos bit_time() const;

private:
    std::uint32_t read_register(std::uint32_t offset) override;
    void write_register(std::uint32_t offset, std::uint32_t value) override;
    void write_data(std::uint32_t value);
    std::uint32_t read_data();
    void check_mode() const;
    std::uint32_t raw_status() const;

    void start_next();   // clocks out the next queued frame
    void frame_done();   // timer: the frame in the shifter has been exchanged
    void timeout();      // timer: the receive FIFO has waited 32 idle bits
    void update_irq();

    const ClockTree& m_clock;
    Scheduler::Timer m_frame_timer;
    Scheduler::Timer m_timeout_timer;

    struct Fifo {
        std::array<std::uint16_t, kFifoDepth> slots{};
        unsigned head = 0;
        unsigned count = 0;
        bool full() const { return count == kFifoDepth; }
        void push(std::uint16_t value) { slots[(head + count++) % kFifoDepth] = value; }
        std::uint16_t pop()
        {
            const std::uint16_t value = slots[head];
            head = (head + 1) % kFifoDepth;
            --count;
            return value;
        }
    };
    Fifo m_tx;
    Fifo m_rx;
    bool m_shifting = false;
    std::uint16_t m_shift_out = 0;
    unsigned m_shift_bits = 8;

    std::uint32_t m_cr0 = 0;
    std::uint32_t m_cr1 = 0;
    std::uint32_t m_cpsr = 0;
    std::uint32_t m_im = 0;
    std::uint32_t m_ris_latched = 0;  // overrun and timeout; the others follow the FIFOs
    std::uint32_t m_dmactl = 0;

    SpiDevice* m_device = nullptr;
    InterruptLine m_irq_line;
};

}  // namespace sim
