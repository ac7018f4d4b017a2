// The Tavrin board: the microcontroller's models wired to each other and to
// the board's devices, the way the printed circuit connects them.
//
// It owns the scheduler, the bus, the CPU and every peripheral model, maps
// each at its address behind its clock gate, routes interrupt lines to the
// interrupt controller and peripheral outputs (the log port, the ADC trigger)
// to where they go, and hands each board device the ports, pins, channels
// and timer output it is wired to: every pin number of the board is in
// tavrin_board.cpp, none in the devices. Host backends attach through the small interfaces the
// models offer; nothing here knows about terminals, files or sockets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/board/block_store.h"
#include "sim/core/bus.h"
#include "sim/core/cpu.h"
#include "sim/core/scheduler.h"

namespace sim {

class SysCtl;
class Gpio;
class GpTimer;
class Uart;
class Ssi;
class Adc;
class EthernetMac;
class Ili9320;
class TouchPanel;
class Speaker;
class Relay;
class Bootloader;
class SdCard;

struct BoardConfig {
    // Held in the flash user registers, three bytes in each.
    std::array<std::uint8_t, 6> mac{0x02, 0x4B, 0x56, 0x00, 0x00, 0x01};
    std::uint32_t did0 = 0x10010002;  // class 1, revision A2
    // The LCD module's controller: 0x9320, or the other one the panel was
    // also built with (whose long axis is wired the other way round).
    std::uint16_t lcd_id = 0x9320;
    // The SD card: an image file, or no card at all when empty (unless the
    // board is given a store for the card).
    std::string sd_image;
    std::string sd_type = "sdhc";
    // Filler bytes before each of the card's responses (1 to 8).
    unsigned sd_response_bytes = 1;
};

class TavrinBoard {
public:
    // `sd_store`, if given, holds the card's data in place of the image
    // file (tests keep cards in memory); the card is then config.sd_type.
    explicit TavrinBoard(const BoardConfig& config, std::unique_ptr<BlockStore> sd_store = nullptr);
    ~TavrinBoard();
    TavrinBoard(const TavrinBoard&) = delete;
    TavrinBoard& operator=(const TavrinBoard&) = delete;

    Scheduler& scheduler() { return m_scheduler; }
    Bus& bus() { return m_bus; }
    Cpu& cpu() { return *m_cpu; }
    SysCtl& sysctl() { return *m_sysctl; }
    Gpio& gpio(char port);  // 'A' to 'G'
    GpTimer& timer(unsigned index);  // 0 or 2
    Uart& uart1() { return *m_uart1; }
    Ssi& ssi1() { return *m_ssi1; }
    Adc& adc() { return *m_adc; }
    EthernetMac& ethernet() { return *m_ethernet; }
    Ili9320& lcd() { return *m_lcd; }
    TouchPanel& touch_panel() { return *m_touch; }
    Speaker& speaker() { return *m_speaker; }
    Relay& relay() { return *m_relay; }
    Bootloader& bootloader() { return *m_bootloader; }
    SdCard& sd_card() { return *m_sd; }

    // Every byte the log port sends.
    void set_serial_output(std::function<void(std::uint8_t)> output);

    // Runs the firmware from its reset vector. Returns only by exception
    // (SimStop, BusFault, StuckHandler, Unmodelled).
    void boot(std::span<const VectorEntry> vectors, std::vector<VectorEntry> catch_all);

private:
    std::unique_ptr<SdCard> make_sd_card(const BoardConfig& config, std::unique_ptr<BlockStore> store);

    Scheduler m_scheduler;
    Bus m_bus;
    std::unique_ptr<SysCtl> m_sysctl;
    std::unique_ptr<Cpu> m_cpu;
    std::array<std::unique_ptr<Gpio>, 7> m_gpio;
    std::unique_ptr<GpTimer> m_timer0;
    std::unique_ptr<GpTimer> m_timer2;
    std::unique_ptr<Uart> m_uart1;
    std::unique_ptr<Ssi> m_ssi1;
    std::unique_ptr<Adc> m_adc;
    std::unique_ptr<EthernetMac> m_ethernet;
    // Board devices come after the ports they subscribe to, so that they
    // are destroyed first.
    std::unique_ptr<Bootloader> m_bootloader;
    std::unique_ptr<Ili9320> m_lcd;
    std::unique_ptr<TouchPanel> m_touch;
    std::unique_ptr<Speaker> m_speaker;
    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<SdCard> m_sd;
    std::function<void(std::uint8_t)> m_serial_output;
};

// "02-4B-56-00-00-01" (or with colons) into six bytes; throws
// std::invalid_argument with a readable message.
std::array<std::uint8_t, 6> parse_mac(const std::string& text);

}  // namespace sim
