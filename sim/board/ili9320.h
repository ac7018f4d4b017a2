// The panel's LCD module: an ILI9320 controller (or the compatible one that
// reports another identification code) with its 240 x 320 glass, on the
// GPIO pins of the board's parallel bus.
//
// Wiring: data bits 15-8 on all eight pins of one port, bits 7-0 on all
// eight of another; RD (active low), WR (active low) and RS (low = index,
// high = data) on three pins of a control port; RESET (active low) and the
// backlight enable (high = on) on pins of their own. The board says which
// (on the panel: ports A and B, PF0-2, PG0, PC6).
//
// Modelled, as the controller sees its pins:
// - writes latched on the rising edge of WR: with RS low the data pins are
//   the register index, with RS high a data word for the register last
//   indexed;
// - register reads: while RD is low with RS high the controller drives the
//   data pins with the indexed register (Gpio::drive) and lets go when RD
//   rises. Register 0x00 reads the identification code; every other
//   register reads back what was last written to it (or its reset value);
// - RESET low returns every register to its reset value and ignores the
//   bus until RESET rises. The GRAM keeps its contents, as the silicon's
//   memory does (undefined there, kept here);
// - the GRAM: 240 x 320 16-bit words as the controller holds them (on this
//   panel blue in bits 15-11, green in 10-5, red in 4-0). Data written to
//   register 0x22 goes to the address counter (0x20 x, 0x21 y), which then
//   advances by the entry mode (0x03: I/D0 horizontal and I/D1 vertical
//   increment or decrement, AM horizontal or vertical first; BGR swaps the
//   outer 5-bit fields on the way in) and wraps within the window
//   (0x50-0x53);
// - what the glass shows: display control 0x07 (shown when D1, D0 and
//   BASEE are all set), driver output control 0x01 (SS: source direction),
//   gate scan 0x60 (GS: gate direction, NL: number of lines), base image
//   control 0x61 (REV: this glass is normally white, so the picture shows
//   its true colours only with REV set; VLE with 0x6A: vertical scroll).
//   The other controller's gate outputs run the opposite way on this glass,
//   so its GS must be the opposite of the ILI9320's for the same picture;
// - the backlight: the picture is black whenever the backlight is off, the
//   display is off or the controller is in reset.
//
// Colours seen: a 5-bit field v becomes (v << 3) | (v >> 2) and a 6-bit
// field (v << 2) | (v >> 4): bit replication, so 0 stays 0, full scale
// becomes 0xFF and the steps are even. 0x00FFA500 written through the
// driver's colour translation reads back as #FFA600.
//
// - two timings: after RESET rises the controller ignores the bus (a guest
//   error) until its start-up time has passed; a register read's data
//   appear on the pins only after the read access time, and until then
//   the pins carry the complement of the value (so a read strobe that is
//   not stretched reads garbage), and releasing RD before the access time
//   is a guest error.
//
// Not modelled: the write strobe's timing (the controller takes any write
// strobe at any speed), the power, gamma, porch, frame
// rate and panel interface registers (stored, no effect), the 8/9/18-bit
// interfaces and the RGB interface, status reads (RD with RS low), GRAM
// reads, ORG (origin moving with the window), resize, interlaced gate scan
// (SM), a gate scan start other than 0 and the partial images: the firmware
// touching any of these is reported as unmodelled.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/scheduler.h"
#include "sim/core/time.h"

namespace sim {

class Gpio;

class Ili9320 {
public:
    static constexpr unsigned kWidth = 240;
    static constexpr unsigned kHeight = 320;
    static constexpr std::uint16_t kIli9320Id = 0x9320;
    // After RESET rises, before the controller takes commands.
    static constexpr Picos kStartUpTime = from_ms(50);
    // From RD falling to valid data on the pins.
    static constexpr Picos kReadAccessTime = kPicosPerUs / 5;

    struct Wiring {
        Gpio* data_high = nullptr;  // bits 15-8
        Gpio* data_low = nullptr;   // bits 7-0
        Gpio* control = nullptr;
        unsigned rd_pin = 0;
        unsigned wr_pin = 0;
        unsigned rs_pin = 0;
        Gpio* reset = nullptr;
        unsigned reset_pin = 0;
        Gpio* backlight = nullptr;
        unsigned backlight_pin = 0;
    };

