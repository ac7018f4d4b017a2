// Ethernet controller: configuration, station address, interrupts, PHY reads.
#include "platform/ethernet.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/hw_memmap.h"
#include "tests/fakes/fake_port.h"
#include "tests/unit/platform/reg_helpers.h"

using platform_test::R;
using platform_test::W;

namespace {

// Checks the Ethernet driver's register traffic on a fake port, from clock divider and
// configuration to PHY reads. Where the hardware needs an order, the tests compare the access log;
// elsewhere they look at the final register values. PHY reads need a register that changes by
// itself, so a fixture answers the control register through read and write handlers that imitate a
// busy flag.
constexpr std::uint32_t kBase = ETH_BASE;
constexpr std::uint32_t kRis = kBase + 0x00;
constexpr std::uint32_t kIntMask = kBase + 0x04;
constexpr std::uint32_t kRxCtl = kBase + 0x08;
constexpr std::uint32_t kTxCtl = kBase + 0x0C;
constexpr std::uint32_t kAddr0 = kBase + 0x14;
constexpr std::uint32_t kAddr1 = kBase + 0x18;
constexpr std::uint32_t kMiiCtl = kBase + 0x20;
constexpr std::uint32_t kMiiDiv = kBase + 0x24;
constexpr std::uint32_t kMiiRx = kBase + 0x30;
constexpr std::uint32_t kTimestamp = kBase + 0x3C;

TEST(EthernetInitExpClk, ManagementClockAtMost2_5MHz)
{
    struct Case {
        std::uint32_t clock;
        std::uint32_t divider;
    };
    // The divider is the clock divided by 5,000,000 and rounded down: 50 MHz gives 10, while
    // 4,999,999 Hz falls just short of one and gives 0.
    for (const Case& c : {Case{50000000, 10}, Case{25000000, 5}, Case{4999999, 0}, Case{20000000, 4}}) {
        fake::Port port;
        EthernetInitExpClk(kBase, c.clock);
        EXPECT_EQ(port.log(), std::vector<fake::Access>{W(kMiiDiv, c.divider)}) << c.clock;
    }
}

TEST(EthernetConfigSet, BoardConfigurationFields)
{
    fake::Port port;
    port.set(kTxCtl, 0x0F);      // enabled, pad and CRC on, duplex off
    port.set(kRxCtl, 0x1F);
    port.set(kTimestamp, 0x01);
    // The low byte 0x16 goes to transmit control, where bits 0 and 3 survive: 0x16 | 0x09 = 0x1F.
    // The next byte 0x02 goes to receive control, where bits 0 and 4 survive: 0x02 | 0x11 = 0x13.
    // No bit above these is set, so the timestamp is switched off.
    EthernetConfigSet(kBase, 0x216);
    const std::vector<fake::Access> expected = {
        R(kTxCtl, 0x0F), W(kTxCtl, 0x1F),    // keeps enable, sets duplex
        R(kRxCtl, 0x1F), W(kRxCtl, 0x13),    // keeps enable and FIFO bit, multicast only
        R(kTimestamp, 0x01), W(kTimestamp, 0x00)};
    EXPECT_EQ(port.log(), expected);

    // With both configuration bytes zero, only the preserved bits remain: 0x09 for transmit and
    // 0x11 for receive.
    EthernetConfigSet(kBase, ETHC_CFG_TIMESTAMP);
    EXPECT_EQ(port.get(kTimestamp), 0x01u);
    EXPECT_EQ(port.get(kTxCtl), 0x09u);
    EXPECT_EQ(port.get(kRxCtl), 0x11u);
}

TEST(EthernetMACAddr, RegisterLayoutAndRoundTrip)
{
    fake::Port port;
    const std::uint8_t mac[6] = {0x00, 0x1A, 0xB6, 0x03, 0x2C, 0x7F};
    EthernetMACAddrSet(kBase, mac);
    // The first octet sits in the lowest byte, so octets 0-3 read backwards in the word. Octets 4
    // and 5 fill the low half of the second register.
    const std::vector<fake::Access> expected = {W(kAddr0, 0x03B61A00), W(kAddr1, 0x00007F2C)};
    EXPECT_EQ(port.writes(), expected);

    std::array<std::uint8_t, 6> back{};
    port.set(kAddr1, 0xFFFF7F2C);  // bits above the address read as anything
    EthernetMACAddrGet(kBase, back.data());
    EXPECT_EQ(back, (std::array<std::uint8_t, 6>{0x00, 0x1A, 0xB6, 0x03, 0x2C, 0x7F}));
}

TEST(EthernetEnable, ResetsTheReceiveFifoAroundEnabling)
{
    fake::Port port;
    port.set(kRxCtl, 0x02);
    port.set(kTxCtl, 0x16);
    EthernetEnable(kBase);
    // The receive FIFO reset bit 0x10 is written before the receiver starts and again after the
    // transmitter is on. The fake port keeps that bit set, so it also appears in the second write.
    const std::vector<fake::Access> expected = {
        W(kRxCtl, 0x12), W(kRxCtl, 0x13), W(kTxCtl, 0x17), W(kRxCtl, 0x13)};
    EXPECT_EQ(port.writes(), expected);
}

TEST(EthernetInt, StatusMaskAndAcknowledge)
{
    fake::Port port;
    port.set(kRis, 0x45);
    port.set(kIntMask, 0x05);
    EXPECT_EQ(EthernetIntStatus(kBase, false), 0x45u);
    EXPECT_EQ(EthernetIntStatus(kBase, true), 0x05u);

    EthernetIntDisable(kBase, ETHC_INT_ALL);
    EXPECT_EQ(port.get(kIntMask), 0u);
    EthernetIntEnable(kBase, ETHC_INT_RX | ETHC_INT_TX);
    EXPECT_EQ(port.get(kIntMask), 0x05u);

    // Dropping the earlier traffic lets the log prove that the acknowledge is a single store of
    // the given bits, with no read before it.
    port.clear_log();
    EthernetIntClear(kBase, 0x45);
    EXPECT_EQ(port.log(), std::vector<fake::Access>{W(kRis, 0x45)});
}

// A management interface that is still busy with an earlier transaction,
// then takes `busy_reads` status reads for ours.
class PhyRead : public ::testing::Test {
protected:
    // Bit 0 of the control register serves as both start and busy flag. Reads count `busy` down
    // and report the flag as set until it reaches zero; a write with bit 0 set starts a new
    // transaction of three busy reads.
    void SetUp() override
    {
        port.on_read(kMiiCtl, [this](std::uint32_t) -> std::uint32_t {
            if (busy > 0) {
                --busy;
                return control | 1;
            }
            return control & ~1u;
        });
        port.on_write(kMiiCtl, [this](std::uint32_t, std::uint32_t v) {
            control = v;
            busy = (v & 1) ? 3 : 0;
        });
        port.set(kMiiRx, 0xABCD7869);
    }

