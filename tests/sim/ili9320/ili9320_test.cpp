// The LCD controller model driven through its pins: GPIO ports stand alone
// with the model attached, and the tests move the pins as a bus master
// would.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/board/ili9320.h"
#include "sim/core/diag.h"
#include "sim/core/scheduler.h"
#include "sim/host/png_writer.h"
#include "sim/control/display_commands.h"
#include "sim/mcu/gpio.h"

namespace {

using sim::Gpio;
using sim::Ili9320;

// Masks for port F, which must agree with the pin numbers in Wiring(): pin 1 is 1 << 1 = 0x02. RD
// and WR are active low and idle high.
constexpr std::uint8_t kRd = 0x01, kWr = 0x02, kRs = 0x04;

// The panel's wiring: data on A and B, strobes on PF0-2, reset on PG0, the
// backlight on PC6.
Ili9320::Wiring Wiring(Gpio& a, Gpio& b, Gpio& f, Gpio& g, Gpio& c)
{
    Ili9320::Wiring w;
    w.data_high = &a;
    w.data_low = &b;
    w.control = &f;
    w.rd_pin = 0;
    w.wr_pin = 1;
    w.rs_pin = 2;
    w.reset = &g;
    w.reset_pin = 0;
    w.backlight = &c;
    w.backlight_pin = 6;
    return w;
}

// The model with free-standing ports and its own scheduler. After construction the controller is
// out of reset and past its start-up time, so a test can use the bus at once. The helpers build on
// each other: reg() is index() then data(), and each of those strobes WR once.
struct Pins {
    explicit Pins(std::uint16_t id = Ili9320::kIli9320Id) : lcd(scheduler, id)
    {
        lcd.attach(Wiring(a, b, f, g, c));
        // Port B pin 7 belongs to the debug port until committed.
        b.write(Gpio::kLock, Gpio::kUnlockKey, 4);
        // The commit bit for pin 7 takes effect only after the key written above, and the AFSEL
        // write that follows depends on it. Without this, data bit 7 would not follow the port.
        b.write(Gpio::kCr, 0x80, 4);
        b.write(Gpio::kAfsel, 0, 4);
        b.write(Gpio::kPur, 0, 4);  // so that released pins float low
        for (Gpio* port : {&a, &b, &c, &f, &g}) {
            port->write(Gpio::kDen, 0xFF, 4);
            port->write(Gpio::kDir, 0xFF, 4);
        }
        set(f, kRd | kWr, kRd | kWr);
        set(g, 0x01, 0x01);  // out of reset
        // Until this time has passed the controller ignores the bus and reports an error.
        wait(Ili9320::kStartUpTime);
    }
    // Moves simulated time forward by t. The pin helpers take no simulated time themselves, so
    // delays in these tests come from here or from a direct advance_to().
    void wait(sim::Picos t) { scheduler.advance_to(scheduler.now() + t); }

