// GPIO: masked data writes, direction and pad configuration.
#include "platform/gpio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/hw_access.h"
#include "platform/hw_memmap.h"
#include "tests/fakes/fake_port.h"
#include "tests/unit/platform/reg_helpers.h"

using platform_test::W;

namespace {

constexpr std::uint32_t kPort = GPIO_PORTC_BASE;
constexpr std::uint32_t kDir = kPort + 0x400;
constexpr std::uint32_t kAfsel = kPort + 0x420;

// Pad registers in the order the table of a pad configuration lists them.
constexpr std::uint32_t kPadRegs[] = {
    kPort + 0x500,  // 2 mA
    kPort + 0x504,  // 4 mA
    kPort + 0x508,  // 8 mA
    kPort + 0x518,  // slew rate
    kPort + 0x50C,  // open drain
    kPort + 0x510,  // pull-up
    kPort + 0x514,  // pull-down
    kPort + 0x51C,  // digital enable
    kPort + 0x528,  // analogue mode
};

TEST(GPIOPinWrite, IsOneStoreAtTheMaskedAddress)
{
    struct Case {
        std::uint8_t pins;
        std::uint8_t value;
    };
    for (const Case& c : {Case{0x02, 0xFF}, Case{0x00, 0xFF}, Case{0xFF, 0x5A}, Case{0x81, 0x01}}) {
        fake::Port port;
        GPIOPinWrite(GPIO_PORTG_BASE, c.pins, c.value);
        EXPECT_EQ(port.log(), std::vector<fake::Access>{W(GPIO_PORTG_BASE + c.pins * 4u, c.value)});
    }
}

TEST(GPIOPinWrite, MaskOf0x02WithValue0xFFChangesOnlyPin1)
{
    // A model of the masked data register: the address bits 9-2 pick the
    // pins that a store may change.
    fake::Port port;
    std::uint32_t pins = 0x00;
    for (std::uint32_t mask = 0; mask < 256; ++mask) {
        port.on_write(kPort + mask * 4, [&pins, mask](std::uint32_t, std::uint32_t v) {
            pins = (pins & ~mask) | (v & mask);
        });
    }
    GPIOPinWrite(kPort, GPIO_PIN_1, 0xFF);
    EXPECT_EQ(pins, 0x02u);
    GPIOPinWrite(kPort, GPIO_PIN_7 | GPIO_PIN_0, 0x80);
    EXPECT_EQ(pins, 0x82u);
}

TEST(GPIOPinRead, ReadsTheMaskedAddress)
{
    fake::Port port;
    port.set(kPort + 0x10 * 4, 0x10);
    EXPECT_EQ(GPIOPinRead(kPort, GPIO_PIN_4), 0x10);
}

TEST(GPIODirModeSet, BitsZeroAndOneGoToDirectionAndAlternateFunction)
{
    struct Case {
        std::uint32_t io;
        std::uint32_t dir;
        std::uint32_t afsel;
    };
    for (const Case& c : {Case{0, 0x0F, 0x0F}, Case{1, 0xFF, 0x0F}, Case{2, 0x0F, 0xFF}, Case{3, 0xFF, 0xFF}}) {
        fake::Port port;
        port.set(kDir, 0x0F);
        port.set(kAfsel, 0x0F);
        GPIODirModeSet(kPort, 0xF0, c.io);
        EXPECT_EQ(port.get(kDir), c.dir) << c.io;
        EXPECT_EQ(port.get(kAfsel), c.afsel) << c.io;
    }
}

// For pins 0xF0 on registers that start at 0x0F: a set register ends as
// 0xFF, a cleared one as 0x0F.
struct PadCase {
    std::uint32_t strength;
    std::uint32_t type;
    bool set[9];  // in the order of kPadRegs
};

TEST(GPIOPadConfigSet, SetsOrClearsEveryPadRegister)
{
    const PadCase cases[] = {
        {GPIO_DRIVE_2MA, GPIO_TYPE_PUSH_PULL, {1, 0, 0, 0, 0, 0, 0, 1, 0}},
        {GPIO_DRIVE_4MA, GPIO_TYPE_PUSH_PULL_PU, {0, 1, 0, 0, 0, 1, 0, 1, 0}},
        {GPIO_DRIVE_8MA | GPIO_DRIVE_SLEW, GPIO_TYPE_OPEN_DRAIN | GPIO_TYPE_PULL_DOWN,
         {0, 0, 1, 1, 1, 0, 1, 0, 0}},
        {GPIO_DRIVE_2MA, GPIO_TYPE_ANALOG, {1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0xF, 0xF, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
    };
    for (const PadCase& c : cases) {
        fake::Port port;
        for (std::uint32_t reg : kPadRegs) {
            port.set(reg, 0x0F);
        }
        GPIOPadConfigSet(kPort, 0xF0, c.strength, c.type);

        std::vector<fake::Access> expected;
        for (int i = 0; i < 9; ++i) {
            expected.push_back(W(kPadRegs[i], c.set[i] ? 0xFF : 0x0F));
        }
        EXPECT_EQ(port.writes(), expected) << "strength " << c.strength << " type " << c.type;
    }
}

TEST(GPIOPinType, OutputConfiguresThePadBeforeTheDirection)
{
    fake::Port port;
    GPIOPinTypeGPIOOutput(kPort, GPIO_PIN_1);
    const std::vector<fake::Access> writes = port.writes();
    ASSERT_EQ(writes.size(), 11u);
    EXPECT_EQ(writes[0], W(kPort + 0x500, 0x02));   // 2 mA
    EXPECT_EQ(writes[7], W(kPort + 0x51C, 0x02));   // digital
    EXPECT_EQ(writes[9], W(kDir, 0x02));            // output
    EXPECT_EQ(writes[10], W(kAfsel, 0x00));         // not a peripheral pin
}

TEST(GPIOPinType, PeripheralTypesHandThePinsOverFirst)
{
    for (auto fn : {GPIOPinTypeSSI, GPIOPinTypeTimer, GPIOPinTypeUART}) {
        fake::Port port;
        port.set(kDir, 0xFF);
        fn(kPort, 0x0D);
        const std::vector<fake::Access> writes = port.writes();
        ASSERT_EQ(writes.size(), 11u);
        EXPECT_EQ(writes[0], W(kDir, 0xF2));
        EXPECT_EQ(writes[1], W(kAfsel, 0x0D));
        EXPECT_EQ(writes[2], W(kPort + 0x500, 0x0D));
        EXPECT_EQ(writes[9], W(kPort + 0x51C, 0x0D));
        EXPECT_EQ(writes[10], W(kPort + 0x528, 0x00));
    }
}

}  // namespace

namespace {

// The ADC interrupt moves the touch plates (PC4, PC5) with writes of its
// own to port C's direction register. Whichever access of a pin
// configuration it comes after, its change survives.
TEST(GPIOPinTypeTimer, APlateMoveAtAnyAccessSurvives)
{
    std::size_t accesses = 0;
    {
        fake::Port port;
        GPIOPinTypeTimer(kPort, GPIO_PIN_7);
        accesses = port.log().size();
    }
    for (std::size_t n = 1; n <= accesses; ++n) {
        SCOPED_TRACE("plate move after access " + std::to_string(n));
        fake::Port port;
        port.set(kDir, 0x80);
        bool ran = false;
        port.at_access(n, [&] {
            ran = true;
            port.set(kDir, port.get(kDir) | 0x30);
        });
        GPIOPinTypeTimer(kPort, GPIO_PIN_7);
        ASSERT_TRUE(ran);
        EXPECT_EQ(port.get(kDir), 0x30u);
        EXPECT_EQ(port.get(kAfsel), 0x80u);
        EXPECT_FALSE(port.primask());
    }
}

// A bit-band store to a register word is one change of that bit on the
// bus, read and write together.
TEST(HWREGBITW, ARegisterBitGoesToTheBusAsOneChange)
{
    fake::Port port;
    port.set(kDir, 0x81);
    bool ran = false;
    std::uint32_t seen = 0;
    port.at_access(1, [&] {
        ran = true;
        seen = port.get(kDir);
    });
    HWREGBITW(kDir, 4) = 1;
    ASSERT_TRUE(ran);
    EXPECT_EQ(seen, 0x91u) << "an interrupt came between the read and the write";
    EXPECT_EQ(port.get(kDir), 0x91u);
    EXPECT_EQ(HWREGBITW(kDir, 4), 1u);
    EXPECT_EQ(HWREGBITW(kDir, 3), 0u);
    HWREGBITW(kDir, 0) = 0;
    EXPECT_EQ(port.get(kDir), 0x90u);
    EXPECT_FALSE(port.primask());
}

}  // namespace
