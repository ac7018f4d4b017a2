/*
 * Emulates an SD or MMC card in SPI mode, one byte at a time. exchange() splits each serial frame
 * into bytes; exchange_byte() picks the byte going out, then hands the incoming one to a state
 * machine that gathers commands or write blocks. Handlers append their answers to the m_out queue,
 * which later exchanges drain, while busy periods run on the scheduler's clock. A host has to
 * clock the card while it is deselected, send CMD0 and finish initialisation before data commands
 * work. Injected faults alter this path at fixed points.
 */
#include "sim/board/sd_card.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/core/diag.h"
#include "sim/mcu/gpio.h"

namespace sim {

namespace {

constexpr std::string_view kName = "sd_card";

// Largest sizes the CSD layouts can state: version 1 has a 12-bit C_SIZE
// and a block count of at most 2^(11 + 7 + 2) per unit; version 2 counts
// 512 KB units in 22 bits.
constexpr std::uint32_t kV1MaxUnits = 4096;
// A shift is the base-2 logarithm of the sectors in one C_SIZE unit: 2 means 4 sectors (2 KB), 11
// means 2048 sectors (1 MB).
constexpr unsigned kV1MinShift = 2;   // READ_BL_LEN 9, C_SIZE_MULT 0
constexpr unsigned kV1MaxShift = 11;  // READ_BL_LEN 11, C_SIZE_MULT 7
constexpr std::uint32_t kV2SectorsPerUnit = 1024;
// With 1024 sectors per unit this gives at most 4,294,966,272 sectors, which still fits 32 bits;
// one more unit would wrap to zero.
constexpr std::uint32_t kV2MaxUnits = 0x3FFFFF;

// Sets bits hi..lo (numbered as in the register descriptions, 127 the top
// bit of byte 0) of a 16-byte register.
void set_bits(std::array<std::uint8_t, 16>& reg, unsigned hi, unsigned lo, std::uint32_t value)
{
    for (unsigned bit = lo; bit <= hi; ++bit) {
        // Bit 127 lands in byte 0 as mask 0x80 and bit 62 in byte 7 counted from the end, index 8,
        // as mask 0x40, so a field may straddle bytes.
        const unsigned byte = 15 - bit / 8;
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
        if ((value >> (bit - lo)) & 1u) {
            reg[byte] |= mask;
        } else {
            // Zeros are written too, so a field can be set over earlier contents.
            reg[byte] &= static_cast<std::uint8_t>(~mask);
        }
    }
}

// Places characters from the top down: with hi 103 the first fills bits 103-96, the second 95-88.
// The text must hold at least `chars` characters.
void set_text(std::array<std::uint8_t, 16>& reg, unsigned hi, const char* text, unsigned chars)
{
    for (unsigned i = 0; i < chars; ++i) {
        set_bits(reg, hi - 8 * i, hi - 8 * i - 7, static_cast<std::uint8_t>(text[i]));
    }
}

// Fills the last byte with the CRC7 of the other 15 and a final 1 bit. It has to run after the
// last field is set, or the checksum no longer matches.
void seal(std::array<std::uint8_t, 16>& reg)
{
    reg[15] = static_cast<std::uint8_t>((sd_crc7(reg.data(), 15) << 1) | 1u);
}

}  // namespace

// CRC7 with polynomial x^7 + x^3 + 1, most significant bit first, starting from 0. Bit 7 of the
// working value is scratch: it is compared with the data bit, shifted out on the next step and
// masked off at the end. The bytes 40 00 00 00 00 (CMD0) give 0x4A, sent as 0x95 once shifted and
// closed with a 1 bit.
std::uint8_t sd_crc7(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t d = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint8_t>(crc << 1);
            if ((d ^ crc) & 0x80) {
                crc ^= 0x09;
            }
            d = static_cast<std::uint8_t>(d << 1);
        }
    }
    return crc & 0x7F;
}