    // Changes only the pins in mask, because the port takes the mask from the address: kWr gives
    // 0x02 << 2 = 0x08. The other strobes on the same port keep their levels.
    static void set(Gpio& port, std::uint8_t mask, std::uint8_t value)
    {
        port.write(static_cast<std::uint32_t>(mask) << 2, value, 4);
    }
    // The two bytes change one after the other, which is harmless because nothing is latched until
    // WR rises.
    void bus(std::uint16_t word)
    {
        set(a, 0xFF, static_cast<std::uint8_t>(word >> 8));
        set(b, 0xFF, static_cast<std::uint8_t>(word));
    }
    void strobe()
    {
        set(f, kWr, 0);
        set(f, kWr, kWr);
    }
    // Leaves RS high again, and data() relies on that to reach the register rather than the index.
    void index(std::uint16_t i)
    {
        bus(i);
        set(f, kRs, 0);
        strobe();
        set(f, kRs, kRs);
    }
    // Writes to whichever register was indexed last; it does not set RS itself. With 0x22 indexed,
    // repeated calls stream pixels into the GRAM.
    void data(std::uint16_t word)
    {
        bus(word);
        strobe();
    }
    void reg(std::uint16_t i, std::uint16_t value)
    {
        index(i);
        data(value);
    }
    // Turns the data ports into inputs before RD falls and back into outputs only after RD has
    // risen, so that port and controller do not drive the pins together.
    std::uint16_t read(std::uint16_t i)
    {
        index(i);
        a.write(Gpio::kDir, 0, 4);
        b.write(Gpio::kDir, 0, 4);
        set(f, kRd, 0);
        wait(Ili9320::kReadAccessTime);
        // Sampled while RD is still low, since the controller releases the pins when it rises.
        // Address 0x3FC is 0xFF << 2, a mask that selects all eight pins.
        const auto value = static_cast<std::uint16_t>((a.read(0x3FC, 4) << 8) | b.read(0x3FC, 4));
        set(f, kRd, kRd);
        a.write(Gpio::kDir, 0xFF, 4);
        b.write(Gpio::kDir, 0xFF, 4);
        return value;
    }
    // What the driver sets up for the glass to show the GRAM the right way.
    void show()
    {
        reg(0x01, 0x0100);
        // Bit 15 sets the gate scan direction, and the two controllers need opposite values to put
        // GRAM row 0 at the top. The 0x27 field gives (0x27 + 1) x 8 = 320 lines.
        reg(0x60, lcd.is_ili9320() ? 0x2700 : 0xA700);
        reg(0x61, 0x0001);
        reg(0x07, 0x0133);
        set(c, 0x40, 0x40);
    }
    // Both ends are inclusive: window(10, 12, 20, 21) is 3 x 2 = 6 cells.
    void window(unsigned x0, unsigned x1, unsigned y0, unsigned y1)
    {
        reg(0x50, static_cast<std::uint16_t>(x0));
        reg(0x51, static_cast<std::uint16_t>(x1));
        reg(0x52, static_cast<std::uint16_t>(y0));
        reg(0x53, static_cast<std::uint16_t>(y1));
    }
    // Leaves register 0x21 indexed, so 0x22 has to be indexed again before pixels can follow.
    void cursor(unsigned x, unsigned y)
    {
        reg(0x20, static_cast<std::uint16_t>(x));
        reg(0x21, static_cast<std::uint16_t>(y));
    }

