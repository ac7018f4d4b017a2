// The SD card in the panel's socket, spoken to in SPI mode on a
// synchronous serial port with its chip select on a GPIO pin (on the panel:
// SSI 1, its pins on port E, chip select PE1), and backed by a block store.
//
// Modelled: the card kinds sdhc (version 2, high capacity, block
// addressed), sdsc (version 2, standard capacity), sdv1 (version 1) and mmc
// (byte addressed, identified by CMD1), and none (an empty socket); the
// power-up rule (at least 74 clocks with chip select high before the first
// command) and the switch to SPI mode by CMD0 with its valid checksum; the
// idle state, left some milliseconds of virtual time after the first
// ACMD41 (or CMD1 for MMC; a high-capacity card needs the HCS bit); the
// commands CMD0, 1, 8 (R7 echo), 9 and 10 (CSD and CID as data blocks), 12,
// 13, 16, 17, 18 (a stream of blocks until CMD12, which is followed by a
// short busy time), 24, 25, 55, 58 (OCR with the power-up and CCS bits),
// 59, ACMD23 and ACMD41; R1 responses after the command response time (1
// to 8 filler bytes, as cards differ); data tokens, the data error token
// "out of range", data responses (whose three undefined top bits are not
// always zero, as on real cards), and a few milliseconds of busy time after
// each block written (the card holds the data line low). The CSD describes
// the image's size (version 2 layout for sdhc, version 1 for the others)
// rounded down to what the layout can say; sectors beyond it are not
// reachable. CRC is off, as SPI mode starts: only CMD0 (in native mode)
// and CMD8 have their checksum checked, until CMD59 turns checking on for
// every command and data block. The card always sends valid CRCs.
//
// The card's data lives in a block store (an image file in the simulator):
// each accepted block goes to the store at once, so the store holds exactly
// the blocks the card accepted. A read-only store gets the data response
// "write error" for every write.
//
// Faults (set_fault, or the sd_fault control request):
//   none          - clear any fault; a card that was removed or lost its
//                   power comes back in its power-up state (it needs the
//                   clock train and CMD0 again, as after insertion)
//   no_card       - the card is removed: it never answers (the data line
//                   floats high: every byte reads 0xFF)
//   busy          - the next command is answered with its R1, after which
//                   the card holds the data line low for ever
//   write_refused - every data block written gets the data response
//                   "write error" (0x0D) and nothing reaches the image
//   power_cut     - after `after` more blocks have been written (0: at
//                   once) the card loses power: it stops answering and later
//                   writes are lost; the image keeps exactly the blocks
//                   accepted before the cut
//   bad_echo      - CMD8 answers with a check pattern other than the one
//                   sent, as a card that does not take the host's voltage
//
// Not modelled: SD native (non-SPI) mode beyond the wait for CMD0; erase,
// lock/unlock, write protection, the SCR and SD status registers, partial
// or misaligned writes (WRITE_BL_PARTIAL is 0), partial reads across a
// physical block (READ_BL_MISALIGN is 0), high-speed switching, and the
// electrical side (voltage ranges are accepted as they come). A clock
// faster than 400 kHz during identification, or than 25 MHz after it (each
// with 10% to spare), and SPI modes 1 and 2 are reported as guest errors.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board/block_store.h"
#include "sim/core/scheduler.h"
#include "sim/core/time.h"
#include "sim/mcu/ssi.h"

namespace sim {

class Gpio;

class SdCard final : public SpiDevice {
public:
    enum class Type { sdhc, sdsc, sdv1, mmc, none };
    enum class Fault { none, no_card, busy, write_refused, power_cut, bad_echo };

    static constexpr unsigned kSectorSize = 512;
    static constexpr unsigned kPowerUpClocks = 74;

    // R1 bits.
    static constexpr std::uint8_t kR1Idle = 0x01;
    static constexpr std::uint8_t kR1IllegalCommand = 0x04;
    static constexpr std::uint8_t kR1CrcError = 0x08;
    static constexpr std::uint8_t kR1AddressError = 0x20;
    static constexpr std::uint8_t kR1ParameterError = 0x40;

