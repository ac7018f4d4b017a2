/*
 * Builds every model of the board, connects the models through references and callbacks, and then
 * runs the firmware until an exception ends it. The constructor works in order of need: system
 * control and CPU, ports, peripherals, then the board devices that are handed ports, a timer half
 * or the SSI. Afterwards control passes mainly through the callbacks installed here, such as
 * interrupt levels to the CPU, log bytes to the serial output and trigger pulses to the ADC. Those
 * callbacks capture the board's address, so the board must stay where it was built and outlive
 * their use.
 */
#include "sim/board/tavrin_board.h"

#include <cstdio>
#include <stdexcept>

#include "sim/board/bootloader.h"
#include "sim/board/ili9320.h"
#include "sim/board/relay.h"
#include "sim/board/sd_card.h"
#include "sim/board/speaker.h"
#include "sim/board/touch_panel.h"
#include "sim/core/diag.h"
#include "sim/host/file_block_store.h"
#include "sim/mcu/adc.h"
#include "sim/mcu/ethernet.h"
#include "sim/mcu/gpio.h"
#include "sim/mcu/gptimer.h"
#include "sim/mcu/ssi.h"
#include "sim/mcu/sysctl.h"
#include "sim/mcu/uart.h"

namespace sim {

namespace {

// Clock gating bits (register, bit) of the system control block.
struct Gate {
    unsigned reg;
    unsigned bit;
};
constexpr Gate kGateAdc{0, 16};
constexpr Gate kGateUart1{1, 1};
constexpr Gate kGateSsi1{1, 5};
constexpr Gate kGateTimer0{1, 16};
constexpr Gate kGateTimer2{1, 18};
constexpr Gate kGateEthernet{2, 28};
constexpr unsigned kGpioGateReg = 2;  // bit n for port A + n

// The last sequencer; the constructor's loop over the interrupt lines includes it, so sequencers 0
// to 3 are connected.
constexpr unsigned kAdcSequencer3 = 3;

// The printed circuit: which pin and channel each board device is on.
struct Pin {
    char port;
    unsigned pin;
};
// The LCD's parallel bus: data on ports A (high byte) and B (low byte).
constexpr char kLcdDataHighPort = 'A';
constexpr char kLcdDataLowPort = 'B';
constexpr char kLcdControlPort = 'F';
constexpr unsigned kLcdRdPin = 0;
constexpr unsigned kLcdWrPin = 1;
constexpr unsigned kLcdRsPin = 2;
constexpr Pin kLcdReset{'G', 0};
constexpr Pin kLcdBacklight{'C', 6};
// The touch plates: X on PC4 (sense side) and PC5, Y on PD0 and PD1 (the
// other way round on the module with the other controller); sense lines on
// ADC inputs 4 and 6.
constexpr char kTouchXPort = 'C';
constexpr unsigned kTouchXHighPin = 4;
constexpr unsigned kTouchXLowPin = 5;
constexpr char kTouchYPort = 'D';
constexpr unsigned kTouchYHighPin = 0;
constexpr unsigned kTouchYLowPin = 1;
constexpr unsigned kTouchXChannel = 4;
constexpr unsigned kTouchYChannel = 6;
// The speaker: timer 2 half A's PWM output, CCP on PC7.
constexpr unsigned kSpeakerTimer = 2;
constexpr GpTimer::Half kSpeakerHalf = GpTimer::Half::A;
constexpr Pin kSpeakerPin{'C', 7};
// The door relay on PG1.
constexpr Pin kRelayPin{'G', 1};
// The SD socket on SSI 1: clock PE0, chip select PE1 (a GPIO), data from
// the card PE2, to the card PE3.
constexpr char kSdPort = 'E';
constexpr unsigned kSdClockPin = 0;
constexpr unsigned kSdSelectPin = 1;
constexpr unsigned kSdDataOutPin = 2;
constexpr unsigned kSdDataInPin = 3;
// The log's transmit line, UART 1's TX on PD3.
constexpr unsigned kUart1TxPin = 3;

}  // namespace

TavrinBoard::TavrinBoard(const BoardConfig& config, std::unique_ptr<BlockStore> sd_store)
{
    // SysCtl has to exist first: the CPU, timers, UART, SSI and Ethernet models all take a
    // reference to it, and gate() below dereferences it.
    m_sysctl = std::make_unique<SysCtl>(m_scheduler, config.did0);
    m_sysctl->set_mac(config.mac);
    m_cpu = std::make_unique<Cpu>(m_scheduler, m_bus, *m_sysctl);

    auto gate = [this](Gate g) { return m_sysctl->gate_bit(g.reg, g.bit); };

    // Mapped without a gate, unlike the blocks below: their gate bits live in this one, so it has
    // to be reachable while they are still closed.
    m_bus.map(SysCtl::kBase, SysCtl::kSize, *m_sysctl);

    // The letter's distance from 'A' is both the slot in m_gpio and the gate bit: port 'G' gets
    // slot 6 and bit 6 of gating register 2. All seven slots must be filled before the first
    // gpio() call below, which dereferences them.
    for (char port = 'A'; port <= 'G'; ++port) {
        auto& gpio = m_gpio[static_cast<unsigned>(port - 'A')];
        gpio = std::make_unique<Gpio>(port);
        m_bus.map(Gpio::base_of(port), Gpio::kSize, *gpio, gate({kGpioGateReg, static_cast<unsigned>(port - 'A')}));
    }

    m_timer0 = std::make_unique<GpTimer>("timer0", m_scheduler, *m_sysctl);
    m_timer2 = std::make_unique<GpTimer>("timer2", m_scheduler, *m_sysctl);
    m_bus.map(GpTimer::kTimer0Base, GpTimer::kSize, *m_timer0, gate(kGateTimer0));
    m_bus.map(GpTimer::kTimer2Base, GpTimer::kSize, *m_timer2, gate(kGateTimer2));
    // Each half has its own interrupt number. The callback passes the level on unchanged, so the
    // CPU is told when the line falls as well as when it rises.
    m_timer0->set_irq_line(GpTimer::Half::A, [this](bool l) { m_cpu->set_irq_level(GpTimer::kTimer0AIrq, l); });
    m_timer0->set_irq_line(GpTimer::Half::B, [this](bool l) { m_cpu->set_irq_level(GpTimer::kTimer0BIrq, l); });
    m_timer2->set_irq_line(GpTimer::Half::A, [this](bool l) { m_cpu->set_irq_level(GpTimer::kTimer2AIrq, l); });
    m_timer2->set_irq_line(GpTimer::Half::B, [this](bool l) { m_cpu->set_irq_level(GpTimer::kTimer2BIrq, l); });

    m_uart1 = std::make_unique<Uart>(m_scheduler, *m_sysctl);
    m_bus.map(Uart::kBase, Uart::kSize, *m_uart1, gate(kGateUart1));
    m_uart1->set_irq_line([this](bool l) { m_cpu->set_irq_level(Uart::kIrq, l); });
    // True only while PD3 is both handed to its peripheral function and digitally enabled. The
    // port is read at each call, so a later change of the pin's configuration by the firmware
    // counts.
    m_uart1->set_tx_pin([this] {
        const Gpio& port = gpio('D');
        return port.is_peripheral(kUart1TxPin) && port.is_digital(kUart1TxPin);
    });
    // The member is looked up for each byte rather than captured, so set_serial_output() may come
    // after construction or replace an earlier output. With none set the byte is dropped.
    m_uart1->set_sink([this](std::uint8_t byte) {
        if (m_serial_output) {
            m_serial_output(byte);
        }
    });

    m_ssi1 = std::make_unique<Ssi>(m_scheduler, *m_sysctl);
    m_bus.map(Ssi::kBase, Ssi::kSize, *m_ssi1, gate(kGateSsi1));
    m_ssi1->set_irq_line([this](bool l) { m_cpu->set_irq_level(Ssi::kIrq, l); });

    m_adc = std::make_unique<Adc>(m_scheduler);
    m_bus.map(Adc::kBase, Adc::kSize, *m_adc, gate(kGateAdc));
    // The sequencers' interrupt numbers are consecutive, so sequencer 2 raises kIrqSequencer0 + 2.
    // seq is captured by value because the loop variable is gone when the callback runs.
    for (unsigned seq = 0; seq <= kAdcSequencer3; ++seq) {
        m_adc->set_irq_line(seq, [this, seq](bool l) { m_cpu->set_irq_level(Adc::kIrqSequencer0 + seq, l); });
    }
    // Timer 0's trigger output starts the touch screen's conversions. Both
    // halves drive the one trigger line, so time-outs at the same instant
    // are a single pulse.
    m_timer0->set_adc_trigger([this, last = ~Picos{0}](GpTimer::Half) mutable {
        if (m_scheduler.now() == last) {
            return;
        }
        last = m_scheduler.now();
        m_adc->timer_trigger();
    });

    m_ethernet = std::make_unique<EthernetMac>(m_scheduler, *m_sysctl);
    m_bus.map(EthernetMac::kBase, EthernetMac::kSize, *m_ethernet, gate(kGateEthernet));
    m_ethernet->set_irq_line([this](bool l) { m_cpu->set_irq_level(EthernetMac::kIrq, l); });

    // Timers count at the processor clock; they re-time when it changes.
    m_sysctl->on_clock_change([this](std::uint64_t) {
        m_timer0->clock_changed();
        m_timer2->clock_changed();
    });

    m_bootloader = std::make_unique<Bootloader>();
    m_bootloader->attach(m_bus);

    m_lcd = std::make_unique<Ili9320>(m_scheduler, config.lcd_id);
    // What the board's users read is the picture: the register trace is
    // off unless a test turns it on.
    m_lcd->set_trace_limit(0);
    Ili9320::Wiring lcd_wiring;
    lcd_wiring.data_high = &gpio(kLcdDataHighPort);
    lcd_wiring.data_low = &gpio(kLcdDataLowPort);
    lcd_wiring.control = &gpio(kLcdControlPort);
    lcd_wiring.rd_pin = kLcdRdPin;
    lcd_wiring.wr_pin = kLcdWrPin;
    lcd_wiring.rs_pin = kLcdRsPin;
    lcd_wiring.reset = &gpio(kLcdReset.port);
    lcd_wiring.reset_pin = kLcdReset.pin;
    lcd_wiring.backlight = &gpio(kLcdBacklight.port);
    lcd_wiring.backlight_pin = kLcdBacklight.pin;
    m_lcd->attach(lcd_wiring);

    m_touch = std::make_unique<TouchPanel>();
    // Any id other than the ILI9320's selects the reversed wiring: PD1 becomes the high edge of Y
    // and PD0 the low one. The same pin levels then give a gradient running the other way along Y,
    // while X is wired alike on both modules.
    const bool long_axis_reversed = config.lcd_id != Ili9320::kIli9320Id;
    TouchPanel::Wiring touch_wiring;
    touch_wiring.x_port = &gpio(kTouchXPort);
    touch_wiring.x_high_pin = kTouchXHighPin;
    touch_wiring.x_low_pin = kTouchXLowPin;
    touch_wiring.y_port = &gpio(kTouchYPort);
    touch_wiring.y_high_pin = long_axis_reversed ? kTouchYLowPin : kTouchYHighPin;
    touch_wiring.y_low_pin = long_axis_reversed ? kTouchYHighPin : kTouchYLowPin;
    touch_wiring.x_channel = kTouchXChannel;
    touch_wiring.y_channel = kTouchYChannel;
    m_touch->connect(touch_wiring, m_scheduler);
    // The ADC supplies the time of the sample, which reaches the panel's bounce and charge
    // calculations in place of the scheduler's current time.
    m_adc->set_analog_input([this](unsigned channel, Picos at) { return m_touch->reading(channel, at); });
    // The panel announces a change before it alters its own state, so during this call reading()
    // still answers from the old pins, position and contact.
    m_touch->set_input_watcher([this] { m_adc->inputs_changing(); });

    m_speaker = std::make_unique<Speaker>(m_scheduler, timer(kSpeakerTimer), kSpeakerHalf,
                                          gpio(kSpeakerPin.port), kSpeakerPin.pin);
    m_relay = std::make_unique<Relay>(m_scheduler, gpio(kRelayPin.port), kRelayPin.pin);

    // A card object is made even for an empty socket, so sd_card() and the attach below always
    // have something to dereference.
    m_sd = make_sd_card(config, std::move(sd_store));
    SdCard::Wiring sd_wiring;
    sd_wiring.ssi = m_ssi1.get();
    sd_wiring.port = &gpio(kSdPort);
    sd_wiring.select_pin = kSdSelectPin;
    sd_wiring.clock_pin = kSdClockPin;
    sd_wiring.data_out_pin = kSdDataOutPin;
    sd_wiring.data_in_pin = kSdDataInPin;
    m_sd->attach(sd_wiring);
}

// Chooses where the card's data lives. A given store wins over config.sd_image; with neither, the
// result is a card of type none and config.sd_type is not looked at. Otherwise the type is parsed
// before the image file is opened.
std::unique_ptr<SdCard> TavrinBoard::make_sd_card(const BoardConfig& config, std::unique_ptr<BlockStore> store)
{
    if (!store && config.sd_image.empty()) {
        return std::make_unique<SdCard>(m_scheduler, SdCard::Type::none, nullptr);
    }
    const SdCard::Type type = parse_sd_type(config.sd_type);
    const std::string name = store ? std::string("in memory") : "'" + config.sd_image + "'";
    if (!store) {
        store = std::make_unique<FileBlockStore>(config.sd_image);
    }
    // Both facts are read now because the store is moved into the card below and the local pointer
    // is null from then on. The division counts whole sectors; a shorter tail is left out.
    const bool read_only = store->read_only();
    const std::uint64_t image_sectors = store->size() / SdCard::kSectorSize;
    std::unique_ptr<SdCard> card;
    // Only the card's construction is inside the try, so errors from parsing the type or opening
    // the file keep their own wording. The card's message is appended to the image's name and has
    // to read on from it as one sentence.
    try {
        SdCard::Timing timing;
        timing.response_bytes = config.sd_response_bytes;
        card = std::make_unique<SdCard>(m_scheduler, type, std::move(store), timing);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("SD card image " + name + " " + error.what());
    }
    // A difference is reported but does not stop the run; the card is used all the same.
    if (card->sectors() != image_sectors) {
        notice("sd_card", "image " + name + " has " + std::to_string(image_sectors) +
                              " sectors; the card describes " + std::to_string(card->sectors()) + " of them");
    }
    if (read_only) {
        notice("sd_card", "image " + name + " is read-only; every write will fail");
    }
    return card;
}

// Defaulted here and not in the header, where the device and peripheral types are only declared:
// destroying a unique_ptr needs the complete type.
TavrinBoard::~TavrinBoard() = default;

// Takes capital letters only, so 'a' throws as 'H' does. The check comes before the subtraction,
// which would otherwise give an index outside the array.
Gpio& TavrinBoard::gpio(char port)
{
    if (port < 'A' || port > 'G') {
        throw std::out_of_range("the microcontroller has GPIO ports A to G");
    }
    return *m_gpio[static_cast<unsigned>(port - 'A')];
}

// The index is the microcontroller's own timer number, not a position in a list, so 1 throws
// although there are two timers.
GpTimer& TavrinBoard::timer(unsigned index)
{
    if (index == 0) {
        return *m_timer0;
    }
    if (index == 2) {
        return *m_timer2;
    }
    throw std::out_of_range("the board uses timers 0 and 2");
}

// Replaces the previous output; an empty function turns the output off, as the UART's sink tests
// it before each call.
void TavrinBoard::set_serial_output(std::function<void(std::uint8_t)> output)
{
    m_serial_output = std::move(output);
}

// The firmware runs inside the call to reset(), so the vectors, the catch-all handlers and the
// firmware's CPU have to be in place before it. vectors needs at least two entries, since indexing
// a span is not checked. A reset handler that returns is turned into an exception, so this
// function never returns normally.
void TavrinBoard::boot(std::span<const VectorEntry> vectors, std::vector<VectorEntry> catch_all)
{
    m_cpu->set_vector_table(vectors);
    m_cpu->set_catch_all_handlers(std::move(catch_all));
    set_firmware_cpu(m_cpu.get());
    // The boot loader has set the vector table offset and the stack; the
    // image starts at its reset entry.
    VectorEntry reset = vectors[1];
    reset();
    throw std::runtime_error("the firmware's reset handler returned");
}

// Byte i has its digits at 3i and 3i + 1 and its separator at 3i + 2. In "02-4B-56-00-00-01" byte
// 1 is read from positions 3 and 4: 4 * 16 + 11 = 75, which is 0x4B.
std::array<std::uint8_t, 6> parse_mac(const std::string& text)
{
    std::array<std::uint8_t, 6> mac{};
    auto bad = [&text] {
        return std::invalid_argument("--mac must be six hexadecimal bytes as in 02-4B-56-00-00-01, not '" + text +
                                     "'");
    };
    // Six pairs of digits and five separators make 17 characters. Checking this first keeps every
    // index below within the text, the highest being 16.
    if (text.size() != 17) {
        throw bad();
    }
    for (unsigned i = 0; i < 6; ++i) {
        // No separator follows the last byte, so a '-' is supplied to pass the test. Each
        // separator is tested by itself, so dashes and colons may be mixed.
        char separator = i < 5 ? text[i * 3 + 2] : '-';
        if (separator != '-' && separator != ':') {
            throw bad();
        }
        unsigned value = 0;
        for (unsigned j = 0; j < 2; ++j) {
            char c = text[i * 3 + j];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                throw bad();
            }
            value = value * 16 + digit;
        }
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

}  // namespace sim