// CRC16 with polynomial 0x1021, most significant bit first, starting from 0 and with no final
// inversion. A block of 512 bytes of 0xFF gives 0x7FA1; a block of zeros gives 0.
std::uint16_t sd_crc16(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

// Matches the exact lower-case names that to_string() returns; any other text throws, so a new
// type has to be added to both functions.
SdCard::Type parse_sd_type(std::string_view text)
{
    if (text == "sdhc") return SdCard::Type::sdhc;
    if (text == "sdsc") return SdCard::Type::sdsc;
    if (text == "sdv1") return SdCard::Type::sdv1;
    if (text == "mmc") return SdCard::Type::mmc;
    if (text == "none") return SdCard::Type::none;
    throw std::invalid_argument("SD card type must be sdhc, sdsc, sdv1, mmc or none, not '" + std::string(text) + "'");
}

std::string_view to_string(SdCard::Type type)
{
    switch (type) {
    case SdCard::Type::sdhc: return "sdhc";
    case SdCard::Type::sdsc: return "sdsc";
    case SdCard::Type::sdv1: return "sdv1";
    case SdCard::Type::mmc: return "mmc";
    case SdCard::Type::none: return "none";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

SdCard::Fault parse_sd_fault(std::string_view text)
{
    if (text == "none") return SdCard::Fault::none;
    if (text == "no_card") return SdCard::Fault::no_card;
    if (text == "busy") return SdCard::Fault::busy;
    if (text == "write_refused") return SdCard::Fault::write_refused;
    if (text == "power_cut") return SdCard::Fault::power_cut;
    if (text == "bad_echo") return SdCard::Fault::bad_echo;
    throw std::invalid_argument("SD card fault must be none, no_card, busy, write_refused, power_cut or bad_echo, not '" +
                                std::string(text) + "'");
}

std::string_view to_string(SdCard::Fault fault)
{
    switch (fault) {
    case SdCard::Fault::none: return "none";
    case SdCard::Fault::no_card: return "no_card";
    case SdCard::Fault::busy: return "busy";
    case SdCard::Fault::write_refused: return "write_refused";
    case SdCard::Fault::power_cut: return "power_cut";
    case SdCard::Fault::bad_echo: return "bad_echo";
    }
    return "?";
}

SdCard::SdCard(Scheduler& scheduler, Type type, std::unique_ptr<BlockStore> store, Timing timing)
    : m_scheduler(scheduler), m_type(type), m_store(std::move(store))
{
    // Goes through the setter so that a bad response delay is refused here as well.
    set_timing(timing);
    // Room for one written sector and its two CRC bytes.
    m_block.reserve(kSectorSize + 2);
    if (m_type == Type::none) {
        // An empty socket keeps no store even if one was passed in; exchange_byte() returns before
        // anything could use it.
        m_store.reset();
        return;
    }
    if (!m_store) {
        throw std::invalid_argument("a card in the socket needs a store to hold its data");
    }
    const std::uint64_t image_sectors = m_store->size() / kSectorSize;
    if (block_addressed()) {
        if (image_sectors < kV2SectorsPerUnit) {
            throw std::runtime_error("is smaller than the 512 KB that a high-capacity card counts in");
        }
        if (image_sectors / kV2SectorsPerUnit > kV2MaxUnits) {
            throw std::runtime_error("is larger than a high-capacity card can describe");
        }
        // Rounds down to whole 512 KB units, since the CSD can state nothing finer. An image of
        // 2500 sectors becomes a card of 2048, and the tail is out of reach.
        m_sectors = static_cast<std::uint32_t>(image_sectors / kV2SectorsPerUnit * kV2SectorsPerUnit);
    } else {
        if (image_sectors < (1u << kV1MinShift)) {
            throw std::runtime_error("is smaller than 2 KB");
        }
        if (image_sectors > (std::uint64_t{kV1MaxUnits} << kV1MaxShift)) {
            throw std::runtime_error("is larger than the 4 GB a standard-capacity card can hold (use sdhc)");
        }
        // Finds the smallest unit that keeps the count within 4096; the size check above
        // guarantees the search ends by shift 11. For 100,001 sectors the counts are 25000, 12500,
        // 6250 and 3125, so the shift is 5 and the card has 3125 << 5 = 100,000 sectors.
        unsigned shift = kV1MinShift;
        while ((image_sectors >> shift) > kV1MaxUnits) {
            ++shift;
        }
        m_sectors = static_cast<std::uint32_t>((image_sectors >> shift) << shift);
    }
    m_read_only = m_store->read_only();
    build_registers();
}

SdCard::~SdCard() = default;

// Builds the CSD and CID the card hands out for CMD9 and CMD10. It needs the type and the rounded
// m_sectors, so the constructor calls it last.
void SdCard::build_registers()
{
    m_csd.fill(0);
    if (block_addressed()) {
        set_bits(m_csd, 127, 126, 1);     // CSD version 2
        set_bits(m_csd, 119, 112, 0x0E);  // TAAC: 1 ms
        set_bits(m_csd, 103, 96, 0x32);   // TRAN_SPEED: 25 MHz
        set_bits(m_csd, 95, 84, 0x5B5);   // command classes
        set_bits(m_csd, 83, 80, 9);       // READ_BL_LEN: 512
        // The field holds the unit count less one: 2048 sectors are two units, stored as 1.
        set_bits(m_csd, 69, 48, m_sectors / kV2SectorsPerUnit - 1);
        set_bits(m_csd, 46, 46, 1);       // ERASE_BLK_EN
        set_bits(m_csd, 45, 39, 0x7F);    // SECTOR_SIZE
        set_bits(m_csd, 28, 26, 2);       // R2W_FACTOR
        set_bits(m_csd, 25, 22, 9);       // WRITE_BL_LEN: 512
    } else {
        // Searches again from the rounded size, and may stop one shift lower than the constructor
        // did. 16,388 sectors were rounded to 16,384 at shift 3, which fits shift 2 as exactly
        // 4096 units. The division stays exact either way.
        unsigned shift = kV1MinShift;
        while ((m_sectors >> shift) > kV1MaxUnits) {
            ++shift;
        }
        // sectors = (C_SIZE + 1) << (READ_BL_LEN + C_SIZE_MULT - 7): 512-byte
        // blocks as long as the multiplier (at most 2^9) suffices.
        const unsigned bl_len = shift <= 9 ? 9u : shift;
        // Shift 5 gives block length 9 and multiplier 3, since 9 + 3 - 7 = 5. Shift 10 is past
        // what 512-byte blocks can express, so the length becomes 10 and the multiplier stays at
        // 7.
        const unsigned mult = shift + 7 - bl_len;
        if (m_type == Type::mmc) {
            set_bits(m_csd, 127, 126, 2);  // CSD version 1.2 (MMC 3.1 and later)
            set_bits(m_csd, 125, 122, 4);  // SPEC_VERS: MMC 4
        }
        set_bits(m_csd, 119, 112, 0x26);  // TAAC: 1.5 ms
        set_bits(m_csd, 103, 96, 0x32);   // TRAN_SPEED: 25 MHz
        set_bits(m_csd, 95, 84, 0x5F5);   // command classes
        set_bits(m_csd, 83, 80, bl_len);
        set_bits(m_csd, 79, 79, 1);       // READ_BL_PARTIAL
        set_bits(m_csd, 73, 62, (m_sectors >> shift) - 1);
        set_bits(m_csd, 61, 50, 0xFFF);   // supply currents: the most
        set_bits(m_csd, 49, 47, mult);
        // The MMC layout uses these bits for other fields, so they stay zero there.
        if (m_type != Type::mmc) {
            set_bits(m_csd, 46, 46, 1);     // ERASE_BLK_EN
            set_bits(m_csd, 45, 39, 0x1F);  // SECTOR_SIZE
        }
        set_bits(m_csd, 28, 26, 4);       // R2W_FACTOR
        set_bits(m_csd, 25, 22, bl_len);  // WRITE_BL_LEN = READ_BL_LEN
    }
    seal(m_csd);

    // The product name carries the size, as the makers' names do.
    const std::uint64_t mib = capacity_bytes() >> 20;
    char size_text[24];
    if (mib < 1000) {
        std::snprintf(size_text, sizeof size_text, "%03lluM", static_cast<unsigned long long>(mib));
    } else {
        // Rounds to the nearest GB: 1000 MB and 1024 MB both give 001G, while 512 MB takes the
        // branch above and gives 512M.
        std::snprintf(size_text, sizeof size_text, "%03lluG", static_cast<unsigned long long>((mib + 512) >> 10));
    }
    m_cid.fill(0);
    if (m_type == Type::mmc) {
        char name[7] = "M";
        // Copies four characters without the terminator; the rest of the array is already zero. A
        // 512 MB card is named M512MB, filling the six characters of the MMC name field.
        std::memcpy(name + 1, size_text, 4);
        name[5] = 'B';
        set_bits(m_cid, 127, 120, 0x4B);  // manufacturer
        set_bits(m_cid, 111, 104, 'K');   // OEM
        set_text(m_cid, 103, name, 6);
        set_bits(m_cid, 55, 48, 0x10);    // revision 1.0
        set_bits(m_cid, 47, 16, 0x20080226);
        // The MMC date has the month in the high four bits and the year offset below it; the SD
        // layout further down puts the year above the month.
        set_bits(m_cid, 15, 8, (2u << 4) | (2008 - 1997));
    } else {
        const char prefix = m_type == Type::sdhc ? 'H' : (m_type == Type::sdsc ? 'S' : 'V');
        char name[6] = {prefix};
        // SD names have five characters, the type letter and the size, such as H001G.
        std::memcpy(name + 1, size_text, 4);
        set_bits(m_cid, 127, 120, 0x4B);
        set_text(m_cid, 119, "KV", 2);
        set_text(m_cid, 103, name, 5);
        set_bits(m_cid, 63, 56, 0x10);
        set_bits(m_cid, 55, 24, 0x20080226);
        set_bits(m_cid, 19, 8, ((2008 - 2000) << 4) | 2u);
    }
    seal(m_cid);
}

// Connects the card to the serial port and follows its select pin, which is active low. The
// subscription captures this object, so the card must outlive any pin change on that port.
void SdCard::attach(const Wiring& wiring)
{
    if (!wiring.ssi || !wiring.port) {
        throw std::invalid_argument("the SD card needs its serial port and its pins' port");
    }
    m_wiring = wiring;
    m_ssi = wiring.ssi;
    m_port = wiring.port;
    m_ssi->set_device(this);
    const unsigned select = wiring.select_pin;
    // The card's own pull-up on its select line: deselected until the
    // microcontroller drives the pin.
    if (m_type != Type::none) {
        m_port->drive_input(select, true);
    }
    // Sampled after the pull-up is in place; read earlier, an undriven pin could look like a
    // selected card.
    set_selected(!m_port->level(select));
    m_port->subscribe([this, select](std::uint8_t, std::uint8_t levels) { set_selected(!(levels & (1u << select))); },
                      static_cast<std::uint8_t>(1u << select));
}

// Counts only changes from deselected to selected. A half-received command, queued output and the
// current state all survive deselection.
void SdCard::set_selected(bool selected)
{
    if (selected && !m_selected) {
        ++m_selections;
    }
    m_selected = selected;
}

bool SdCard::powered() const
{
    return m_type != Type::none && !m_removed && !m_dead;
}

// Puts the protocol state back to that of a card just given power: native mode, idle, and no
// clocks counted, so the host must start over. The stored data, the command log and the fault
// setting are untouched. m_ready_at needs no reset because it is read only after m_init_started
// has been set again.
void SdCard::power_up()
{
    m_dead = false;
    m_clocks = 0;
    m_spi_mode = false;
    m_idle = true;
    m_init_started = false;
    m_cmd8_seen = false;
    m_app = false;
    m_crc_on = false;
    m_block_len = kSectorSize;
    m_state = State::command;
    m_frame_len = 0;
    m_out.clear();
    m_busy_until = 0;
    m_stuck = false;
    m_multi = false;
}

// `after` matters only for power_cut: it is the number of accepted blocks before the card dies.
// Setting any fault, including none, also frees a card stuck busy.
void SdCard::set_fault(Fault fault, unsigned after)
{
    // One fault at a time: a new kind replaces the one before, and the card
    // comes back from a removal or a power cut in its power-up state.
    if (m_removed || m_dead) {
        m_removed = false;
        power_up();
        if (m_port && m_type != Type::none) {
            m_port->drive_input(m_wiring.select_pin, true);
        }
    }
    m_stuck = false;
    m_stick_after_next = false;
    m_writes_left = 0;
    m_fault = fault;
    switch (fault) {
    case Fault::none:
    case Fault::write_refused:
    case Fault::bad_echo:
        break;
    case Fault::no_card:
        m_removed = true;
        // Reset at removal, so nothing queued for the old session is left when the card comes
        // back.
        power_up();
        if (m_port) {
            // The pull-up sits in the card, so it leaves the select line along with it.
            m_port->release(1u << m_wiring.select_pin);
        }
        break;
    case Fault::busy:
        // Only armed here: process_command() applies it after the next command handled in SPI
        // mode. The CMD0 that leaves native mode returns too early to trigger it.
        m_stick_after_next = true;
        break;
    case Fault::power_cut:
        m_writes_left = after;
        if (after == 0) {
            m_dead = true;
            // An immediate cut drops pending output. A cut reached through finish_block() keeps
            // the queue instead, so the last data response still goes out.
            m_out.clear();
        }
        break;
    }
}

// Checks before storing, so a refused timing leaves the previous one in force.
void SdCard::set_timing(const Timing& timing)
{
    if (timing.response_bytes < 1 || timing.response_bytes > kMaxResponseBytes) {
        throw std::invalid_argument("an SD card answers after 1 to 8 bytes, not " +
                                    std::to_string(timing.response_bytes));
    }
    m_timing = timing;
}

// Without a port the card counts as correctly wired. Otherwise the clock pin must belong to the
// serial peripheral and the mode must be 0 or 3, the two that sample on the rising edge.
bool SdCard::frame_reaches_card()
{
    if (!m_port) {
        return true;
    }
    if (!m_port->is_peripheral(m_wiring.clock_pin)) {
        guest_error(kName, "PE0 is not given to SSI 1: the card gets no clock");
        return false;
    }
    if (m_ssi) {
        const unsigned mode = m_ssi->spi_mode();
        if (mode != 0 && mode != 3) {
            guest_error(kName, "SSI 1 in SPI mode 1 or 2: the card samples on the other edge and sees garbage");
            return false;
        }
    }
    return true;
}

// Reports only and never alters the exchange. The identification limit applies until the card is
// both in SPI mode and out of idle.
void SdCard::check_clock_rate()
{
    if (!m_ssi) {
        return;
    }
    const Picos bit = m_ssi->bit_time();
    if (bit == 0) {
        return;
    }
    // 400 kHz is 2.5 us per bit, 25 MHz 40 ns. A divider that rounds lands
    // a little above the rate asked for, which cards take in their stride:
    // only more than 10% too fast is reported.
    if ((!m_spi_mode || m_idle) && bit * 11 < from_us(25)) {
        guest_error(kName, "clocked faster than 400 kHz while the card is being identified");
    } else if (bit * 11 * 25 < 10 * kPicosPerUs) {
        // Multiplied out to stay in integers: this trips when a bit is shorter than about 36.4 ns,
        // above 27.5 MHz. The test before it trips below about 2.27 us, above 440 kHz.
        guest_error(kName, "clocked faster than the 25 MHz a card takes");
    }
}

// Entry point for the serial port: one full-duplex frame. All ones is what the host reads whenever
// the card cannot answer.
std::uint16_t SdCard::exchange(std::uint16_t out, unsigned bits)
{
    const std::uint16_t ones = static_cast<std::uint16_t>((1u << bits) - 1);
    if (bits % 8 != 0) {
        guest_error(kName, "SPI frames of a size other than 8 or 16 bits: the card ignores them");
        return ones;
    }
    if (!frame_reaches_card()) {
        return ones;
    }
    // The data line to the card is a GPIO pin during the clock train.
    bool data_pin_gpio = m_port && !m_port->is_peripheral(m_wiring.data_in_pin);
    bool data_pin_high = data_pin_gpio && m_port->level(m_wiring.data_in_pin);
    // Gates only what the host reads; the card still receives the bytes and changes state.
    bool answer_reaches = !m_port || m_port->is_peripheral(m_wiring.data_out_pin);

    std::uint16_t in = 0;
    // The high byte goes first, so a 16-bit frame 0x4011 reaches the card as 0x40, then 0x11, and
    // the first answer ends up in the high half.
    for (int shift = static_cast<int>(bits) - 8; shift >= 0; shift -= 8) {
        std::uint8_t byte = static_cast<std::uint8_t>(out >> shift);
        if (data_pin_gpio) {
            // The serial port's output is not on the line then, so the card sees the pin's steady
            // level as eight equal bits.
            byte = data_pin_high ? 0xFF : 0x00;
        }
        std::uint8_t answer = exchange_byte(byte);
        in = static_cast<std::uint16_t>((in << 8) | (answer_reaches ? answer : 0xFF));
    }
    return in;
}

// Exchanges one byte. The order of the checks matters: an absent card ignores everything, a
// deselected one only counts clocks, a dead one only finishes its queue.
std::uint8_t SdCard::exchange_byte(std::uint8_t in)
{
    if (m_type == Type::none || m_removed) {
        return 0xFF;
    }
    if (!m_selected) {
        // The card leaves the data line alone but counts the clocks it
        // needs after power-up.
        if (m_clocks < kPowerUpClocks) {
            // Eight clocks per byte. Bytes sent with the card selected do not count, so a host
            // that selects too early finds it deaf.
            m_clocks += 8;
        }
        return 0xFF;
    }
    if (m_dead) {
        // A response already on its way still goes out; then nothing.
        if (!m_out.empty()) {
            const std::uint8_t value = m_out.front();
            m_out.pop_front();
            return value;
        }
        return 0xFF;
    }
    if (!m_spi_mode && m_clocks < kPowerUpClocks) {
        return 0xFF;  // still powering up: deaf
    }
    check_clock_rate();
    // Sampled before the incoming byte is handled, so a command that starts a busy period is
    // itself still taken.
    const bool busy = m_stuck || m_scheduler.now() < m_busy_until;
    // Chosen before take() runs because both directions shift at once. With one response byte of
    // delay, the exchange after a command's last byte reads 0xFF and the one after that reads R1.
    const std::uint8_t value = next_output();
    if (!busy) {
        take(in);
    } else if (in != 0xFF) {
        guest_error(kName, "data sent while the card is busy: ignored");
    }
    return value;
}

// Supplies the next byte for the host: queued bytes first, then 0x00 while busy, else 0xFF. In a
// multiple-block read it refills the queue one block at a time, when the queue runs empty.
std::uint8_t SdCard::next_output()
{
    if (m_out.empty() && m_state == State::read_stream && !m_stuck) {
        const std::uint32_t len = block_addressed() ? kSectorSize : m_block_len;
        // After the last sector m_address equals the capacity, so a host that keeps clocking gets
        // this token and the stream ends without CMD12.
        if (m_address + len > capacity_bytes()) {
            for (unsigned i = 0; i < m_timing.access_bytes; ++i) {
                m_out.push_back(0xFF);
            }
            m_out.push_back(kErrorTokenOutOfRange);
            m_state = State::command;
        } else {
            std::vector<std::uint8_t> data(len);
            if (read_image(m_address, data.data(), len)) {
                queue_data_block(data.data(), len);
            } else {
                m_out.push_back(0x01);  // data error token: error
            }
            // Advances after a failed read too, so the stream goes on with the next block.
            m_address += len;
        }
    }
    // Ahead of the busy test, so that a response is read before the low level that follows it.
    if (!m_out.empty()) {
        const std::uint8_t value = m_out.front();
        m_out.pop_front();
        return value;
    }
    if (m_stuck || m_scheduler.now() < m_busy_until) {
        return 0x00;
    }
    return 0xFF;
}

// Routes an incoming byte by state. Commands are also parsed during a multiple-block read, which
// is how CMD12 gets in.
void SdCard::take(std::uint8_t in)
{
    switch (m_state) {
    case State::command:
    case State::read_stream:
        take_command_byte(in);
        return;
    case State::write_wait_token:
        if (in == 0xFF) {
            return;
        }
        if ((!m_multi && in == kTokenStartBlock) || (m_multi && in == kTokenStartMulti)) {
            m_block.clear();
            m_state = State::write_data;
        } else if (m_multi && in == kTokenStopTran) {
            // Each block was stored as it arrived, so ending the transfer leaves nothing to write.
            m_multi = false;
            m_state = State::command;
            m_out.push_back(0xFF);
        } else if ((in & 0xC0) == 0x40) {
            // A command instead of data: the write is abandoned.
            m_multi = false;
            m_state = State::command;
            take_command_byte(in);
        }
        return;
    case State::write_data:
        // Everything is data until 514 bytes have arrived, including values that look like tokens
        // or commands.
        m_block.push_back(in);
        if (m_block.size() == kSectorSize + 2) {
            finish_block();
        }
        return;
    }
}

// Collects a command frame. Only the first byte must start with bits 01 (CMD17 is 0x51); the
// argument and checksum may hold any value and are taken as they come.
void SdCard::take_command_byte(std::uint8_t in)
{
    if (m_frame_len == 0 && (in & 0xC0) != 0x40) {
        return;  // filler between commands
    }
    m_frame[m_frame_len++] = in;
    if (m_frame_len == m_frame.size()) {
        m_frame_len = 0;
        process_command();
    }
}

// Adds the idle flag by itself, so callers must update m_idle before building the response.
std::uint8_t SdCard::r1(std::uint8_t flags) const
{
    return static_cast<std::uint8_t>((m_idle ? kR1Idle : 0) | flags);
}

void SdCard::respond(std::initializer_list<std::uint8_t> bytes)
{
    m_out.insert(m_out.end(), m_timing.response_bytes, 0xFF);  // command response time
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
}

// Queues the access delay, start token, data and CRC16, high byte first. The checksum is sent
// whether or not the host has turned checking on.
void SdCard::queue_data_block(const std::uint8_t* data, std::size_t size)
{
    for (unsigned i = 0; i < m_timing.access_bytes; ++i) {
        m_out.push_back(0xFF);
    }
    m_out.push_back(kTokenStartBlock);
    m_out.insert(m_out.end(), data, data + size);
    const std::uint16_t crc = sd_crc16(data, size);
    m_out.push_back(static_cast<std::uint8_t>(crc >> 8));
    m_out.push_back(static_cast<std::uint8_t>(crc));
}

std::uint64_t SdCard::byte_address(std::uint32_t arg) const
{
    // High-capacity cards count in sectors, so argument 2 means byte 1024; the others take the
    // byte offset as is. The product needs 64 bits: sector 0x800000 already starts at 4 GB.
    return block_addressed() ? std::uint64_t{arg} * kSectorSize : arg;
}

// Decodes one complete frame, logs it, and either queues an answer or changes the state that later
// bytes go through. Rejected commands are logged too.
void SdCard::process_command()
{
    const unsigned index = m_frame[0] & 0x3Fu;
    const std::uint32_t arg = (std::uint32_t{m_frame[1]} << 24) | (std::uint32_t{m_frame[2]} << 16) |
                              (std::uint32_t{m_frame[3]} << 8) | m_frame[4];
    const bool crc_ok = m_frame[5] == static_cast<std::uint8_t>((sd_crc7(m_frame.data(), 5) << 1) | 1u);
    const bool app = m_app;
    // The CMD55 prefix covers just the next command, even if that one is rejected; CMD55 itself
    // sets the flag again below.
    m_app = false;
    m_commands.push_back({index, arg, app, m_scheduler.now()});

    if (!m_spi_mode) {
        // Native mode: only a CMD0 with its valid checksum, seen with the
        // card selected, switches to SPI mode; nothing is answered in SPI
        // framing before that.
        if (index == 0 && crc_ok) {
            m_spi_mode = true;
            m_idle = true;
            respond({r1()});
        }
        return;
    }

    // Marks where this answer begins, for the stuck-busy fault at the end.
    const std::size_t queued_before = m_out.size();

    // CMD8 is checked even with CRC checking off; other commands only after CMD59 has turned it
    // on.
    if ((m_crc_on || index == 8) && !crc_ok) {
        respond({r1(kR1CrcError)});
    } else if (m_state == State::read_stream) {
        if (index == 12) {
            // Drops the unread rest of the current block, so the answer to CMD12 comes next.
            m_out.clear();
            m_state = State::command;
            respond({r1()});
            // R1b: the card holds the line low while it ends the transfer.
            m_busy_until = m_scheduler.now() + m_timing.stop_busy;
        } else {
            guest_error(kName, "command other than CMD12 during a multiple-block read: ignored");
        }
    } else {
        const std::uint8_t illegal = r1(kR1IllegalCommand);
        switch (index) {
        // A reset inside SPI mode: back to idle with default settings, but without needing the
        // power-up clocks again.
        case 0:
            m_idle = true;
            m_init_started = false;
            m_cmd8_seen = false;
            m_crc_on = false;
            m_block_len = kSectorSize;
            m_multi = false;
            m_state = State::command;
            respond({r1()});
            break;
        case 1:
        case 41:
            // Command 41 needs the CMD55 prefix and an SD card; command 1 must come without the
            // prefix.
            if ((index == 41 && (!app || !is_sd())) || (index == 1 && app)) {
                respond({illegal});
                break;
            }
            {
                // False for CMD1, so a high-capacity card never leaves idle through that command.
                const bool hcs = index == 41 && (arg & kOcrCcs);
                // A high-capacity card stays idle for a host that does not
                // say it knows such cards.
                const bool can_start = m_type != Type::sdhc || (hcs && m_cmd8_seen);
                if (m_idle && can_start) {
                    // The first accepted attempt starts the clock and later ones only poll it.
                    // With 100 ms set, a call at time 0 answers idle and one at 100 ms answers
                    // ready; a time of 0 is ready at once.
                    if (!m_init_started) {
                        m_init_started = true;
                        m_ready_at = m_timing.init_time == kNever ? kNever : m_scheduler.now() + m_timing.init_time;
                    }
                    if (m_ready_at != kNever && m_scheduler.now() >= m_ready_at) {
                        m_idle = false;
                    }
                }
                respond({r1()});
            }
            break;
        case 8:
            // Cards that do not know the command, and any card past initialisation, reject it; a
            // driver can tell older cards apart this way.
            if (!is_v2() || !m_idle) {
                respond({illegal});
                break;
            }
            {
                const std::uint8_t voltage = (arg >> 8) & 0xF;
                // An argument of 0x1AA has voltage code 1 and pattern 0xAA, both echoed. The
                // bad_echo fault returns 0x55 and leaves this false, so an sdhc card then stays
                // idle for good.
                m_cmd8_seen = voltage == 1 && m_fault != Fault::bad_echo;
                const std::uint8_t pattern = m_fault == Fault::bad_echo ? static_cast<std::uint8_t>(~arg)
                                                                        : static_cast<std::uint8_t>(arg);
                respond({r1(), 0x00, 0x00, static_cast<std::uint8_t>(voltage == 1 ? 1 : 0), pattern});
            }
            break;
        case 9:
        case 10:
            if (m_idle) {
                respond({illegal});
                break;
            }
            respond({r1()});
            queue_data_block(index == 9 ? m_csd.data() : m_cid.data(), 16);
            break;
        case 12:
            respond({r1()});
            break;
        case 13:
            respond({r1(), 0x00});
            break;
        case 16:
            if (m_idle) {
                respond({illegal});
            } else if (arg == 0 || arg > kSectorSize) {
                respond({r1(kR1ParameterError)});
            } else {
                // High-capacity cards accept the command but stay at 512 bytes.
                if (!block_addressed()) {
                    m_block_len = arg;
                }
                respond({r1()});
            }
            break;
        case 17:
        case 18:
        case 24:
        case 25: {
            if (m_idle) {
                respond({illegal});
                break;
            }
            const bool write = index >= 24;
            const std::uint32_t len = block_addressed() ? kSectorSize : m_block_len;
            const std::uint64_t address = byte_address(arg);
            // Reads may use shorter blocks, but writes are whole sectors only.
            if (write && len != kSectorSize) {
                respond({r1(kR1ParameterError)});  // block length error
            } else if (!block_addressed() && (address % kSectorSize) + len > kSectorSize) {
                // A block may not cross a sector boundary: 16 bytes at offset 496 end exactly at
                // 512 and pass, while at 500 they would reach 516.
                respond({r1(kR1AddressError)});
            } else if (address + len > capacity_bytes()) {
                respond({r1(kR1ParameterError)});  // out of range
            } else {
                respond({r1()});
                m_address = address;
                if (index == 17) {
                    std::vector<std::uint8_t> data(len);
                    if (read_image(address, data.data(), len)) {
                        queue_data_block(data.data(), len);
                    } else {
                        m_out.push_back(0x01);  // data error token: error
                    }
                } else if (index == 18) {
                    // No data is fetched here; next_output() does it once the R1 has been read
                    // out.
                    m_state = State::read_stream;
                } else {
                    m_multi = index == 25;
                    m_state = State::write_wait_token;
                }
            }
            break;
        }
        case 23:
            if (!app || !is_sd() || m_idle) {
                respond({illegal});
                break;
            }
            // Kept as a number only; the write path here does not consult it.
            m_pre_erase = arg & 0x7FFFFF;
            respond({r1()});
            break;
        case 55:
            // An MMC card has no application commands, so a driver has to initialise it with CMD1.
            if (!is_sd()) {
                respond({illegal});
                break;
            }
            m_app = true;
            respond({r1()});
            break;
        case 58: {
            std::uint32_t ocr = kOcrVoltages;
            // The capacity bit is reported only together with the power-up bit, so a driver must
            // read it after initialisation.
            if (!m_idle) {
                ocr |= kOcrPowerUp;
                if (m_type == Type::sdhc) {
                    ocr |= kOcrCcs;
                }
            }
            respond({r1(), static_cast<std::uint8_t>(ocr >> 24), static_cast<std::uint8_t>(ocr >> 16),
                     static_cast<std::uint8_t>(ocr >> 8), static_cast<std::uint8_t>(ocr)});
            break;
        }
        case 59:
            // Covers both command frames and written blocks, until CMD0 switches it off again.
            m_crc_on = arg & 1u;
            respond({r1()});
            break;
        default:
            respond({illegal});
            break;
        }
    }

    // Keeps the delay bytes and the first response byte and cuts any data or longer response after
    // them. The minimum stops the resize from padding a queue that received no answer.
    if (m_stick_after_next) {
        // The answer goes out; after it the card holds the line low.
        m_out.resize(std::min(m_out.size(), queued_before + m_timing.response_bytes + 1));
        m_stick_after_next = false;
        // From here the bytes read are 0x00 and input is ignored, CMD0 included, until the fault
        // is set anew.
        m_stuck = true;
        m_state = State::command;
        m_multi = false;
    }
}

// Judges a received sector, stores it if it passes, and queues the data response.
void SdCard::finish_block()
{
    const std::uint8_t* data = m_block.data();
    const std::uint16_t crc = static_cast<std::uint16_t>((m_block[kSectorSize] << 8) | m_block[kSectorSize + 1]);
    std::uint8_t response = kDataAccepted;
    // The two trailing bytes are always received but compared only with checking on. The store is
    // called last in the chain below, so a block refused for another reason never reaches it.
    if (m_crc_on && crc != sd_crc16(data, kSectorSize)) {
        response = kDataCrcError;
    } else if (m_fault == Fault::write_refused || m_read_only || m_address + kSectorSize > capacity_bytes() ||
               !write_image(m_address, data, kSectorSize)) {
        response = kDataWriteError;
    }
    // Bits 7 to 5 of a data response are undefined: a driver must look at
    // the low five only.
    m_out.push_back(static_cast<std::uint8_t>(response | ((m_data_responses++ % 8) << 5)));
    // Moves on after a refused block too, so the next block of a multiple write goes to its own
    // sector.
    m_address += kSectorSize;
    m_state = m_multi ? State::write_wait_token : State::command;
    if (response != kDataAccepted) {
        // A refused block causes no busy time and does not count towards a power cut.
        return;
    }
    ++m_blocks_written;
    m_busy_until = m_scheduler.now() + m_timing.write_busy;
    // With `after` at 2 the count goes 2, 1, 0 and the card dies on the second accepted block,
    // which is already stored. The test for zero keeps the unsigned count from wrapping.
    if (m_fault == Fault::power_cut && m_writes_left > 0 && --m_writes_left == 0) {
        m_dead = true;
    }
}

// Does no range check of its own: callers compare the offset with the capacity first. A false
// result becomes an error token for the host.
bool SdCard::read_image(std::uint64_t offset, std::uint8_t* data, std::size_t size)
{
    return m_store->read(offset, data, size);
}

bool SdCard::write_image(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    return m_store->write(offset, data, size);
}

}  // namespace sim