    // Tokens and data responses.
    static constexpr std::uint8_t kTokenStartBlock = 0xFE;
    static constexpr std::uint8_t kTokenStartMulti = 0xFC;
    static constexpr std::uint8_t kTokenStopTran = 0xFD;
    static constexpr std::uint8_t kErrorTokenOutOfRange = 0x08;
    static constexpr std::uint8_t kDataAccepted = 0x05;
    static constexpr std::uint8_t kDataCrcError = 0x0B;
    static constexpr std::uint8_t kDataWriteError = 0x0D;

    // OCR.
    static constexpr std::uint32_t kOcrVoltages = 0x00FF8000;  // 2.7-3.6 V
    static constexpr std::uint32_t kOcrCcs = 1u << 30;
    static constexpr std::uint32_t kOcrPowerUp = 1u << 31;

    static constexpr Picos kNever = ~Picos{0};
    static constexpr unsigned kMaxResponseBytes = 8;

    struct Timing {
        Picos init_time = from_ms(20);   // idle state after the first ACMD41/CMD1
        Picos write_busy = from_ms(3);   // busy after each block written
        unsigned access_bytes = 2;       // 0xFF bytes before a data token
        unsigned response_bytes = 1;     // 0xFF bytes before a response (1 to 8)
        Picos stop_busy = from_us(50);   // busy after the R1 of CMD12
    };

    // One command as the card received it, for tests.
    struct Command {
        unsigned index;
        std::uint32_t arg;
        bool app;  // came after CMD55
        Picos at;
    };

    // `store` holds the card's data; it is dropped for Type::none. Throws
    // std::runtime_error, whose message goes after the image's name
    // ("is smaller than 2 KB"), if it is too small or too large for the
    // type.
    SdCard(Scheduler& scheduler, Type type, std::unique_ptr<BlockStore> store, Timing timing);
    SdCard(Scheduler& scheduler, Type type, std::unique_ptr<BlockStore> store)
        : SdCard(scheduler, type, std::move(store), Timing{})
    {
    }
    ~SdCard() override;
    SdCard(const SdCard&) = delete;
    SdCard& operator=(const SdCard&) = delete;

    // The socket's lines: the serial port the card is the device of, and
    // the port that carries its chip select and the serial port's pins
    // (whose owner is checked on every frame).
    struct Wiring {
        Ssi* ssi = nullptr;
        Gpio* port = nullptr;
        unsigned select_pin = 0;
        unsigned clock_pin = 0;
        unsigned data_out_pin = 0;  // card to microcontroller
        unsigned data_in_pin = 0;   // microcontroller to card
    };
    void attach(const Wiring& wiring);

    // SpiDevice.
    std::uint16_t exchange(std::uint16_t out, unsigned bits) override;

    // Chip select for tests that drive the card without a port (attach
    // takes it over from the pin).
    void set_selected(bool selected);

    void set_fault(Fault fault, unsigned after = 0);
    Fault fault() const { return m_fault; }
    // Throws std::invalid_argument for response_bytes outside 1 to 8.
    void set_timing(const Timing& timing);
    // Virtual time after which an idle card is ready (kNever: never).
    void set_init_time(Picos t) { m_timing.init_time = t; }

    // Observers.
    Type type() const { return m_type; }
    std::uint32_t sectors() const { return m_sectors; }
    const std::array<std::uint8_t, 16>& csd() const { return m_csd; }
    const std::array<std::uint8_t, 16>& cid() const { return m_cid; }
    std::uint64_t blocks_written() const { return m_blocks_written; }
    bool powered() const;
    bool selected() const { return m_selected; }
    // Times the card was selected since it was made: a test that steps the
    // firmware learns from it whether the card has been spoken to yet.
    std::uint64_t selections() const { return m_selections; }
    const std::vector<Command>& commands() const { return m_commands; }
    void clear_commands() { m_commands.clear(); }

private:
    enum class State {
        command,          // waiting for a command frame
        read_stream,      // CMD18: blocks until CMD12
        write_wait_token, // CMD24/25: waiting for a data token
        write_data,       // receiving a block
    };