    // Members are built in this order, and lcd takes the scheduler in its constructor, so the
    // scheduler stays first. The ports also come before lcd and are destroyed after it.
    sim::Scheduler scheduler;
    Gpio a{'A'}, b{'B'}, c{'C'}, f{'F'}, g{'G'};
    Ili9320 lcd;
};

TEST(Ili9320Bus, LatchesOnTheRisingEdgeOfWrWithRsSelectingIndexOrData)
{
    Pins pins;
    pins.index(0x0D);
    EXPECT_EQ(pins.lcd.index_writes(), 1u);
    EXPECT_EQ(pins.lcd.data_writes(), 0u);

    // The value on the pins at the rising edge counts, not at the falling one.
    pins.bus(0x1111);
    // WR falls with 0x1111 on the pins and rises with 0x2345, so the register shows which edge
    // latched.
    Pins::set(pins.f, kWr, 0);
    pins.bus(0x2345);
    EXPECT_EQ(pins.lcd.reg(0x0D), 0u) << "nothing latched while WR is low";
    Pins::set(pins.f, kWr, kWr);
    EXPECT_EQ(pins.lcd.reg(0x0D), 0x2345u);

    // Data pins moving without a strobe, and RS moving, latch nothing.
    pins.bus(0x7777);
    Pins::set(pins.f, kRs, 0);
    Pins::set(pins.f, kRs, kRs);
    EXPECT_EQ(pins.lcd.reg(0x0D), 0x2345u);
    EXPECT_EQ(pins.lcd.index_writes(), 1u);
    EXPECT_EQ(pins.lcd.data_writes(), 1u);

    // A data word goes to the register last indexed, again and again.
    pins.data(0x0042);
    EXPECT_EQ(pins.lcd.reg(0x0D), 0x0042u);
    // Two entries for two writes to register 0x0D: index writes are not traced, and repeated
    // writes to an ordinary register are not merged as GRAM writes are.
    ASSERT_EQ(pins.lcd.trace().size(), 2u);
    EXPECT_EQ(pins.lcd.trace()[1].index, 0x0D);
    EXPECT_EQ(pins.lcd.trace()[1].value, 0x0042);
}

TEST(Ili9320Bus, ReadsDriveTheDataPinsOnlyWhileRdIsLow)
{
    // An id other than the default shows that register 0x00 returns what the constructor was
    // given.
    Pins pins(0x9325);
    pins.reg(0x12, 0xBEEF);
    EXPECT_EQ(pins.read(0x00), 0x9325u) << "register 0x00 is the identification code";
    EXPECT_EQ(pins.read(0x12), 0xBEEFu) << "other registers read back";
    EXPECT_EQ(pins.read(0x99), 0x0000u) << "an unwritten register reads its reset value";
    EXPECT_EQ(pins.lcd.reads(), 3u);

    // After RD rises the controller lets go: as inputs the pins float low.
    pins.index(0x12);
    // The ports stay inputs after RD rises, so the levels show whether the controller has let go.
    // 0xBE is the high byte of 0xBEEF, and with the pull-ups off released pins read 0.
    pins.a.write(Gpio::kDir, 0, 4);
    pins.b.write(Gpio::kDir, 0, 4);
    Pins::set(pins.f, kRd, 0);
    pins.wait(Ili9320::kReadAccessTime);
    EXPECT_EQ(pins.a.levels(), 0xBE);
    Pins::set(pins.f, kRd, kRd);
    EXPECT_EQ(pins.a.levels(), 0x00);
    EXPECT_EQ(pins.b.levels(), 0x00);
}

// A read strobe held low for less than the access time reads garbage, and
// says so.
TEST(Ili9320Bus, ReadDataAreValidOnlyAfterTheAccessTime)
{
    std::vector<std::string> errors;
    static std::vector<std::string>* sink;
    sink = &errors;
    // The lambda captures nothing and reaches the vector through the static pointer, which is set
    // afresh on each run.
    sim::set_guest_error_sink([](const std::string& line) { sink->push_back(line); });
    Pins pins;
    pins.index(0x00);
    pins.a.write(Gpio::kDir, 0, 4);
    pins.b.write(Gpio::kDir, 0, 4);
    Pins::set(pins.f, kRd, 0);
    // One picosecond short of the access time, the closest miss the clock can express.
    pins.wait(Ili9320::kReadAccessTime - 1);
    EXPECT_NE((pins.a.levels() << 8) | pins.b.levels(), 0x9320);
    Pins::set(pins.f, kRd, kRd);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("read access time"), std::string::npos) << errors[0];

    // A second strobe held for the full time reads the code correctly and adds no error, so the
    // count stays at one.
    Pins::set(pins.f, kRd, 0);
    pins.wait(Ili9320::kReadAccessTime);
    EXPECT_EQ((pins.a.levels() << 8) | pins.b.levels(), 0x9320);
    Pins::set(pins.f, kRd, kRd);
    EXPECT_EQ(errors.size(), 1u);
    // The sink writes into a vector local to this test, so it must not stay installed afterwards.
    sim::set_guest_error_sink(nullptr);
}