    // Register map (indices).
    static constexpr std::uint16_t kRegId = 0x00;
    static constexpr std::uint16_t kRegDriverOutput = 0x01;
    static constexpr std::uint16_t kRegEntryMode = 0x03;
    static constexpr std::uint16_t kRegResize = 0x04;
    static constexpr std::uint16_t kRegDisplayControl = 0x07;
    static constexpr std::uint16_t kRegGramX = 0x20;
    static constexpr std::uint16_t kRegGramY = 0x21;
    static constexpr std::uint16_t kRegGram = 0x22;
    static constexpr std::uint16_t kRegWindowXStart = 0x50;
    static constexpr std::uint16_t kRegWindowXEnd = 0x51;
    static constexpr std::uint16_t kRegWindowYStart = 0x52;
    static constexpr std::uint16_t kRegWindowYEnd = 0x53;
    static constexpr std::uint16_t kRegGateScan = 0x60;
    static constexpr std::uint16_t kRegBaseImage = 0x61;
    static constexpr std::uint16_t kRegScroll = 0x6A;
    static constexpr unsigned kRegisterCount = 0x100;

    // Fields.
    static constexpr std::uint16_t kDriverOutputSs = 1u << 8;
    static constexpr std::uint16_t kDriverOutputSm = 1u << 10;
    static constexpr std::uint16_t kEntryAm = 1u << 3;    // vertical first
    static constexpr std::uint16_t kEntryIdH = 1u << 4;   // x increments
    static constexpr std::uint16_t kEntryIdV = 1u << 5;   // y increments
    static constexpr std::uint16_t kEntryOrg = 1u << 7;
    static constexpr std::uint16_t kEntryBgr = 1u << 12;
    static constexpr std::uint16_t kEntryDfm = 1u << 14;
    static constexpr std::uint16_t kEntryTri = 1u << 15;
    static constexpr std::uint16_t kDisplayD0 = 1u << 0;
    static constexpr std::uint16_t kDisplayD1 = 1u << 1;
    static constexpr std::uint16_t kDisplayBasee = 1u << 8;
    static constexpr std::uint16_t kDisplayPartials = 3u << 12;  // PTDE1-0
    static constexpr std::uint16_t kGateScanGs = 1u << 15;
    static constexpr unsigned kGateScanNlShift = 8;
    static constexpr std::uint16_t kGateScanNlMask = 0x3F;
    static constexpr std::uint16_t kGateScanScnMask = 0x3F;
    static constexpr std::uint16_t kBaseImageRev = 1u << 0;
    static constexpr std::uint16_t kBaseImageVle = 1u << 1;

    // One entry of the register trace. A data word written to a register
    // other than the GRAM is one entry (count 1); consecutive GRAM words
    // after one index write are one entry whose value is the first word
    // and whose count is the number of words.
    struct RegisterWrite {
        std::uint16_t index;
        std::uint16_t value;
        Picos time;
        std::uint32_t count;
    };
    static constexpr std::size_t kDefaultTraceLimit = 1u << 16;

    // `clock` stamps the trace; `id` is what register 0x00 reads (any code
    // other than 0x9320 is the other controller).
    explicit Ili9320(Scheduler& clock, std::uint16_t id = kIli9320Id);
    Ili9320(const Ili9320&) = delete;
    Ili9320& operator=(const Ili9320&) = delete;

    // Connects the model to its pins. The ports must outlive the model's
    // use and must not change pins while the model is being destroyed (a
    // Gpio cannot drop a subscription). Call once.
    void attach(const Wiring& wiring);

    // Observers: the controller's state as it holds it.
    std::uint16_t id() const { return m_id; }
    bool is_ili9320() const { return m_id == kIli9320Id; }
    std::uint16_t reg(std::uint16_t index) const { return index < kRegisterCount ? m_regs[index] : 0; }
    std::uint16_t gram(unsigned x, unsigned y) const { return m_gram[y * kWidth + x]; }
    unsigned cursor_x() const { return m_x; }
    unsigned cursor_y() const { return m_y; }
    bool in_reset() const { return m_in_reset; }
    bool display_on() const;
    bool backlight_on() const;

