// The display driver on the board model: what reaches the controller (its
// register trace, its GRAM) for start-up and for each drawing operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/formike240x320x16_ili9320.h"
#include "sim/core/diag.h"
#include "tests/unit/display/lcd_rig.h"

namespace {

using lcdtest::LcdRig;
using sim::Ili9320;

// Runs the driver on the simulated board and checks what the controller model received: its
// register trace, its GRAM and the number of bus writes. The start-up tests run for three
// controller codes and compare the trace with a two-column table. The drawing tests share a
// fixture that initialises the panel, clears the trace and notes the write counters, so that only
// the call under test shows up. An LcdRig has to exist before the first driver call, because it
// connects the driver's register accesses to the board.
constexpr std::uint16_t kOtherId = 0x9325;
const tDisplay& kDisplay = g_sFormike240x320x16_ILI9320;

struct Write {
    std::uint16_t index;
    std::uint16_t value;
    // Consecutive GRAM words share one entry that keeps the first word's value: the four different
    // pixels of the eight-bit test appear as {0x22, 0xF800, 4}. A count therefore does not prove
    // that the words were equal, and the tests read GRAM for that.
    std::uint32_t count = 1;
    bool operator==(const Write&) const = default;
};

void PrintTo(const Write& w, std::ostream* os)
{
    *os << std::hex << "{0x" << w.index << " = 0x" << w.value << std::dec << " x" << w.count << "}";
}

// Leaves out the time of each entry so that whole traces can be compared with ==; the waits are
// checked separately through time_of().
std::vector<Write> writes(const Ili9320& lcd)
{
    std::vector<Write> out;
    for (const auto& entry : lcd.trace()) {
        out.push_back({entry.index, entry.value, entry.count});
    }
    return out;
}

// The set-up table of the panel's controllers; -1 means not written.
struct InitRow {
    std::uint16_t index;
    // An int, because -1 must stay distinct from all 16-bit register values, 0 included.
    int value_9320;
    int value_other;
};

// Row order is part of the expectation, since the traces are compared element by element.
// Registers 0x10 to 0x13 appear twice: first with their idle values, then with the power-up values
// that the timing checks look for.
const std::vector<InitRow> kInitTable = {
    {0xE3, 0x3008, 0x3008}, {0xE7, -1, 0x0012},     {0xEF, -1, 0x1231},     {0x00, 0x0001, -1},
    {0x01, 0x0100, 0x0100}, {0x02, 0x0700, 0x0700}, {0x03, 0x0030, 0x0030}, {0x04, 0x0000, 0x0000},
    {0x08, 0x0202, 0x0202}, {0x09, 0x0000, 0x0000}, {0x0A, 0x0000, 0x0000}, {0x0C, 0x0001, 0x0001},
    {0x0D, 0x0000, 0x0000}, {0x0F, 0x0000, 0x0000}, {0x10, 0x0000, 0x0000}, {0x11, 0x0007, 0x0007},
    {0x12, 0x0000, 0x0000}, {0x13, 0x0000, 0x0000}, {0x10, 0x17B0, 0x1690}, {0x11, 0x0137, 0x0227},
    {0x12, 0x013C, 0x001A}, {0x13, 0x1900, 0x1800}, {0x29, 0x001A, 0x002A}, {0x2B, -1, 0x000D},
    {0x20, 0x0000, 0x0000}, {0x21, 0x0000, 0x0000}, {0x30, 0x0002, 0x0007}, {0x31, 0x0607, 0x0605},
    {0x32, 0x0504, 0x0106}, {0x35, 0x0206, 0x0206}, {0x36, 0x0504, 0x0808}, {0x37, 0x0606, 0x0007},
    {0x38, 0x0105, 0x0201}, {0x39, 0x0007, 0x0007}, {0x3C, 0x0700, 0x0602}, {0x3D, 0x0700, 0x0808},
    {0x50, 0x0000, 0x0000}, {0x51, 0x00EF, 0x00EF}, {0x52, 0x0000, 0x0000}, {0x53, 0x013F, 0x013F},
    {0x60, 0x2700, 0xA700}, {0x61, 0x0001, 0x0001}, {0x6A, 0x0000, 0x0000}, {0x80, 0x0000, 0x0000},
    {0x81, 0x0000, 0x0000}, {0x82, 0x0000, 0x0000}, {0x83, 0x0000, 0x0000}, {0x84, 0x0000, 0x0000},
    {0x85, 0x0000, 0x0000}, {0x90, 0x0010, 0x0010}, {0x92, 0x0000, 0x0000}, {0x93, 0x0003, 0x0003},
    {0x95, 0x0110, 0x0110}, {0x97, 0x0000, 0x0000}, {0x98, 0x0000, 0x0000},
};

// Builds the trace one controller should leave. Rows marked -1 in its column are dropped, so 0xE7
// is absent for code 0x9320 and 0x00 for the others. The clear follows as a single entry of 76800
// words.
std::vector<Write> expected_init(bool is_9320)
{
    std::vector<Write> out;
    for (const InitRow& row : kInitTable) {
        const int value = is_9320 ? row.value_9320 : row.value_other;
        if (value >= 0) {
            out.push_back({row.index, static_cast<std::uint16_t>(value)});
        }
    }
    out.push_back({0x22, 0x0000, 240 * 320});  // the clear
    out.push_back({0x07, 0x0133});             // display on
    return out;
}

// Time of the first trace entry at or after `from` that writes `value` to
// `index`.
sim::Picos time_of(const Ili9320& lcd, std::uint16_t index, std::uint16_t value, std::size_t from = 0)
{
    for (std::size_t i = from; i < lcd.trace().size(); ++i) {
        const auto& entry = lcd.trace()[i];
        // The value has to match as well as the index, because some registers are written twice:
        // 0x11 gets 0x0007 first and, for code 0x9320, 0x0137 later.
        if (entry.index == index && entry.value == value) {
            return entry.time;
        }
    }
    // A missing write is recorded as a failure but does not stop the caller, which carries on with
    // time 0.
    ADD_FAILURE() << "register " << index << " never written with " << value;
    return 0;
}

std::vector<std::string> g_guest_errors;
void CaptureGuestError(const std::string& line) { g_guest_errors.push_back(line); }

// One controller code to run the start-up tests with; the name becomes the last part of the test's
// name.
struct ControllerCase {
    const char* name;
    std::uint16_t id;
};

class DisplayInit : public ::testing::TestWithParam<ControllerCase> {};

TEST_P(DisplayInit, WritesItsControllersColumnInOrderThenClearsAndSwitchesOn)
{
    LcdRig rig(GetParam().id);
    // All codes but 0x9320 use the second column, and that includes 0x0000.
    const bool is_9320 = GetParam().id == 0x9320;
    const sim::Picos start = rig.board.scheduler().now();
    // Installed before the initialisation so that errors raised during it are collected.
    sim::set_guest_error_sink(CaptureGuestError);

    Formike240x320x16_ILI9320Init();
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(g_guest_errors.empty()) << g_guest_errors.front();

    EXPECT_EQ(writes(rig.lcd), expected_init(is_9320));
    EXPECT_EQ(rig.lcd.reads(), 1u) << "the controller code is read once";
    EXPECT_FALSE(rig.lcd.in_reset());
    EXPECT_TRUE(rig.lcd.display_on());
    EXPECT_FALSE(rig.lcd.backlight_on());

    // The reset pulse and the power-up waits between the table's groups.
    const auto ms = [](sim::Picos t) { return static_cast<double>(t) / sim::kPicosPerMs; };
    // A wait of n ms is n x (clock / 3000) delay counts of three cycles.
    const auto wait = [](unsigned n) {
        // The integer division gives 16666, so wait(10) is 10 x 16666 x 3 = 499980 cycles, or
        // 9.9996 ms. The bounds thus sit just below the nominal times, matching the delay counts
        // and not the round figures.
        return static_cast<double>(n * (50'000'000u / 3000u) * 3u) / 50'000'000.0 * 1000.0;
    };
    const auto& trace = rig.lcd.trace();
    // The first traced write comes only after three waits, about 70 ms from the start.
    EXPECT_GE(ms(trace.front().time - start), wait(10) + wait(50) + wait(10));
    const sim::Picos power1 = time_of(rig.lcd, 0x10, is_9320 ? 0x17B0 : 0x1690);
    const sim::Picos power2 = time_of(rig.lcd, 0x11, is_9320 ? 0x0137 : 0x0227);
    const sim::Picos power3 = time_of(rig.lcd, 0x12, is_9320 ? 0x013C : 0x001A);
    const sim::Picos power4 = time_of(rig.lcd, 0x13, is_9320 ? 0x1900 : 0x1800);
    const sim::Picos gram_x = time_of(rig.lcd, 0x20, 0x0000);
    // Register 0x13 set to 0 ends the idle group, so this is the pause before the power-up values.
    // Nothing is required between power1 and power2, which belong to the same step.
    EXPECT_GE(ms(power1 - time_of(rig.lcd, 0x13, 0x0000)), wait(200));
    EXPECT_GE(ms(power3 - power2), wait(50));
    EXPECT_GE(ms(power4 - power3), wait(50));
    EXPECT_GE(ms(gram_x - power4), wait(50));
    // The last traced write switches the display on, and the driver has to wait once more before
    // it returns.
    EXPECT_GE(ms(rig.board.scheduler().now() - trace.back().time), wait(20));

    // Black everywhere, and nothing shown until the backlight comes on.
    for (unsigned y = 0; y < Ili9320::kHeight; y += 7) {
        for (unsigned x = 0; x < Ili9320::kWidth; x += 7) {
            ASSERT_EQ(rig.lcd.gram(x, y), 0u);
        }
    }
    Formike240x320x16_ILI9320BacklightOn();
    EXPECT_TRUE(rig.lcd.backlight_on());
}

TEST_P(DisplayInit, NeverWritesTheOtherControllersRegisters)
{
    LcdRig rig(GetParam().id);
    Formike240x320x16_ILI9320Init();
    // These are the registers with -1 in the controller's column of kInitTable. Register 0x00 can
    // still be selected to read the code: the trace holds data writes, so a read leaves no entry
    // in it.
    const std::vector<std::uint16_t> never =
        GetParam().id == 0x9320 ? std::vector<std::uint16_t>{0xE7, 0xEF, 0x2B} : std::vector<std::uint16_t>{0x00};
    for (const auto& entry : rig.lcd.trace()) {
        for (std::uint16_t index : never) {
            EXPECT_NE(entry.index, index);
        }
    }
}

TEST_P(DisplayInit, ControllerIdGetReadsTheControllersCode)
{
    LcdRig rig(GetParam().id);
    Formike240x320x16_ILI9320Init();
    EXPECT_EQ(Formike240x320x16_ILI9320ControllerIdGet(), GetParam().id);
    // One read comes from the initialisation and one from the call above.
    EXPECT_EQ(rig.lcd.reads(), 2u);
    // The data pins are outputs again and the controller has let go.
    EXPECT_EQ(rig.board.gpio('A').output_mask(), 0xFF);
    EXPECT_EQ(rig.board.gpio('B').output_mask(), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Controllers, DisplayInit,
                         ::testing::Values(ControllerCase{"ili9320", 0x9320}, ControllerCase{"other", kOtherId},
                                           ControllerCase{"zero", 0x0000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Drawing operations after start-up, with the trace cleared.
class DisplayDraw : public ::testing::Test {
protected:
    // The rig member already exists when this body runs, so the initialisation reaches its board.
    // The counters are noted afterwards, which keeps the start-up writes and the clear out of each
    // test's figures.
    DisplayDraw()
    {
        Formike240x320x16_ILI9320Init();
        rig.lcd.clear_trace();
        m_index_writes = rig.lcd.index_writes();
        m_data_writes = rig.lcd.data_writes();
    }
    // Counts since the fixture's set-up ended, not since the last clear_trace(), so several draws
    // in one test add up.
    std::uint64_t index_writes() const { return rig.lcd.index_writes() - m_index_writes; }
    std::uint64_t data_writes() const { return rig.lcd.data_writes() - m_data_writes; }

    LcdRig rig;

private:
    std::uint64_t m_index_writes = 0;
    std::uint64_t m_data_writes = 0;
};

TEST_F(DisplayDraw, RecordDescribesThePortraitPanel)
{
    EXPECT_EQ(kDisplay.lSize, static_cast<int32_t>(sizeof(tDisplay)));
    EXPECT_EQ(kDisplay.pvDisplayData, nullptr);
    EXPECT_EQ(kDisplay.usWidth, 240);
    EXPECT_EQ(kDisplay.usHeight, 320);
}

TEST_F(DisplayDraw, ColorTranslateTable)
{
    struct Case {
        std::uint32_t rgb;
        std::uint32_t device;
    };
    // Input is 0xRRGGBB and the device word has blue on top, so red 0xFF0000 becomes 0x001F. Low
    // bits are cut off, not rounded: 0xFFA500 gives red 31, green 0xA5 >> 2 = 41 and blue 0, hence
    // 41 x 32 + 31 = 0x053F.
    const Case cases[] = {
        {0x00FFFFFF, 0xFFFF}, {0x00FF0000, 0x001F}, {0x0000FF00, 0x07E0}, {0x000000FF, 0xF800},
        {0x00808080, 0x8410}, {0x00000000, 0x0000}, {0x00FFA500, 0x053F}, {0x00070307, 0x0000},
        {0xFF000000, 0x0000},  // the top byte is not a colour
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kDisplay.pfnColorTranslate(nullptr, c.rgb), c.device) << std::hex << c.rgb;
    }
    EXPECT_EQ(data_writes() + index_writes(), 0u) << "translation never touches the bus";
}

TEST_F(DisplayDraw, PixelDrawAddressesThenWritesOneWord)
{
    kDisplay.pfnPixelDraw(nullptr, 239, 319, 0x1234);
    EXPECT_EQ(writes(rig.lcd), (std::vector<Write>{{0x20, 239}, {0x21, 319}, {0x22, 0x1234}}));
    EXPECT_EQ(rig.lcd.gram(239, 319), 0x1234);
    EXPECT_EQ(index_writes(), 3u);
    EXPECT_EQ(data_writes(), 3u);
}

TEST_F(DisplayDraw, RectFillStreamsTheAreaFromOneAddressAndRestoresTheWindow)
{
    const tRectangle rect{10, 20, 19, 29};
    kDisplay.pfnRectFill(nullptr, &rect, 0xF800);
    // The window limits the address stepping to the rectangle, so one cursor position serves all
    // 10 x 10 pixels. It must be set back to the full screen afterwards, or later drawing would
    // wrap inside the old area.
    EXPECT_EQ(writes(rig.lcd), (std::vector<Write>{{0x50, 10},
                                                   {0x51, 19},
                                                   {0x52, 20},
                                                   {0x53, 29},
                                                   {0x20, 10},
                                                   {0x21, 20},
                                                   {0x22, 0xF800, 100},
                                                   {0x50, 0},
                                                   {0x51, 239},
                                                   {0x52, 0},
                                                   {0x53, 319}}));
    EXPECT_EQ(index_writes(), 11u);
    // Ten data words are set-up: four for the window, two for the cursor and four to restore the
    // window.
    EXPECT_EQ(data_writes(), 10u + 100u);
    // The scan reaches two pixels beyond each side, so a fill that is one row or column too large
    // is caught.
    for (unsigned y = 18; y <= 31; ++y) {
        for (unsigned x = 8; x <= 21; ++x) {
            const bool inside = x >= 10 && x <= 19 && y >= 20 && y <= 29;
            ASSERT_EQ(rig.lcd.gram(x, y), inside ? 0xF800 : 0) << x << "," << y;
        }
    }
}

TEST_F(DisplayDraw, OnePixelRectFillWritesOneWordAndLeavesTheFullWindow)
{
    // The last column is the hard case: a second word would go past the right edge.
    const tRectangle rect{239, 0, 239, 0};
    kDisplay.pfnRectFill(nullptr, &rect, 0x07E0);
    EXPECT_EQ(data_writes() - 10u, 1u);
    EXPECT_EQ(rig.lcd.gram(239, 0), 0x07E0);
    EXPECT_EQ(rig.lcd.reg(0x50), 0);
    EXPECT_EQ(rig.lcd.reg(0x51), 239);
    EXPECT_EQ(rig.lcd.reg(0x52), 0);
    EXPECT_EQ(rig.lcd.reg(0x53), 319);
    EXPECT_EQ(rig.lcd.gram(0, 1), 0) << "nothing wrapped into the next row";
}

TEST_F(DisplayDraw, FullScreenFillCostsFourBusWritesPerPixel)
{
    // Two fills of different sizes: the difference in register accesses
    // is what each extra pixel costs.
    const tRectangle small{0, 0, 9, 9};
    const tRectangle full{0, 0, 239, 319};
    const std::uint64_t before = rig.board.cpu().accesses();
    kDisplay.pfnRectFill(nullptr, &small, 0x1111);
    const std::uint64_t middle = rig.board.cpu().accesses();
    kDisplay.pfnRectFill(nullptr, &full, 0x2222);
    const std::uint64_t after = rig.board.cpu().accesses();
    // Both fills have the same set-up cost, which cancels in the subtraction. What remains is
    // 76700 extra pixels at four stores each: high byte, low byte, WR low and WR high, 306800 in
    // all.
    EXPECT_EQ((after - middle) - (middle - before), 4u * (240u * 320u - 100u));
    EXPECT_EQ(rig.lcd.gram(0, 0), 0x2222);
    EXPECT_EQ(rig.lcd.gram(239, 319), 0x2222);
}

TEST_F(DisplayDraw, LineDrawHStreamsTheRunAndDrawsNothingWhenReversed)
{
    // The end lies before the start, so mode and cursor are still written but register 0x22 gets
    // no data.
    kDisplay.pfnLineDrawH(nullptr, 100, 99, 5, 0xFFFF);
    EXPECT_EQ(writes(rig.lcd), (std::vector<Write>{{0x03, 0x0030}, {0x20, 100}, {0x21, 5}}));
    EXPECT_EQ(data_writes(), 3u) << "no GRAM word for a reversed run";

    rig.lcd.clear_trace();
    kDisplay.pfnLineDrawH(nullptr, 0, 239, 7, 0xABCD);
    EXPECT_EQ(writes(rig.lcd), (std::vector<Write>{{0x03, 0x0030}, {0x20, 0}, {0x21, 7}, {0x22, 0xABCD, 240}}));
    EXPECT_EQ(rig.lcd.gram(0, 7), 0xABCD);
    EXPECT_EQ(rig.lcd.gram(239, 7), 0xABCD);
    EXPECT_EQ(rig.lcd.gram(0, 8), 0) << "the run ended at the row's end";

    // A run that starts on the last column is that one pixel.
    rig.lcd.clear_trace();
    kDisplay.pfnLineDrawH(nullptr, 239, 239, 9, 0x1357);
    EXPECT_EQ(writes(rig.lcd), (std::vector<Write>{{0x03, 0x0030}, {0x20, 239}, {0x21, 9}, {0x22, 0x1357}}));
    EXPECT_EQ(rig.lcd.gram(239, 9), 0x1357);
    EXPECT_EQ(rig.lcd.gram(0, 10), 0) << "nothing wrapped to the next row";
    EXPECT_EQ(rig.lcd.gram(238, 9), 0);
}

TEST_F(DisplayDraw, LineDrawVStreamsDownTheColumn)
{
    kDisplay.pfnLineDrawV(nullptr, 3, 300, 319, 0x4321);
    // Mode 0x0038 differs from the horizontal 0x0030 in bit 3, which makes the address step down
    // the column. Both ends count: 300 to 319 is 20 pixels.
    EXPECT_EQ(writes(rig.lcd), (std::vector<Write>{{0x03, 0x0038}, {0x20, 3}, {0x21, 300}, {0x22, 0x4321, 20}}));
    for (unsigned y = 298; y < 320; ++y) {
        EXPECT_EQ(rig.lcd.gram(3, y), y >= 300 ? 0x4321 : 0) << y;
        EXPECT_EQ(rig.lcd.gram(4, y), 0) << y;
    }
    // A reversed run again; the pixels at both given ends must stay black.
    kDisplay.pfnLineDrawV(nullptr, 3, 10, 9, 0x4321);
    EXPECT_EQ(rig.lcd.gram(3, 9), 0);
    EXPECT_EQ(rig.lcd.gram(3, 10), 0);
}

// A palette of 3-byte entries (blue, green, red) whose entries 2, 3 and 4
// are pure red, green and blue; the others are distinct greys.
std::vector<unsigned char> test_palette()
{
    std::vector<unsigned char> palette;
    for (unsigned i = 0; i < 256; ++i) {
        const auto grey = static_cast<unsigned char>(i);
        palette.insert(palette.end(), {grey, grey, grey});
    }
    const unsigned char red[] = {0x00, 0x00, 0xFF}, green[] = {0x00, 0xFF, 0x00}, blue[] = {0xFF, 0x00, 0x00};
    // Entry n starts at byte 3n, so entry 2 fills bytes 6 to 8.
    std::copy(red, red + 3, palette.begin() + 2 * 3);
    std::copy(green, green + 3, palette.begin() + 3 * 3);
    std::copy(blue, blue + 3, palette.begin() + 4 * 3);
    return palette;
}

std::vector<std::uint16_t> row(const Ili9320& lcd, unsigned x, unsigned y, unsigned count)
{
    std::vector<std::uint16_t> out;
    for (unsigned i = 0; i < count; ++i) {
        out.push_back(lcd.gram(x + i, y));
    }
    return out;
}

TEST_F(DisplayDraw, PixelDrawMultipleOneBitStartsAtBitSevenMinusX0)
{
    const std::uint32_t palette[2] = {0x00011111, 0x00022222};  // only the low 16 bits go out
    const unsigned char data[] = {0xB2, 0x40};                      // 1011 0010, 0100 0000
    // With x0 = 2 the first pixel is bit 5 of 0xB2. Bits 5 to 0 are 1, 1, 0, 0, 1, 0, and the last
    // two pixels, 0 and 1, come from the top of 0x40. The ninth pixel read back shows that the
    // draw stopped after eight.
    kDisplay.pfnPixelDrawMultiple(nullptr, 50, 60, 2, 8, 1, data, reinterpret_cast<const unsigned char*>(palette));
    EXPECT_EQ(row(rig.lcd, 50, 60, 9), (std::vector<std::uint16_t>{0x2222, 0x2222, 0x1111, 0x1111, 0x2222, 0x1111,
                                                                    0x1111, 0x2222, 0x0000}));
    EXPECT_EQ(writes(rig.lcd).front(), (Write{0x03, 0x0030}));
    // Three data words set the mode and the cursor, the other eight are pixels; the fourth index
    // write selects register 0x22.
    EXPECT_EQ(data_writes(), 3u + 8u);
    EXPECT_EQ(index_writes(), 4u);
}

TEST_F(DisplayDraw, PixelDrawMultipleFourBitsOddX0StartsWithTheLowNibble)
{
    const auto palette = test_palette();
    const unsigned char data[] = {0x12, 0x34};
    // With x0 = 1 the high nibble of 0x12 is skipped, leaving entries 2, 3 and 4: red, green and
    // blue.
    kDisplay.pfnPixelDrawMultiple(nullptr, 0, 0, 1, 3, 4, data, palette.data());
    EXPECT_EQ(row(rig.lcd, 0, 0, 4), (std::vector<std::uint16_t>{0x001F, 0x07E0, 0xF800, 0x0000}));

    kDisplay.pfnPixelDrawMultiple(nullptr, 0, 1, 0, 3, 4, data, palette.data());
    // Entry 1 is the grey 0x010101, which has no bits left in 5-6-5.
    EXPECT_EQ(row(rig.lcd, 0, 1, 4), (std::vector<std::uint16_t>{0x0000, 0x001F, 0x07E0, 0x0000}));
}

TEST_F(DisplayDraw, PixelDrawMultipleEightBitsTranslatesEachEntry)
{
    const auto palette = test_palette();
    const unsigned char data[] = {4, 2, 3, 0x80};
    // At eight bits x0 does not shift the data: although 5 is passed, drawing starts with the
    // first byte. The four pixels end exactly on the panel's last one, column 239 of row 319.
    kDisplay.pfnPixelDrawMultiple(nullptr, 236, 319, 5, 4, 8, data, palette.data());
    EXPECT_EQ(row(rig.lcd, 236, 319, 4), (std::vector<std::uint16_t>{0xF800, 0x001F, 0x07E0, 0x8410}));
    EXPECT_EQ(writes(rig.lcd).back(), (Write{0x22, 0xF800, 4}));
}

TEST_F(DisplayDraw, PixelDrawMultipleOtherDepthSetsTheCursorOnly)
{
    const auto palette = test_palette();
    const unsigned char data[] = {0xFF};
    kDisplay.pfnPixelDrawMultiple(nullptr, 7, 8, 0, 4, 2, data, palette.data());
    EXPECT_EQ(writes(rig.lcd), (std::vector<Write>{{0x03, 0x0030}, {0x20, 7}, {0x21, 8}}));
    // Four index writes against three trace entries: register 0x22 is selected, but no pixel word
    // follows.
    EXPECT_EQ(index_writes(), 4u);
    EXPECT_EQ(rig.lcd.gram(7, 8), 0);
}

TEST_F(DisplayDraw, FlushTouchesNothing)
{
    kDisplay.pfnFlush(nullptr);
    EXPECT_EQ(index_writes() + data_writes(), 0u);
}

}  // namespace