TEST(Ili9320Bus, IgnoresTheBusDuringTheStartUpTimeAfterReset)
{
    std::vector<std::string> errors;
    static std::vector<std::string>* sink;
    sink = &errors;
    sim::set_guest_error_sink([](const std::string& line) { sink->push_back(line); });
    Pins pins;
    // A new reset pulse of 1 ms; the start-up time is counted again from its rising edge.
    Pins::set(pins.g, 0x01, 0);
    pins.wait(sim::from_ms(1));
    Pins::set(pins.g, 0x01, 0x01);
    // Stops 1 ms before the start-up time ends. The index and the data strobe of the next reg()
    // both come too early, yet only one error is reported.
    pins.wait(Ili9320::kStartUpTime - sim::from_ms(1));
    pins.reg(0x12, 0x5555);
    EXPECT_EQ(pins.lcd.reg(0x12), 0u) << "too early: ignored";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("start-up"), std::string::npos) << errors[0];
    // Completes the start-up time exactly, and the same write is now accepted.
    pins.wait(sim::from_ms(1));
    pins.reg(0x12, 0x5555);
    EXPECT_EQ(pins.lcd.reg(0x12), 0x5555u);
    sim::set_guest_error_sink(nullptr);
}

// Register 0x00 has two meanings: a write controls the oscillator, a read returns the
// identification. The 0x0001 written must therefore not come back.
TEST(Ili9320Bus, IdentificationDefaultsToTheIli9320AndWritingRegister0KeepsIt)
{
    Pins pins;
    pins.reg(0x00, 0x0001);  // starts the oscillator
    EXPECT_EQ(pins.read(0x00), 0x9320u);
    EXPECT_TRUE(pins.lcd.is_ili9320());
}

TEST(Ili9320Bus, UnmodelledReadsAreReportedLoudly)
{
    Pins pins;
    pins.index(0x22);
    pins.a.write(Gpio::kDir, 0, 4);
    // The exception comes out of the port write that lowers RD, because the model reacts to the
    // pin change inside that call.
    EXPECT_THROW(Pins::set(pins.f, kRd, 0), sim::Unmodelled) << "GRAM reads";
    // RD has to go high again so that the next write makes a new falling edge, this time with RS
    // low, which selects a status read.
    Pins::set(pins.f, kRd, kRd);
    Pins::set(pins.f, kRs, 0);
    EXPECT_THROW(Pins::set(pins.f, kRd, 0), sim::Unmodelled) << "status reads";
}

TEST(Ili9320Bus, ResetRestoresTheRegistersIgnoresTheBusAndKeepsTheGram)
{
    Pins pins;
    pins.cursor(5, 6);
    // Written while the entry mode still has its reset value; the next line sets the BGR bit,
    // which would have swapped the red and blue fields of 0xCAFE.
    pins.reg(0x22, 0xCAFE);
    pins.reg(0x03, 0x1038);
    pins.reg(0x51, 0x0010);

    Pins::set(pins.g, 0x01, 0);
    EXPECT_TRUE(pins.lcd.in_reset());
    pins.reg(0x12, 0x5555);
    EXPECT_EQ(pins.lcd.reg(0x12), 0u) << "writes during reset are ignored";
    Pins::set(pins.g, 0x01, 0x01);
    pins.wait(Ili9320::kStartUpTime);

    EXPECT_FALSE(pins.lcd.in_reset());
    // The values here are the reset defaults: entry mode 0x0030, a window ending at column 239 and
    // row 319, and the cursor at the origin. Only the GRAM keeps what was written.
    EXPECT_EQ(pins.lcd.reg(0x03), 0x0030u);
    EXPECT_EQ(pins.lcd.reg(0x51), 239u);
    EXPECT_EQ(pins.lcd.reg(0x53), 319u);
    EXPECT_EQ(pins.lcd.cursor_x(), 0u);
    EXPECT_EQ(pins.lcd.cursor_y(), 0u);
    EXPECT_EQ(pins.lcd.gram(5, 6), 0xCAFE);
}

TEST(Ili9320Bus, StartsInResetUntilTheResetPinIsDrivenHigh)
{
    // Built by hand because the constructor of Pins drives RESET high, and this test needs the pin
    // left alone.
    sim::Scheduler scheduler;
    Gpio a{'A'}, b{'B'}, c{'C'}, f{'F'}, g{'G'};
    Ili9320 lcd(scheduler);
    lcd.attach(Wiring(a, b, f, g, c));
    EXPECT_TRUE(lcd.in_reset()) << "a floating RESET pin reads low";
    EXPECT_FALSE(lcd.backlight_on());
}

