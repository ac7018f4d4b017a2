// UART: baud divisor (normal and high-speed), enable/disable, transmit.
#include "platform/uart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/hw_memmap.h"
#include "tests/fakes/fake_port.h"
#include "tests/unit/platform/reg_helpers.h"

using platform_test::R;
using platform_test::ReadsOf;
using platform_test::W;

namespace {

// Checks the UART functions through the accesses they make to a fake register port. The
// configuration call is followed access by access once, because it has to stop the UART, program
// the divisor and start it again in that order. The table test then looks only at the registers
// left behind and turns them back into a baud rate with BaudOf. The remaining tests preset the
// flag or mask registers to steer one call at a time.
constexpr std::uint32_t kBase = UART1_BASE;
constexpr std::uint32_t kData = kBase + 0x00;
constexpr std::uint32_t kFlags = kBase + 0x18;
constexpr std::uint32_t kIbrd = kBase + 0x24;
constexpr std::uint32_t kFbrd = kBase + 0x28;
constexpr std::uint32_t kLcrh = kBase + 0x2C;
constexpr std::uint32_t kCtl = kBase + 0x30;
constexpr std::uint32_t kIntMask = kBase + 0x38;
constexpr std::uint32_t kIntClear = kBase + 0x44;

TEST(UARTConfigSetExpClk, LogPortAt115200)
{
    fake::Port port;
    port.set(kCtl, 0x0301 | 0x20);  // running, high-speed left from before
    port.set(kLcrh, 0x70);
    UARTConfigSetExpClk(kBase, 50000000, 115200, UART_CONFIG_8N1);

    // Reads are compared as well as writes. The high-speed bit 0x20 outlives the disable step,
    // which turns 0x321 into 0x20, and is cleared only when the normal speed is chosen.
    const std::vector<fake::Access> expected = {
        // disable: wait for idle, FIFO off, UART off
        R(kFlags, 0), R(kLcrh, 0x70), W(kLcrh, 0x60), R(kCtl, 0x321), W(kCtl, 0x20),
        // normal speed, divisor 1736/64 = 27 + 8/64
        R(kCtl, 0x20), W(kCtl, 0x00), W(kIbrd, 27), W(kFbrd, 8), W(kLcrh, 0x60), W(kFlags, 0),
        // enable: FIFO, then UART, transmit and receive
        R(kLcrh, 0x60), W(kLcrh, 0x70), R(kCtl, 0x00), W(kCtl, 0x301)};
    EXPECT_EQ(port.log(), expected);
}

// The baud rate that the divisor registers give, from the UART's own
// formula: clock / (16 or 8 x (integer + fraction / 64)).
double BaudOf(const fake::Port& port, std::uint32_t clock)
{
    const double divisor = port.get(kIbrd) + port.get(kFbrd) / 64.0;
    // Control bit 0x20 means eight clocks per bit instead of sixteen, so the same divisor gives
    // twice the rate.
    const double per_bit = (port.get(kCtl) & 0x20) ? 8.0 : 16.0;
    return clock / (per_bit * divisor);
}

TEST(UARTConfigSetExpClk, BaudDivisorTable)
{
    struct Case {
        std::uint32_t clock;
        std::uint32_t baud;
        bool high_speed;
        std::uint32_t ibrd;
        std::uint32_t fbrd;
    };
    // For 9600 baud, 50000000 / (16 x 9600) is 325.52, and 0.52 x 64 rounds to 33. For 230400
    // baud, 3000000 / 230400 is about 13 clocks per bit, too few for sixteen, so the divisor is
    // 3000000 / (8 x 230400) = 1.628, which gives 1 and 40.
    const Case cases[] = {
        {50000000, 115200, false, 27, 8},
        {50000000, 9600, false, 325, 33},
        {1843200, 115200, false, 1, 0},   // exactly 16 clocks per bit
        {1000000, 115200, true, 1, 5},    // below 16: divisor for 57600
        {3000000, 230400, true, 1, 40},
        {50000000, 6250000, true, 1, 0},  // 8 clocks per bit
    };
    for (const Case& c : cases) {
        fake::Port port;
        UARTConfigSetExpClk(kBase, c.clock, c.baud, UART_CONFIG_8N1);
        EXPECT_EQ((port.get(kCtl) & 0x20) != 0, c.high_speed) << c.clock << "/" << c.baud;
        EXPECT_EQ(port.get(kIbrd), c.ibrd) << c.clock << "/" << c.baud;
        EXPECT_EQ(port.get(kFbrd), c.fbrd) << c.clock << "/" << c.baud;
        // Rounding to the nearest 1/64 is off by at most 1/128, under 0.8 percent even for a
        // divisor of 1, so one percent holds for every row.
        EXPECT_LT(std::fabs(BaudOf(port, c.clock) / c.baud - 1.0), 0.01) << c.clock << "/" << c.baud;
        EXPECT_EQ(port.get(kCtl) & 0x301, 0x301u);
    }
    fake::Port port;
    UARTConfigSetExpClk(kBase, 50000000, 115200, UART_CONFIG_8N1);
    // The divisor 27 + 8/64 is 27.125, and 50000000 / (16 x 27.125) is about 115207.
    EXPECT_NEAR(BaudOf(port, 50000000), 115207, 1);
}

TEST(UARTDisable, WaitsForTheLastCharacterBeforeStopping)
{
    fake::Port port;
    int reads = 0;
    // The busy flag 0x08 stays up for five reads and drops at the sixth.
    port.on_read(kFlags, [&](std::uint32_t) -> std::uint32_t { return ++reads <= 5 ? 0x08 : 0; });
    port.set(kLcrh, 0x70);
    port.set(kCtl, 0x301);
    UARTDisable(kBase);
    EXPECT_EQ(ReadsOf(port, kFlags), 6);
    // Nothing was written while busy.
    const std::vector<fake::Access>& log = port.log();
    // The first six log entries must be the polls themselves, so no register was changed before
    // the idle answer.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(log[i], R(kFlags, i < 5 ? 0x08 : 0)) << i;
    }
    EXPECT_EQ(port.get(kLcrh), 0x60u);
    EXPECT_EQ(port.get(kCtl), 0u);
}

TEST(UARTCharPutNonBlocking, FullFifoRefusesTheCharacter)
{
    fake::Port port;
    // Only 0x20, the full flag, refuses a character. Busy alone, as in the second half, does not.
    port.set(kFlags, 0x20 | 0x08);
    EXPECT_FALSE(UARTCharPutNonBlocking(kBase, 'A'));
    EXPECT_TRUE(port.writes().empty());

    port.set(kFlags, 0x08);  // busy but room in the FIFO
    EXPECT_TRUE(UARTCharPutNonBlocking(kBase, 'B'));
    EXPECT_EQ(port.writes(), std::vector<fake::Access>{W(kData, 'B')});
}

TEST(UARTInt, MaskBitsAndClear)
{
    fake::Port port;
    port.set(kIntMask, 0x10);
    UARTIntEnable(kBase, UART_INT_TX);
    EXPECT_EQ(port.get(kIntMask), 0x30u);
    UARTIntDisable(kBase, UART_INT_TX);
    EXPECT_EQ(port.get(kIntMask), 0x10u);
    UARTIntClear(kBase, UART_INT_TX);
    // The clear register gets just the flag 0x20, with no merge of other bits.
    EXPECT_EQ(port.writes().back(), W(kIntClear, 0x20));
}

}  // namespace