    std::uint8_t exchange_byte(std::uint8_t in);
    std::uint8_t next_output();
    void take(std::uint8_t in);
    void take_command_byte(std::uint8_t in);
    void process_command();
    void finish_block();
    void power_up();
    std::uint8_t r1(std::uint8_t flags = 0) const;
    void respond(std::initializer_list<std::uint8_t> bytes);
    void queue_data_block(const std::uint8_t* data, std::size_t size);
    bool read_image(std::uint64_t offset, std::uint8_t* data, std::size_t size);
    bool write_image(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
    bool frame_reaches_card();
    void check_clock_rate();
    void build_registers();
    bool is_sd() const { return m_type == Type::sdhc || m_type == Type::sdsc || m_type == Type::sdv1; }
    bool is_v2() const { return m_type == Type::sdhc || m_type == Type::sdsc; }
    bool block_addressed() const { return m_type == Type::sdhc; }
    std::uint64_t capacity_bytes() const { return std::uint64_t{m_sectors} * kSectorSize; }
    // Byte offset of a command's address argument.
    std::uint64_t byte_address(std::uint32_t arg) const;

    Scheduler& m_scheduler;
    Type m_type;
    Timing m_timing;
    std::unique_ptr<BlockStore> m_store;
    bool m_read_only = false;
    std::uint32_t m_sectors = 0;
    std::array<std::uint8_t, 16> m_csd{};
    std::array<std::uint8_t, 16> m_cid{};

    Ssi* m_ssi = nullptr;
    Gpio* m_port = nullptr;
    Wiring m_wiring;
    bool m_selected = false;
    std::uint64_t m_selections = 0;

    // Power and mode.
    bool m_removed = false;
    bool m_dead = false;          // lost power (power cut)
    unsigned m_clocks = 0;        // deselected clocks since power-up
    bool m_spi_mode = false;
    bool m_idle = true;
    bool m_init_started = false;
    bool m_cmd8_seen = false;     // a CMD8 with the right voltage since CMD0
    Picos m_ready_at = 0;
    bool m_app = false;
    bool m_crc_on = false;
    std::uint32_t m_block_len = kSectorSize;
    std::uint32_t m_pre_erase = 0;

    // Protocol.
    State m_state = State::command;
    std::array<std::uint8_t, 6> m_frame{};
    unsigned m_frame_len = 0;
    std::deque<std::uint8_t> m_out;
    Picos m_busy_until = 0;
    bool m_stuck = false;           // busy for ever
    std::uint64_t m_address = 0;    // byte offset of the next block
    bool m_multi = false;           // write_*: CMD25
    std::vector<std::uint8_t> m_block;

    // Faults.
    Fault m_fault = Fault::none;
    bool m_stick_after_next = false;
    unsigned m_writes_left = 0;

    std::uint64_t m_blocks_written = 0;
    unsigned m_data_responses = 0;  // for the data responses' top bits
    std::vector<Command> m_commands;
};

// "sdhc", "sdsc", "sdv1", "mmc", "none"; throws std::invalid_argument.
SdCard::Type parse_sd_type(std::string_view text);
std::string_view to_string(SdCard::Type type);
// "none", "no_card", "busy", "write_refused", "power_cut", "bad_echo".
SdCard::Fault parse_sd_fault(std::string_view text);
std::string_view to_string(SdCard::Fault fault);

// Checksums of the SD protocol: CRC7 of commands and registers (the value
// before the end bit), CRC16-CCITT of data blocks.
std::uint8_t sd_crc7(const std::uint8_t* data, std::size_t size);
std::uint16_t sd_crc16(const std::uint8_t* data, std::size_t size);

}  // namespace sim