TEST(Ili9320Gram, WindowWrapsToTheNextLineAndBackToTheStart)
{
    Pins pins;
    pins.window(10, 12, 20, 21);
    pins.cursor(10, 20);
    pins.index(0x22);
    // Words 1 to 3 fill row 20 and 4 to 6 fill row 21. Word 7 overwrites word 1 at (10, 20), which
    // leaves the cursor at (11, 20).
    for (std::uint16_t i = 1; i <= 7; ++i) {
        pins.data(i);
    }
    EXPECT_EQ(pins.lcd.gram(10, 20), 7u) << "the seventh word wrapped to the window's start";
    EXPECT_EQ(pins.lcd.gram(11, 20), 2u);
    EXPECT_EQ(pins.lcd.gram(12, 20), 3u);
    EXPECT_EQ(pins.lcd.gram(10, 21), 4u);
    EXPECT_EQ(pins.lcd.gram(12, 21), 6u);
    EXPECT_EQ(pins.lcd.gram(13, 20), 0u);
    EXPECT_EQ(pins.lcd.gram(10, 22), 0u);
    EXPECT_EQ(pins.lcd.cursor_x(), 11u);
    EXPECT_EQ(pins.lcd.cursor_y(), 20u);
}

// One entry mode with the corner its walk starts from and the expected path. The start must be the
// corner the address moves away from, or four words would not visit the cells in the listed order.
struct EntryCase {
    const char* name;
    std::uint16_t entry;
    unsigned start_x, start_y;
    // The order in which the four cells of a 2 x 2 window at (0, 0) fill:
    // (x, y) of words 1 to 4.
    unsigned cells[4][2];
};

class Ili9320Entry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Ili9320Entry, AddressMovesByTheEntryMode)
{
    const EntryCase& c = GetParam();
    Pins pins;
    pins.window(0, 1, 0, 1);
    pins.reg(0x03, c.entry);
    pins.cursor(c.start_x, c.start_y);
    pins.index(0x22);
    for (std::uint16_t i = 1; i <= 4; ++i) {
        pins.data(i);
    }
    // Word i + 1 is expected in cells[i], so for left_up word 1 is at (1, 1) and word 4 at (0, 0).
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(pins.lcd.gram(c.cells[i][0], c.cells[i][1]), i + 1) << "word " << i + 1;
    }
    EXPECT_EQ(pins.lcd.cursor_x(), c.start_x) << "four words fill the window and wrap to the start";
    EXPECT_EQ(pins.lcd.cursor_y(), c.start_y);
}