    fake::Port port;
    // Last value written to the control register. The start value 0x09 stands for the earlier
    // transaction.
    std::uint32_t control = 0x09;
    // Status reads that will still report busy.
    int busy = 2;
};

TEST_F(PhyRead, WaitsStartsWaitsAndReturnsTheLow16Bits)
{
    EXPECT_EQ(EthernetPHYRead(kBase, 1), 0x7869);
    const std::vector<fake::Access> expected = {
        R(kMiiCtl, 0x09), R(kMiiCtl, 0x09), R(kMiiCtl, 0x08),  // earlier transaction ends
        W(kMiiCtl, 0x09),                                         // read register 1
        R(kMiiCtl, 0x09), R(kMiiCtl, 0x09), R(kMiiCtl, 0x09), R(kMiiCtl, 0x08),
        R(kMiiRx, 0xABCD7869)};
    EXPECT_EQ(port.log(), expected);
}

TEST_F(PhyRead, RegisterAddressIsMaskedToFiveBits)
{
    struct Case {
        std::uint8_t reg;
        std::uint32_t control;
    };
    // The register number is shifted left by three and joined with the start bit: 31 gives 0xF8 |
    // 1 = 0xF9. For 0x25 only the low five bits, 5, remain, which gives 0x29.
    for (const Case& c : {Case{0, 0x01}, Case{31, 0xF9}, Case{0x25, 0x29}}) {
        port.clear_log();
        EthernetPHYRead(kBase, c.reg);
        EXPECT_EQ(port.writes(), std::vector<fake::Access>{W(kMiiCtl, c.control)}) << int(c.reg);
    }
}

}  // namespace
