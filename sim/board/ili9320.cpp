/*
 * Simulates an LCD controller from its pins to the picture on the glass. Edges on the control port
 * make it latch the two data ports as a register index, a register value or a pixel, or drive a
 * register's value back onto them. Pixels go to the GRAM at an address counter that moves within a
 * window, and the view functions work out from GRAM and registers what is visible. Register writes
 * and runs of pixels are also kept in a trace. Strobes count only after attach, with reset high
 * and the start-up time over.
 */
#include "sim/board/ili9320.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "sim/core/diag.h"
#include "sim/core/scheduler.h"
#include "sim/mcu/gpio.h"

namespace sim {

namespace {

constexpr std::string_view kName = "ili9320";

// Reset values: everything 0 except the entry mode (both addresses
// increment, horizontal first) and the window (the full GRAM).
constexpr std::uint16_t kEntryModeReset = Ili9320::kEntryIdH | Ili9320::kEntryIdV;
constexpr std::uint16_t kWindowXEndReset = Ili9320::kWidth - 1;
constexpr std::uint16_t kWindowYEndReset = Ili9320::kHeight - 1;

// Address counter and window widths.
constexpr std::uint16_t kXMask = 0xFF;
// Both counters can hold more than the panel has, 255 against a last column of 239 and 511 against
// a last line of 319, so write_gram checks the position before storing.
constexpr std::uint16_t kYMask = 0x1FF;


}  // namespace

// Any id other than kIli9320Id turns the meaning of the GS bit around, which view_rgb takes into
// account.
Ili9320::Ili9320(Scheduler& clock, std::uint16_t id)
    : m_clock(clock), m_read_timer(clock, [this] { read_data_valid(); }), m_id(id), m_gs_reversed(id != kIli9320Id), m_gram(kWidth * kHeight, 0)
{
    reset_registers();
}

// Serves both construction and a hardware reset. GRAM, the trace and the write counters are not
// touched; closing the run makes the next pixel start a trace entry of its own.
void Ili9320::reset_registers()
{
    m_regs.fill(0);
    m_regs[kRegEntryMode] = kEntryModeReset;
    m_regs[kRegWindowXEnd] = kWindowXEndReset;
    m_regs[kRegWindowYEnd] = kWindowYEndReset;
    m_index = 0;
    m_x = 0;
    m_y = 0;
    m_gram_run_open = false;
    m_gram_streaming = false;
}

// ---------------------------------------------------------------------------
// Pins

void Ili9320::attach(const Wiring& wiring)
{
    if (m_attached) {
        throw std::logic_error("the LCD model is attached once");
    }
    if (!wiring.data_high || !wiring.data_low || !wiring.control || !wiring.reset || !wiring.backlight) {
        throw std::invalid_argument("the LCD model needs every one of its ports");
    }
    m_attached = true;
    m_data_high = wiring.data_high;
    m_data_low = wiring.data_low;
    m_backlight = wiring.backlight;
    m_backlight_pin = wiring.backlight_pin;
    m_rd = static_cast<std::uint8_t>(1u << wiring.rd_pin);
    m_wr = static_cast<std::uint8_t>(1u << wiring.wr_pin);
    m_rs = static_cast<std::uint8_t>(1u << wiring.rs_pin);
    m_strobes = m_rd | m_wr;
    m_reset_bit = static_cast<std::uint8_t>(1u << wiring.reset_pin);
    // Reset is active low, and its present level is read here because the subscription below
    // reports changes.
    m_in_reset = !wiring.reset->level(wiring.reset_pin);
    // Only the strobes move the bus; the register select is read at them.
    // A write is taken at WR's rise, a read starts at RD's fall and ends at
    // its rise: WR's fall is of no interest, and hearing it would cost every
    // pixel a second call.
    wiring.control->subscribe_edges<&Ili9320::control_changed>(*this, m_strobes, m_rd);
    wiring.reset->subscribe<&Ili9320::reset_changed>(*this, m_reset_bit);
    // The fast path in control_changed does not look at the pin directions. After any change of
    // configuration the next pixel must therefore go through latch, which checks them and may
    // resume streaming.
    wiring.data_high->subscribe_config([this] { m_gram_streaming = false; });
    wiring.data_low->subscribe_config([this] { m_gram_streaming = false; });
}

void Ili9320::reset_changed(std::uint8_t changed, std::uint8_t levels)
{
    if (!(changed & m_reset_bit)) {
        return;
    }
    // With streaming off, each strobe goes through strobe(), which tests for reset and start-up;
    // the fast path tests neither.
    m_gram_streaming = false;
    m_in_reset = !(levels & m_reset_bit);
    if (m_in_reset) {
        // A read in progress has to let go of the data pins, or the model would go on driving them
        // during reset.
        end_read();
        reset_registers();
    } else {
        // Start-up time counts from the release of reset; until this moment strobe() ignores the
        // bus.
        m_ready_at = m_clock.now() + kStartUpTime;
    }
}

// The hot path: every pixel but a run's first is a rise of WR alone, with
// RD and RS high, while the run streams. Anything else is a call of its own.
[[gnu::always_inline]] inline void Ili9320::control_changed(std::uint8_t changed, std::uint8_t levels)
{
    const auto gram_word = static_cast<std::uint8_t>(m_strobes | m_rs);
    // The flag stands for all the checks skipped here: it is set only by a GRAM write that passed
    // through strobe() and latch() with all data pins as outputs, and it is cleared by an index
    // write, a reset or a pin configuration change. Code that adds a new condition to the slow
    // path must clear it too.
    if (changed == m_wr && (levels & gram_word) == gram_word && m_gram_streaming) [[likely]] {
        ++m_data_writes;
        ++m_gram_writes;
        write_gram(static_cast<std::uint16_t>((m_data_high->levels() << 8) | m_data_low->levels()));
        return;
    }
    strobe(changed, levels);
}

void Ili9320::strobe(std::uint8_t changed, std::uint8_t levels)
{
    if (!(changed & m_strobes) || m_in_reset) {
        return;
    }
    if (m_clock.now() < m_ready_at) {
        // What the controller would take counts as an attempt: a write at
        // WR's rise, a read at RD's fall.
        if ((changed & levels & m_wr) || (changed & ~levels & m_rd)) {
            guest_error(kName, "bus strobe within the start-up time after reset: ignored");
        }
        return;
    }
    // The end of a read comes first, so that if RD and WR rise in the same change, the model has
    // released the data pins before latch samples them.
    if ((changed & m_rd) && (levels & m_rd)) {
        end_read();
    }
    if ((changed & m_wr) && (levels & m_wr)) {
        if (!(levels & m_rd)) {
            guest_error(kName, "write strobe while the read strobe is low; write ignored");
        } else {
            latch((levels & m_rs) != 0);
        }
    }
    if ((changed & m_rd) && !(levels & m_rd)) {
        if (!(levels & m_wr)) {
            guest_error(kName, "read strobe while the write strobe is low; read ignored");
        } else {
            start_read((levels & m_rs) != 0);
        }
    }
}

void Ili9320::latch(bool data)
{
    // The report does not stop the write: the word is still taken from the pin levels as they
    // stand.
    if (m_data_high->output_mask() != 0xFF || m_data_low->output_mask() != 0xFF) [[unlikely]] {
        floating_latch();
    }
    const auto word = static_cast<std::uint16_t>((m_data_high->levels() << 8) | m_data_low->levels());
    if (!data) {
        ++m_index_writes;
        m_index = word;
        // Even writing the same index again ends the run, so each selection of the GRAM register
        // gets its own trace entry.
        m_gram_run_open = false;
        m_gram_streaming = false;
        return;
    }
    ++m_data_writes;
    if (m_index == kRegGram) {
        ++m_gram_writes;
        write_gram(word);
        // With floating pins streaming stays off, so that each further such write comes back here
        // and is reported.
        m_gram_streaming = m_data_high->output_mask() == 0xFF && m_data_low->output_mask() == 0xFF;
    } else {
        write_register(m_index, word);
    }
}

void Ili9320::start_read(bool data)
{
    if (!data) {
        throw Unmodelled(kName, "status read (RD with RS low)");
    }
    if (m_index == kRegGram) {
        throw Unmodelled(kName, "GRAM read");
    }
    if (m_data_high->output_mask() != 0 || m_data_low->output_mask() != 0) {
        guest_error(kName, "read strobe while the microcontroller drives the data pins");
    }
    std::uint16_t value = 0;
    // The identification code comes from m_id and not from m_regs, so a write to this register
    // does not change what is read.
    if (m_index == kRegId) {
        value = m_id;
    } else if (m_index < kRegisterCount) {
        value = m_regs[m_index];
    } else {
        guest_error(kName, "read of register index " + hex(m_index, 4) + ", beyond the register map; reads 0");
    }
    ++m_reads;
    m_driving = true;
    m_read_value = value;
    // Inverting makes every bit wrong, so firmware that samples too early cannot get the right
    // value by luck: 0x0030 appears as 0xFFCF until read_data_valid replaces it.
    m_read_started = m_clock.now();
    // Until the access time has passed the pins are not yet the register.
    const auto garbage = static_cast<std::uint16_t>(~value);
    m_data_high->drive(0xFF, static_cast<std::uint8_t>(garbage >> 8));
    m_data_low->drive(0xFF, static_cast<std::uint8_t>(garbage));
    m_read_timer.arm_in(kReadAccessTime);
}

void Ili9320::read_data_valid()
{
    if (!m_driving) {
        return;
    }
    m_data_high->drive(0xFF, static_cast<std::uint8_t>(m_read_value >> 8));
    m_data_low->drive(0xFF, static_cast<std::uint8_t>(m_read_value));
}

void Ili9320::end_read()
{
    if (!m_driving) {
        return;
    }
    // Without the cancel, the timer of a short read would still be pending and could fire during a
    // later read, before that one's access time was over.
    m_read_timer.cancel();
    // A read that lasts exactly the access time is long enough.
    if (m_clock.now() - m_read_started < kReadAccessTime) {
        guest_error(kName, "read strobe shorter than the read access time: the data read were not valid");
    }
    m_driving = false;
    m_data_high->release(0xFF);
    m_data_low->release(0xFF);
}

// ---------------------------------------------------------------------------
// Registers

void Ili9320::write_register(std::uint16_t index, std::uint16_t value)
{
    // Recorded ahead of the checks, so the trace shows the value as sent, before masking, and also
    // holds writes that are ignored or end in an exception. This also closes an open pixel run.
    record(index, value);
    if (index >= kRegisterCount) {
        guest_error(kName, "write to register index " + hex(index, 4) + ", beyond the register map; ignored");
        return;
    }
    switch (index) {
    case kRegId:
        break;  // starts the oscillator; the register keeps reading the code
    case kRegDriverOutput:
        if (value & kDriverOutputSm) {
            throw Unmodelled(kName, "interlaced gate scan (SM in register 0x01)");
        }
        break;
    case kRegEntryMode:
        if (value & kEntryOrg) {
            throw Unmodelled(kName, "ORG: GRAM origin moving with the window (register 0x03)");
        }
        if (value & (kEntryTri | kEntryDfm)) {
            throw Unmodelled(kName, "8-bit bus transfer modes TRI/DFM (register 0x03)");
        }
        break;
    case kRegResize:
        if (value != 0) {
            throw Unmodelled(kName, "resizing (register 0x04)");
        }
        break;
    case kRegDisplayControl:
        if (value & kDisplayPartials) {
            throw Unmodelled(kName, "partial images (PTDE in register 0x07)");
        }
        break;
    case kRegGramX:
        value &= kXMask;
        // The counter moves on from here with each pixel, while m_regs keeps the address as it was
        // set.
        m_x = value;
        break;
    case kRegGramY:
        value &= kYMask;
        m_y = value;
        break;
    // Changing the window does not move the address counter; apart from reset and the pixels
    // themselves, only the two address registers do.
    case kRegWindowXStart:
    case kRegWindowXEnd:
        value &= kXMask;
        break;
    case kRegWindowYStart:
    case kRegWindowYEnd:
        value &= kYMask;
        break;
    case kRegGateScan:
        if (value & kGateScanScnMask) {
            throw Unmodelled(kName, "gate scan start other than line 0 (SCN in register 0x60)");
        }
        break;
    default:
        break;  // stored: timing, power, gamma and panel settings show nothing
    }
    m_regs[index] = value;
}

[[gnu::always_inline]] inline void Ili9320::write_gram(std::uint16_t word)
{
    if (m_regs[kRegEntryMode] & kEntryBgr) {
        // Swaps the outer 5-bit fields and leaves the middle six bits in place: 0xF800 becomes
        // 0x001F. GRAM and trace both receive the swapped word.
        word = static_cast<std::uint16_t>((word & 0x07E0) | (word >> 11) | ((word & 0x1F) << 11));
    }
    if (m_x < kWidth && m_y < kHeight) [[likely]] {
        m_gram[m_y * kWidth + m_x] = word;
    } else {
        outside_gram();
    }
    // A run is one trace entry with the first pixel's word and a count. It can go on growing when
    // the trace is full, since it needs no new entry. Pixels dropped outside the GRAM are counted
    // as well.
    if (m_gram_run_open) {
        ++m_trace.back().count;
    } else if (!m_trace_truncated) {
        record(kRegGram, word);
        // Stays closed if record found no room; otherwise the next pixel would be counted on an
        // unrelated entry, or on none at all.
        m_gram_run_open = !m_trace_truncated;
    }
    advance();
}

void Ili9320::floating_latch()
{
    guest_error(kName, "write strobe while data pins are not all outputs: the controller latches floating pins");
}

void Ili9320::outside_gram()
{
    guest_error(kName, "GRAM write at (" + std::to_string(m_x) + ", " + std::to_string(m_y) +
                           "), outside the 240 x 320 GRAM; dropped");
}

// The address counter moves by the entry mode and wraps within the window:
// past the end of a line it goes to the start of the next one, and past the
// last line back to the first.
[[gnu::always_inline]] inline void Ili9320::advance()
{
    const std::uint16_t entry = m_regs[kRegEntryMode];
    const unsigned x_start = m_regs[kRegWindowXStart];
    const unsigned x_end = m_regs[kRegWindowXEnd];
    const unsigned y_start = m_regs[kRegWindowYStart];
    const unsigned y_end = m_regs[kRegWindowYEnd];

    // Moves one axis by one and returns true when it wrapped, which is the carry to the other
    // axis. In a window of 10 to 19 going up, 19 becomes 10 with a carry. Comparing with >= and <=
    // also brings back a counter that lies past the end it is moving towards, and keeps a
    // decrement from going below 0.
    auto step = [](unsigned& address, unsigned start, unsigned end, bool increment) {
        if (increment) {
            if (address >= end) {
                address = start;
                return true;
            }
            ++address;
        } else {
            if (address <= start) {
                address = end;
                return true;
            }
            --address;
        }
        return false;
    };

    const bool x_up = entry & kEntryIdH;
    const bool y_up = entry & kEntryIdV;
    // With AM clear x moves with every pixel and y on its carry; with AM set the roles are
    // exchanged and the image fills column by column.
    if (!(entry & kEntryAm)) {
        if (step(m_x, x_start, x_end, x_up)) {
            step(m_y, y_start, y_end, y_up);
        }
    } else {
        if (step(m_y, y_start, y_end, y_up)) {
            step(m_x, x_start, x_end, x_up);
        }
    }
}

// ---------------------------------------------------------------------------
// Trace

void Ili9320::record(std::uint16_t index, std::uint16_t value)
{
    m_gram_run_open = false;
    if (m_trace.size() >= m_trace_limit) {
        m_trace_truncated = true;
        return;
    }
    m_trace.push_back({index, value, m_clock.now(), 1});
}

void Ili9320::clear_trace()
{
    m_trace.clear();
    m_trace_truncated = false;
    // The run's entry is gone, so the next pixel must open a new one and not count on the back of
    // an empty trace.
    m_gram_run_open = false;
}

// ---------------------------------------------------------------------------
// What the glass shows

bool Ili9320::display_on() const
{
    // All three bits are required; with any of them clear the panel counts as dark.
    constexpr std::uint16_t kShown = kDisplayD0 | kDisplayD1 | kDisplayBasee;
    return !m_in_reset && (m_regs[kRegDisplayControl] & kShown) == kShown;
}

// Before attach there is no backlight port, and the light counts as off.
bool Ili9320::backlight_on() const { return m_backlight && m_backlight->level(m_backlight_pin); }

std::uint32_t Ili9320::view_rgb(unsigned x, unsigned y) const
{
    if (x >= kWidth || y >= kHeight || !display_on() || !backlight_on()) {
        return 0;
    }
    const std::uint16_t gate_scan = m_regs[kRegGateScan];
    // The field counts groups of eight lines, less one: 29 gives 240 lines and 39 gives 320, with
    // larger values capped at the panel height. The result is at least 8, so the modulo below
    // never divides by zero.
    const unsigned lines =
        std::min(kHeight, 8u * (((gate_scan >> kGateScanNlShift) & kGateScanNlMask) + 1u));
    // The inequality acts as an exclusive or: a controller with the reversed sense scans backwards
    // when GS is clear.
    const bool reversed = ((gate_scan & kGateScanGs) != 0) != m_gs_reversed;
    const unsigned gate = reversed ? kHeight - 1 - y : y;
    // With 240 lines and a reversed scan, y = 0 is gate 319 and stays dark, while y = 80 is gate
    // 239 and is lit.
    if (gate >= lines) {
        return 0;  // no gate drives this row
    }
    unsigned row = gate;
    const std::uint16_t base = m_regs[kRegBaseImage];
    if (base & kBaseImageVle) {
        // Scrolling wraps within the driven lines: with 320 lines and a scroll of 10, gate 319
        // shows GRAM row 9.
        row = (gate + m_regs[kRegScroll] % lines) % lines;
    }
    // With SS clear the columns run against the view, so x = 0 shows GRAM column 239.
    const unsigned column = (m_regs[kRegDriverOutput] & kDriverOutputSs) ? x : kWidth - 1 - x;
    std::uint16_t word = m_gram[row * kWidth + column];
    // Without REV the levels are inverted, so a stored 0x0000 is shown as 0xFFFF.
    if (!(base & kBaseImageRev)) {
        word = static_cast<std::uint16_t>(~word);
    }
    return word_to_rgb(word);
}

std::vector<std::uint8_t> Ili9320::view_rgb888() const
{
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 3, 0);
    // A dark panel is the zero-filled buffer as it stands, which spares a view_rgb call for each
    // of the 76,800 pixels.
    if (!display_on() || !backlight_on()) {
        return pixels;
    }
    std::size_t at = 0;
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            const std::uint32_t rgb = view_rgb(x, y);
            // Three bytes per pixel, taken from bits 23-16, 15-8 and 7-0 in that order, with rows
            // from the top and no padding between them.
            pixels[at++] = static_cast<std::uint8_t>(rgb >> 16);
            pixels[at++] = static_cast<std::uint8_t>(rgb >> 8);
            pixels[at++] = static_cast<std::uint8_t>(rgb);
        }
    }
    return pixels;
}

}  // namespace sim