// Three bits make the eight modes: 0x10 moves x to the right, 0x20 moves y down, and 0x08 steps y
// before x. The case name becomes part of the test name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, Ili9320Entry,
    ::testing::Values(EntryCase{"right_down", 0x0030, 0, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
                      EntryCase{"left_down", 0x0020, 1, 0, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}},
                      EntryCase{"right_up", 0x0010, 0, 1, {{0, 1}, {1, 1}, {0, 0}, {1, 0}}},
                      EntryCase{"left_up", 0x0000, 1, 1, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
                      EntryCase{"down_right", 0x0038, 0, 0, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
                      EntryCase{"up_right", 0x0018, 0, 1, {{0, 1}, {0, 0}, {1, 1}, {1, 0}}},
                      EntryCase{"down_left", 0x0028, 1, 0, {{1, 0}, {1, 1}, {0, 0}, {0, 1}}},
                      EntryCase{"up_left", 0x0008, 1, 1, {{1, 1}, {1, 0}, {0, 1}, {0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ili9320Gram, BgrSwapsTheRedAndBlueFields)
{
    Pins pins;
    // The default 0x0030 plus bit 12, which is BGR. The top five bits of 0xF800 then move to the
    // bottom and give 0x001F.
    pins.reg(0x03, 0x1030);
    pins.cursor(0, 0);
    pins.reg(0x22, 0xF800);
    EXPECT_EQ(pins.lcd.gram(0, 0), 0x001F);
}

TEST(Ili9320Gram, UnmodelledSettingsAreReportedLoudly)
{
    Pins pins;
    // Each value adds a single bit to one that the model accepts, such as 0x0030 to 0x00B0 or
    // 0x0133 to 0x1133, so the throw can be put down to that bit.
    EXPECT_THROW(pins.reg(0x03, 0x00B0), sim::Unmodelled) << "ORG";
    EXPECT_THROW(pins.reg(0x04, 0x0001), sim::Unmodelled) << "resize";
    EXPECT_THROW(pins.reg(0x60, 0x2701), sim::Unmodelled) << "scan start";
    EXPECT_THROW(pins.reg(0x07, 0x1133), sim::Unmodelled) << "partial image";
}

TEST(Ili9320Trace, StampsWritesAndCoalescesGramRuns)
{
    Pins pins;
    // Three milliseconds after Pins finished its own start-up wait, so the expected stamp differs
    // from the time of construction.
    pins.scheduler.advance_to(Ili9320::kStartUpTime + sim::from_ms(3));
    pins.cursor(0, 0);
    pins.index(0x22);
    for (int i = 0; i < 5; ++i) {
        pins.data(0x00AA);
    }
    pins.index(0x22);
    pins.data(0x00BB);
    const auto& trace = pins.lcd.trace();
    // The cursor gives two entries, the five 0x00AA words share one with count 5, and 0x00BB gets
    // its own because 0x22 was indexed again.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0].index, 0x20);
    EXPECT_EQ(trace[0].time, Ili9320::kStartUpTime + sim::from_ms(3));
    EXPECT_EQ(trace[2].index, 0x22);
    EXPECT_EQ(trace[2].value, 0x00AA);
    EXPECT_EQ(trace[2].count, 5u);
    EXPECT_EQ(trace[3].count, 1u) << "a new index write starts a new run";

    pins.lcd.clear_trace();
    // With room for two entries, the third write is left out of the trace and marks it truncated,
    // but still reaches its register.
    pins.lcd.set_trace_limit(2);
    pins.reg(0x10, 1);
    pins.reg(0x11, 2);
    pins.reg(0x12, 3);
    EXPECT_EQ(pins.lcd.trace().size(), 2u);
    EXPECT_TRUE(pins.lcd.trace_truncated());
    EXPECT_EQ(pins.lcd.reg(0x12), 3u) << "the write itself still happens";
}

// ---------------------------------------------------------------------------
// What the viewer sees

TEST(Ili9320View, ColourFieldsExpandByBitReplication)
{
    // Red sits in the low five bits of the word and blue in the high five. A field's top bits are
    // repeated below it so that full scale reaches 0xFF: five-bit 0x10 becomes 0x80 | 0x04 = 0x84,
    // and six-bit 0x20 becomes 0x80 | 0x02 = 0x82.
    struct Case {
        std::uint16_t word;
        std::uint32_t rgb;
    };
    const Case cases[] = {
        {0xFFFF, 0xFFFFFF}, {0x0000, 0x000000}, {0x001F, 0xFF0000}, {0x07E0, 0x00FF00},
        {0xF800, 0x0000FF}, {0x0010, 0x840000}, {0x0020, 0x000400}, {0x8410, 0x848284},
        {0x053F, 0xFFA600},  // the driver's device colour of 0x00FFA500
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ili9320::word_to_rgb(c.word), c.rgb) << std::hex << c.word;
    }
}

TEST(Ili9320View, BlackUnlessDisplayAndBacklightAreOn)
{
    Pins pins;
    pins.cursor(3, 4);
    pins.reg(0x22, 0x053F);
    pins.show();
    EXPECT_EQ(pins.lcd.view_rgb(3, 4), 0xFFA600u);

    Pins::set(pins.c, 0x40, 0);
    EXPECT_EQ(pins.lcd.view_rgb(3, 4), 0u) << "backlight off";
    Pins::set(pins.c, 0x40, 0x40);
    // Clears bit 1 of 0x0133 and leaves the rest of the display control as it was.
    pins.reg(0x07, 0x0131);
    EXPECT_EQ(pins.lcd.view_rgb(3, 4), 0u) << "display off";
    pins.reg(0x07, 0x0133);
    // Reset comes last because it also clears the registers that show() set up.
    Pins::set(pins.g, 0x01, 0);
    EXPECT_EQ(pins.lcd.view_rgb(3, 4), 0u) << "in reset";
}

TEST(Ili9320View, ReverseBitOffShowsTheNormallyWhiteGlassInverted)
{
    Pins pins;
    pins.show();
    // The GRAM is still all zero, which shows as black with the bit set and as full white without
    // it.
    pins.reg(0x61, 0x0000);
    EXPECT_EQ(pins.lcd.view_rgb(0, 0), 0xFFFFFFu);
}

// One combination of controller and scan directions. The mirrored flags say at which edge of the
// glass GRAM pixel (0, 0) is expected.
struct OrientationCase {
    const char* name;
    std::uint16_t id;
    std::uint16_t driver_output;
    std::uint16_t gate_scan;
    bool mirrored_x;
    bool mirrored_y;
};

class Ili9320Orientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(Ili9320Orientation, SourceAndGateDirectionsPlaceTheGramOnTheGlass)
{
    const OrientationCase& c = GetParam();
    Pins pins(c.id);
    pins.show();
    // Replaces the values from show(), which otherwise picks the upright setting for the
    // controller.
    pins.reg(0x01, c.driver_output);
    pins.reg(0x60, c.gate_scan);
    pins.cursor(0, 0);
    pins.reg(0x22, 0xFFFF);  // a white GRAM pixel at (0, 0)
    const unsigned x = c.mirrored_x ? 239 : 0;
    const unsigned y = c.mirrored_y ? 319 : 0;
    EXPECT_EQ(pins.lcd.view_rgb(x, y), 0xFFFFFFu);
    // The opposite corner must stay black; otherwise an entirely white picture would pass as well.
    EXPECT_EQ(pins.lcd.view_rgb(239 - x, 319 - y), 0u);
}

// Bit 8 of register 0x01 set to 0 mirrors x. Bit 15 of register 0x60 mirrors y when set on the
// 0x9320 but when clear on the 0x9325, so 0xA700 is upright on one and upside down on the other.
INSTANTIATE_TEST_SUITE_P(Panel, Ili9320Orientation,
                         ::testing::Values(OrientationCase{"ili9320", 0x9320, 0x0100, 0x2700, false, false},
                                           OrientationCase{"ili9320_gs", 0x9320, 0x0100, 0xA700, false, true},
                                           OrientationCase{"ili9320_ss_off", 0x9320, 0x0000, 0x2700, true, false},
                                           OrientationCase{"other", 0x9325, 0x0100, 0xA700, false, false},
                                           OrientationCase{"other_gs_off", 0x9325, 0x0100, 0x2700, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ili9320View, FewerGateLinesLeaveTheRowsBelowBlack)
{
    Pins pins;
    pins.show();
    pins.reg(0x60, 0x1D00);  // (0x1D + 1) x 8 = 240 lines
    pins.window(0, 239, 0, 319);
    pins.cursor(0, 0);
    pins.index(0x22);
    // Fills the whole GRAM, including rows 240 to 319. Their black on the glass then comes from
    // the line count and not from empty memory.
    for (unsigned i = 0; i < 240 * 320; ++i) {
        pins.data(0xFFFF);
    }
    EXPECT_EQ(pins.lcd.view_rgb(0, 239), 0xFFFFFFu);
    EXPECT_EQ(pins.lcd.view_rgb(0, 240), 0u);
}

// ---------------------------------------------------------------------------
// Screenshots

struct TempDir {
    // Process id and test name keep directories apart between processes and between tests. Create
    // it only inside a running test, since current_test_info() is null elsewhere.
    TempDir()
        : path(std::filesystem::temp_directory_path() /
               ("ili9320_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// Decodes with libpng's own reader: width, height and RGB bytes.
std::vector<std::uint8_t> read_png(const std::string& path, unsigned& width, unsigned& height)
{
    png_image image{};
    // libpng checks this field before it reads, so it must be set first.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        // A failure is recorded without stopping the test. The caller gets an empty vector, and
        // width and height keep their old values.
        ADD_FAILURE() << image.message;
        return {};
    }
    // Chosen after the header is read, which fills in the file's own format, and before the size
    // is computed from it: 240 x 320 x 3 = 230400 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    width = image.width;
    height = image.height;
    return pixels;
}

TEST(Ili9320Screenshot, PngHoldsThePictureAsTheViewerSeesIt)
{
    TempDir dir;
    Pins pins;
    pins.show();
    pins.cursor(239, 319);
    pins.reg(0x22, 0x053F);
    pins.cursor(0, 0);
    // BGR is off here, so the word is stored as it is and its high field shows as blue.
    pins.reg(0x22, 0xF800);
    const std::string path = (dir.path / "lcd.png").string();
    sim::save_screenshot(pins.lcd, path);

    unsigned width = 0, height = 0;
    const auto pixels = read_png(path, width, height);
    ASSERT_EQ(width, 240u);
    ASSERT_EQ(height, 320u);
    auto at = [&](unsigned x, unsigned y) {
        // Rows are packed without padding, three bytes a pixel: (239, 319) starts at (319 x 240 +
        // 239) x 3 = 230397, the last pixel in the buffer.
        const std::size_t i = (y * 240 + x) * 3;
        return (std::uint32_t{pixels[i]} << 16) | (std::uint32_t{pixels[i + 1]} << 8) | pixels[i + 2];
    };
    EXPECT_EQ(at(239, 319), 0xFFA600u);
    EXPECT_EQ(at(0, 0), 0x0000FFu);
    EXPECT_EQ(at(1, 0), 0u);

    Pins::set(pins.c, 0x40, 0);
    // Saves over the first file, so the second read also shows that an existing picture is
    // replaced.
    sim::save_screenshot(pins.lcd, path);
    const auto dark = read_png(path, width, height);
    EXPECT_EQ(dark, std::vector<std::uint8_t>(240 * 320 * 3, 0)) << "backlight off: black";
}

TEST(Ili9320Screenshot, WriteFailureNamesThePath)
{
    // Twelve bytes fit a 2 x 2 RGB picture exactly, so the first call can fail only on the path.
    // The 3 x 2 call needs 18 bytes and is refused for its size.
    const std::vector<std::uint8_t> pixels(4 * 3, 0);
    try {
        sim::write_png("/nonexistent-dir/x.png", 2, 2, pixels);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-dir/x.png"), std::string::npos) << error.what();
    }
    EXPECT_THROW(sim::write_png("/tmp/never.png", 3, 2, pixels), std::runtime_error) << "size mismatch";
}

TEST(Ili9320Screenshot, LcdIdParsesHexadecimalCodes)
{
    EXPECT_EQ(sim::parse_lcd_id("0x9320"), 0x9320);
    EXPECT_EQ(sim::parse_lcd_id("9325"), 0x9325);
    EXPECT_EQ(sim::parse_lcd_id("0XaBcD"), 0xABCD);
    // These cover no digits at all, a bare prefix, five digits that overflow 16 bits, a stray
    // letter in the middle, and a sign, which the standard conversions would accept.
    for (const char* bad : {"", "0x", "0x12345", "93g0", "-1"}) {
        EXPECT_THROW(sim::parse_lcd_id(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
