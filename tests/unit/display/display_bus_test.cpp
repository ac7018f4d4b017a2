// The display driver's pin traffic, access by access, against a fake
// register port: the bus primitives, the read turn-round and the start-up
// handling of the commit-protected pin.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drivers/formike240x320x16_ili9320.h"
#include "tests/fakes/fake_port.h"

namespace {

// Checks the display driver at the level of single register accesses: a fake port logs what the
// driver reads and writes, and the tests compare that log, or a filtered replay of it, with what
// the bus must show. Small helpers build the expected accesses in bus order. The start-up tests
// share a fixture whose constructor runs the driver's initialisation, so their bodies only inspect
// the finished log.
constexpr std::uint32_t kPortA = 0x40004000;
constexpr std::uint32_t kPortB = 0x40005000;
constexpr std::uint32_t kPortC = 0x40006000;
constexpr std::uint32_t kPortF = 0x40025000;
constexpr std::uint32_t kPortG = 0x40026000;
// Address bits 9 to 2 select the pins a data access touches, so 0xFF << 2 = 0x3FC reaches all
// eight: kDataA is 0x400043FC.
constexpr std::uint32_t kDataA = kPortA + (0xFF << 2);
constexpr std::uint32_t kDataB = kPortB + (0xFF << 2);
constexpr std::uint32_t kRd = kPortF + (0x01 << 2);
constexpr std::uint32_t kWr = kPortF + (0x02 << 2);
// A masked pin keeps its own bit position, so RS high is written as 4 and WR high as 2, not as 1.
constexpr std::uint32_t kRs = kPortF + (0x04 << 2);
constexpr std::uint32_t kDirA = kPortA + 0x400;
constexpr std::uint32_t kDirB = kPortB + 0x400;
constexpr std::uint32_t kLockB = kPortB + 0x520;
constexpr std::uint32_t kCommitB = kPortB + 0x524;
constexpr std::uint32_t kAfselB = kPortB + 0x420;
constexpr std::uint32_t kKey = 0x1ACCE551;

fake::Access w(std::uint32_t address, std::uint32_t value) { return {true, address, value, 4}; }
fake::Access r(std::uint32_t address, std::uint32_t value) { return {false, address, value, 4}; }

void PrintTo(const fake::Access& a, std::ostream* os)
{
    *os << (a.is_write ? "W " : "R ") << std::hex << a.address << " = " << a.value;
}

void command(std::vector<fake::Access>& out, std::uint8_t index)
{
    // RS low marks the byte pair as a register index, and the WR pulse hands it over. RS ends
    // high, which data() relies on, as it never touches RS itself.
    out.insert(out.end(), {w(kDataA, 0), w(kDataB, index), w(kRs, 0), w(kWr, 0), w(kWr, 2), w(kRs, 4)});
}

void data(std::vector<fake::Access>& out, std::uint16_t value)
{
    // The high byte goes to port A and the low byte to port B: 300 is 0x012C, sent as 0x01 and
    // 0x2C.
    out.insert(out.end(), {w(kDataA, value >> 8u), w(kDataB, value & 0xFFu), w(kWr, 0), w(kWr, 2)});
}

TEST(DisplayBus, PixelDrawIsThreeRegisterWritesOfFourStrobedStoresEach)
{
    fake::Port port;
    g_sFormike240x320x16_ILI9320.pfnPixelDraw(nullptr, 5, 300, 0xABCD);

    std::vector<fake::Access> expected;
    command(expected, 0x20);
    data(expected, 5);
    command(expected, 0x21);
    data(expected, 300);
    command(expected, 0x22);
    data(expected, 0xABCD);
    EXPECT_EQ(port.log(), expected);
}

TEST(DisplayBus, RegisterReadTurnsTheDataPinsRoundAndStretchesTheStrobe)
{
    fake::Port port;
    port.on_read(kDataA, [](std::uint32_t) { return 0x93u; });
    port.on_read(kDataB, [](std::uint32_t) { return 0x20u; });

    EXPECT_EQ(Formike240x320x16_ILI9320ControllerIdGet(), 0x9320);

    std::vector<fake::Access> expected;
    command(expected, 0x00);
    // The data pins become inputs before RD falls and outputs again only after RD has risen, so
    // the two sides never drive the bus together. The repeated stores of 0 hold RD low longer
    // before the ports are sampled.
    expected.insert(expected.end(), {w(kDirA, 0x00), w(kDirB, 0x00), w(kRd, 0), w(kRd, 0), w(kRd, 0), w(kRd, 0),
                                     r(kDataA, 0x93), r(kDataB, 0x20), w(kRd, 1), w(kDirA, 0xFF),
                                     w(kDirB, 0xFF)});
    EXPECT_EQ(port.log(), expected);
}

class DisplayBusInit : public ::testing::Test {
protected:
    // The port member is constructed before this body runs, although it is declared below, so the
    // log covers the whole initialisation.
    DisplayBusInit() { Formike240x320x16_ILI9320Init(); }
    fake::Port port;
};

TEST_F(DisplayBusInit, UnlocksCommitsAndRelocksPortBPin7BeforeConfiguringIt)
{
    std::vector<fake::Access> protect;
    // Zero stands for "no direction access seen yet", which is what the check inside the loop
    // tests for each protected access.
    std::size_t first_direction = 0;
    for (std::size_t i = 0; i < port.log().size(); ++i) {
        const fake::Access& a = port.log()[i];
        if (a.address == kDirB && first_direction == 0) {
            first_direction = i;
        }
        if ((a.address == kLockB || a.address == kCommitB || a.address == kAfselB) && protect.size() < 8) {
            protect.push_back(a);
            EXPECT_EQ(first_direction, 0u) << "pin 7 must be taken before port B is configured";
        }
    }
    // The key opens the commit register, bit 7 (0x80) is enabled there, and only then does the
    // write to kAfselB count for that pin. The second half needs the key again to withdraw the
    // commit bit before the lock is closed.
    EXPECT_EQ(protect, (std::vector<fake::Access>{w(kLockB, kKey), r(kCommitB, 0), w(kCommitB, 0x80),
                                                  r(kAfselB, 0), w(kAfselB, 0), w(kLockB, kKey),
                                                  w(kCommitB, 0), w(kLockB, 0)}));
}

TEST_F(DisplayBusInit, ControlPinsOnlyThroughTheirMaskedAddressesDataAsWholePorts)
{
    std::size_t data_writes = 0;
    for (const fake::Access& a : port.log()) {
        if (!a.is_write) {
            continue;
        }
        // Only the first 0x400 bytes of a port are data addresses; direction and other set-up
        // registers lie above and are ignored here.
        auto in_data = [&a](std::uint32_t base) { return a.address >= base && a.address < base + 0x400; };
        // Recovers the pin mask from the address: 0x40025008 gives 0x008 >> 2 = 0x02, the WR pin.
        const std::uint32_t mask = (a.address & 0x3FF) >> 2;
        if (in_data(kPortA) || in_data(kPortB)) {
            EXPECT_EQ(mask, 0xFFu) << std::hex << a.address;
            ++data_writes;
        } else if (in_data(kPortF)) {
            EXPECT_TRUE(mask == 0x01 || mask == 0x02 || mask == 0x04 || mask == 0x03) << std::hex << a.address;
        } else if (in_data(kPortG)) {
            EXPECT_EQ(mask, 0x01u);
        } else if (in_data(kPortC)) {
            EXPECT_EQ(mask, 0x40u) << "only the backlight pin of port C";
        }
    }
    // At least the clear: two data bytes per pixel.
    EXPECT_GE(data_writes, 2u * 240u * 320u);
}

TEST_F(DisplayBusInit, HoldsResetLowWithTheBusIdleThenReleasesIt)
{
    // Replays the masked pin writes up to the release of RESET.
    const std::uint32_t reset = kPortG + (0x01 << 2);
    const std::uint32_t backlight = kPortC + (0x40 << 2);
    const std::uint32_t strobes = kPortF + (0x03 << 2);
    std::uint32_t control = 0;  // port F pins 2-0
    // Starts at -1 so that a backlight pin never written before the release also fails the check
    // for 0.
    int backlight_level = -1;
    std::vector<std::uint32_t> resets;
    for (const fake::Access& a : port.log()) {
        if (!a.is_write) {
            continue;
        }
        if (a.address == kRd || a.address == kWr || a.address == kRs || a.address == strobes) {
            const std::uint32_t mask = (a.address & 0x3FF) >> 2;
            // Only the pins named by the mask change: with control at 0x07, a store of 0 through
            // kRs leaves 0x03.
            control = (control & ~mask) | (a.value & mask);
        } else if (a.address == backlight) {
            backlight_level = static_cast<int>(a.value);
        } else if (a.address == reset) {
            resets.push_back(a.value);
            if (a.value == 1) {
                EXPECT_EQ(control, 0x03u) << "RD and WR high, RS low while the controller comes out of reset";
                EXPECT_EQ(backlight_level, 0) << "backlight written off";
            }
        }
    }
    EXPECT_EQ(resets, (std::vector<std::uint32_t>{0, 1}));
}

}  // namespace
