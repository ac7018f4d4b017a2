// SSI: prescaler search, control words, blocking data transfer.
#include "platform/ssi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/hw_memmap.h"
#include "tests/fakes/fake_port.h"
#include "tests/unit/platform/reg_helpers.h"

using platform_test::R;
using platform_test::ReadsOf;
using platform_test::W;

namespace {

// Checks the SSI driver's clock arithmetic, its control words and its blocking transfers on a fake
// register port. Configuration splits the ratio of system clock to bit rate into an even prescaler
// and a serial clock rate field, then packs that field with the frame format and width. The
// transfer tests let a status handler change its answer after a few reads, which shows that the
// driver polls the right bit and touches the data register only afterwards.
constexpr std::uint32_t kBase = SSI1_BASE;
constexpr std::uint32_t kCr0 = kBase + 0x00;
constexpr std::uint32_t kCr1 = kBase + 0x04;
constexpr std::uint32_t kData = kBase + 0x08;
constexpr std::uint32_t kStatus = kBase + 0x0C;
constexpr std::uint32_t kPrescale = kBase + 0x10;

TEST(SSIConfigSetExpClk, SdCardAt400kHz)
{
    fake::Port port;
    SSIConfigSetExpClk(kBase, 50000000, SSI_SPI_MODE0, SSI_MASTER, 400000, 8);
    // m = 125, p = 2, s = 61: 50 MHz / 124 = 403 kHz.
    const std::vector<fake::Access> expected = {
        W(kCr1, 0), W(kPrescale, 2), W(kCr0, (61u << 8) | 7)};
    EXPECT_EQ(port.log(), expected);
}

TEST(SSIConfigSetExpClk, PrescalerSearchTable)
{
    struct Case {
        std::uint32_t clock;
        std::uint32_t rate;
        std::uint32_t prescale;
        std::uint32_t scr;
    };
    const Case cases[] = {
        {50000000, 12500000, 2, 1},
        {50000000, 25000000, 2, 0},
        {50000000, 100000, 2, 249},   // m = 500: s = 249 still fits with p = 2
        {50000000, 50000, 4, 249},    // m = 1000: p = 2 gives 499
        {50000000, 1000, 196, 254},   // m = 50000: first even p with m / p <= 256
        {50000000, 30000000, 2, 0},   // faster than possible: fastest clock
        {50000000, 100, 254, 255},    // slower than possible: slowest clock
    };
    // With m = clock / rate, the search takes the smallest even p for which s = m / p - 1 fits in
    // 8 bits. For m = 50000, p = 194 gives 256, one too many, and p = 196 gives 254. At the ends s
    // is held at 0 or 255: for 30 MHz, m is 1 and m / p would be zero.
    for (const Case& c : cases) {
        fake::Port port;
        SSIConfigSetExpClk(kBase, c.clock, SSI_SPI_MODE0, SSI_MASTER, c.rate, 8);
        EXPECT_EQ(port.get(kPrescale), c.prescale) << c.rate;
        EXPECT_EQ((port.get(kCr0) >> 8) & 0xFF, c.scr) << c.rate;
        // A rate field that had not been limited to 8 bits would spill above bit 15.
        EXPECT_EQ(port.get(kCr0) >> 16, 0u) << c.rate;
    }
}

TEST(SSIConfigSetExpClk, ProtocolModeAndWidthFields)
{
    struct Case {
        std::uint32_t protocol;
        std::uint32_t mode;
        std::uint32_t width;
        std::uint32_t cr1;
        std::uint32_t cr0_low;
    };
    const Case cases[] = {
        {0x00, SSI_MASTER, 8, 0x0, 0x07},
        {0x03, SSI_SLAVE, 16, 0x4, 0xCF},
        {0x12, SSI_SLAVE_OUT_OFF, 4, 0xC, 0x93},
        {0x21, SSI_MASTER, 9, 0x0, 0x68},
    };
    // The low byte holds width - 1 in bits 0-3, the protocol's bits 4-5 in place, and its low two
    // bits moved to bits 6-7. For protocol 0x12 and width 4 that is 0x03 | 0x10 | 0x80 = 0x93.
    for (const Case& c : cases) {
        fake::Port port;
        SSIConfigSetExpClk(kBase, 50000000, c.protocol, c.mode, 400000, c.width);
        EXPECT_EQ(port.get(kCr1), c.cr1) << c.protocol;
        EXPECT_EQ(port.get(kCr0) & 0xFF, c.cr0_low) << c.protocol;
    }
}

TEST(SSIEnable, TogglesOnlyTheEnableBit)
{
    fake::Port port;
    // The slave bit is set beforehand and must survive both calls.
    port.set(kCr1, 0x4);
    SSIEnable(kBase);
    EXPECT_EQ(port.get(kCr1), 0x6u);
    SSIDisable(kBase);
    EXPECT_EQ(port.get(kCr1), 0x4u);
}

TEST(SSIDataPut, WaitsForRoomThenWrites)
{
    fake::Port port;
    int reads = 0;
    // Bit 1 means there is room to transmit. It shows up on the fourth read, so a driver that
    // wrote without waiting would fail the read count.
    port.on_read(kStatus, [&](std::uint32_t) -> std::uint32_t { return ++reads > 3 ? 0x2 : 0x0; });
    SSIDataPut(kBase, 0xA5);
    EXPECT_EQ(ReadsOf(port, kStatus), 4);
    EXPECT_EQ(port.writes(), std::vector<fake::Access>{W(kData, 0xA5)});
    EXPECT_EQ(port.log().back(), W(kData, 0xA5));
}

TEST(SSIDataGet, WaitsForAFrameThenStoresIt)
{
    fake::Port port;
    int reads = 0;
    port.on_read(kStatus, [&](std::uint32_t) -> std::uint32_t {
        // Bit 2 marks a received frame. A wait on the transmit bit would end after one read
        // instead of three.
        return ++reads > 2 ? 0x4 : 0x2;  // transmit side has room all along
    });
    port.set(kData, 0x3C);
    std::uint32_t value = 0;
    SSIDataGet(kBase, &value);
    EXPECT_EQ(value, 0x3Cu);
    EXPECT_EQ(ReadsOf(port, kStatus), 3);
    EXPECT_EQ(port.log().back(), R(kData, 0x3C));
    EXPECT_TRUE(port.writes().empty());
}

}  // namespace