    // What the viewer sees at glass pixel (x, y), top-left origin, as
    // 0x00RRGGBB; black when nothing is shown there.
    std::uint32_t view_rgb(unsigned x, unsigned y) const;
    // The whole picture, rows from the top, 3 bytes (R, G, B) per pixel.
    std::vector<std::uint8_t> view_rgb888() const;
    // A GRAM word as the glass shows it, 0x00RRGGBB.
    static constexpr std::uint32_t word_to_rgb(std::uint16_t word)
    {
        const std::uint32_t blue = word >> 11;
        const std::uint32_t green = (word >> 5) & 0x3F;
        const std::uint32_t red = word & 0x1F;
        return (((red << 3) | (red >> 2)) << 16) | (((green << 2) | (green >> 4)) << 8) | ((blue << 3) | (blue >> 2));
    }

    // The register trace since construction or the last clear_trace(),
    // at most `trace_limit` entries; later writes are counted but not
    // recorded, and trace_truncated() says so.
    const std::vector<RegisterWrite>& trace() const { return m_trace; }
    void clear_trace();
    void set_trace_limit(std::size_t entries) { m_trace_limit = entries; }
    bool trace_truncated() const { return m_trace_truncated; }

    // Bus counters since construction: index writes, data writes (GRAM
    // words among them), reads.
    std::uint64_t index_writes() const { return m_index_writes; }
    std::uint64_t data_writes() const { return m_data_writes; }
    std::uint64_t gram_writes() const { return m_gram_writes; }
    std::uint64_t reads() const { return m_reads; }

private:
    void reset_registers();

    // Pin changes.
    void control_changed(std::uint8_t changed, std::uint8_t levels);
    [[gnu::noinline]] void strobe(std::uint8_t changed, std::uint8_t levels);
    void reset_changed(std::uint8_t changed, std::uint8_t levels);
    void latch(bool data);
    [[gnu::noinline, gnu::cold]] void floating_latch();
    [[gnu::noinline, gnu::cold]] void outside_gram();
    void start_read(bool data);
    void end_read();
    void read_data_valid();

    // Register and GRAM writes.
    void write_register(std::uint16_t index, std::uint16_t value);
    void write_gram(std::uint16_t word);
    void advance();
    [[gnu::noinline]] void record(std::uint16_t index, std::uint16_t value);

    Scheduler& m_clock;
    Scheduler::Timer m_read_timer;
    Picos m_read_started = 0;
    std::uint16_t m_read_value = 0;
    Picos m_ready_at = 0;  // end of the start-up time after RESET rises
    std::uint16_t m_id;
    bool m_gs_reversed;  // the other controller's gates run the other way

    Gpio* m_data_high = nullptr;
    Gpio* m_data_low = nullptr;
    Gpio* m_backlight = nullptr;
    unsigned m_backlight_pin = 0;
    std::uint8_t m_rd = 0;  // the control pins, as masks of their port
    std::uint8_t m_wr = 0;
    std::uint8_t m_rs = 0;
    std::uint8_t m_strobes = 0;
    std::uint8_t m_reset_bit = 0;
    bool m_attached = false;

    bool m_in_reset = true;  // RESET floats low until the firmware drives it
    bool m_driving = false;  // the data pins, during a read
    // A GRAM word took the full checks (GRAM indexed, out of reset and past
    // the start-up time, the data pins all outputs) and nothing they test
    // has changed since: the next words may skip them.
    bool m_gram_streaming = false;
    std::uint16_t m_index = 0;
    std::array<std::uint16_t, kRegisterCount> m_regs{};
    unsigned m_x = 0;
    unsigned m_y = 0;
    std::vector<std::uint16_t> m_gram;

    std::vector<RegisterWrite> m_trace;
    std::size_t m_trace_limit = kDefaultTraceLimit;
    bool m_trace_truncated = false;
    bool m_gram_run_open = false;  // the last trace entry is a GRAM run still growing

    std::uint64_t m_index_writes = 0;
    std::uint64_t m_data_writes = 0;
    std::uint64_t m_gram_writes = 0;
    std::uint64_t m_reads = 0;
};

}  // namespace sim
