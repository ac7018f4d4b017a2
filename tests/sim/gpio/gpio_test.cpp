// GPIO port model: masked data access, pin levels seen by board devices,
// change notifications, and the commit protection of the JTAG pins.
#include "sim/mcu/gpio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/diag.h"

namespace sim {
namespace {

std::vector<std::string> g_errors;
void capture(const std::string& line) { g_errors.push_back(line); }

struct Change {
    std::uint8_t changed;
    std::uint8_t levels;
    bool operator==(const Change&) const = default;
};

class Port {
public:
    explicit Port(char letter) : gpio(letter)
    {
        g_errors.clear();
        set_guest_error_sink(capture);
        gpio.subscribe([this](std::uint8_t changed, std::uint8_t levels) {
            changes.push_back({changed, levels});
        });
    }
    ~Port() { set_guest_error_sink(nullptr); }

    std::uint32_t rd(std::uint32_t offset) { return gpio.read(offset, 4); }
    void wr(std::uint32_t offset, std::uint32_t value) { gpio.write(offset, value, 4); }
    void set(std::uint32_t offset, std::uint8_t pins) { wr(offset, rd(offset) | pins); }
    void clear(std::uint32_t offset, std::uint8_t pins) { wr(offset, rd(offset) & ~pins); }
    std::uint32_t data(std::uint8_t mask) { return rd(mask * 4u); }
    void data(std::uint8_t mask, std::uint32_t value) { wr(mask * 4u, value); }

    // The driver's GPIOPinTypeGPIOOutput: 2 mA push-pull, then output.
    void make_output(std::uint8_t pins)
    {
        set(Gpio::kDr2r, pins);
        clear(Gpio::kDr4r, pins);
        clear(Gpio::kDr8r, pins);
        clear(Gpio::kSlr, pins);
        clear(Gpio::kOdr, pins);
        clear(Gpio::kPur, pins);
        clear(Gpio::kPdr, pins);
        set(Gpio::kDen, pins);
        clear(Gpio::kAmsel, pins);
        set(Gpio::kDir, pins);
        clear(Gpio::kAfsel, pins);
    }

    Gpio gpio;
    std::vector<Change> changes;
};

TEST(Gpio, MaskedWritesChangeOnlyThePinsOfTheMask)
{
    struct Case {
        std::uint8_t initial;
        std::uint8_t mask;
        std::uint8_t value;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {0x00, 0x02, 0xFF, 0x02}, {0xFF, 0x02, 0x00, 0xFD}, {0x5A, 0xFF, 0xA5, 0xA5},
        {0x5A, 0x00, 0xFF, 0x5A}, {0x0F, 0xF0, 0x3C, 0x3F}, {0x81, 0x81, 0x00, 0x00},
        {0x00, 0x80, 0x7F, 0x00},
    };
    for (const Case& c : cases) {
        Port port('A');
        port.make_output(0xFF);
        port.data(0xFF, c.initial);
        port.data(c.mask, c.value);
        EXPECT_EQ(port.data(0xFF), c.expected) << int(c.mask) << " " << int(c.value);
        EXPECT_EQ(port.gpio.levels(), c.expected);
        // A masked read returns only the pins of its mask.
        EXPECT_EQ(port.data(c.mask), c.expected & c.mask);
    }
}

TEST(Gpio, ByteWritesToTheDataRegisterAreMaskedToo)
{
    Port port('F');
    port.make_output(0x07);
    port.gpio.write(0x02 * 4, 0xFF, 1);
    EXPECT_EQ(port.gpio.levels(), 0x02);
    EXPECT_TRUE(g_errors.empty());
    // No pins in that byte: a narrow store inside a register, as on any
    // register device, changes nothing and is reported.
    port.gpio.write(0x02 * 4 + 1, 0xFF, 1);
    EXPECT_EQ(port.gpio.levels(), 0x02);
    EXPECT_EQ(g_errors.size(), 1u);
}

TEST(Gpio, ReadsShowOutputsDrivenInputsPullsAndNothingWithoutDigitalEnable)
{
    Port port('D');
    port.wr(Gpio::kDen, 0xFF);
    port.wr(Gpio::kDir, 0x0F);
    port.data(0xFF, 0xFF);
    port.gpio.drive(0xF0, 0xA0);
    EXPECT_EQ(port.data(0xFF), 0xAFu);
    EXPECT_EQ(port.data(0x30), 0x20u);

    // A device cannot override an output; a released pin floats to its pull.
    port.gpio.drive(0x01, 0x00);
    EXPECT_EQ(port.data(0x01), 0x01u);
    port.wr(Gpio::kPur, 0x40);
    port.gpio.release(0xC0);
    EXPECT_EQ(port.data(0xC0), 0x40u);

    // Pins without digital function read 0 whatever drives them.
    port.wr(Gpio::kDen, 0x7E);
    port.gpio.drive(0x80, 0x80);
    EXPECT_EQ(port.data(0xFF), 0x6Eu);
    // The pin level itself still shows the device's drive.
    EXPECT_TRUE(port.gpio.level(7));
    EXPECT_FALSE(port.gpio.is_output(0));
}

TEST(Gpio, SubscribersHearOfEveryLevelChangeAndNothingElse)
{
    Port port('E');
    port.wr(Gpio::kDen, 0x27);
    port.wr(Gpio::kDir, 0x03);
    EXPECT_TRUE(port.changes.empty());  // latch 0: the levels did not change

    port.data(0x02, 0xFF);
    EXPECT_EQ(port.changes, (std::vector<Change>{{0x02, 0x02}}));
    port.data(0x02, 0xFF);  // same value again
    port.data(0x04, 0xFF);  // latch of an input pin: no level change
    EXPECT_EQ(port.changes.size(), 1u);

    port.set(Gpio::kDir, 0x04);  // the latched 1 appears on the pin
    EXPECT_EQ(port.changes.back(), (Change{0x04, 0x06}));

    port.gpio.drive_input(5, true);
    EXPECT_EQ(port.changes.back(), (Change{0x20, 0x26}));

    // A pin given to a peripheral no longer shows the latch.
    port.set(Gpio::kAfsel, 0x02);
    EXPECT_EQ(port.changes.back(), (Change{0x02, 0x24}));
    EXPECT_TRUE(port.gpio.is_peripheral(1));
    EXPECT_FALSE(port.gpio.is_peripheral(0));
    EXPECT_EQ(port.changes.size(), 4u);
}

// A subscriber to some pins hears of their changes only, with every level.
TEST(Gpio, PinSubscribersHearOfTheirOwnPinsOnly)
{
    Port port('F');
    std::vector<Change> pin1;
    port.gpio.subscribe([&](std::uint8_t changed, std::uint8_t levels) { pin1.push_back({changed, levels}); }, 0x02);
    port.wr(Gpio::kDen, 0x07);
    port.wr(Gpio::kDir, 0x07);
    port.data(0x05, 0xFF);  // pins 0 and 2 rise
    EXPECT_TRUE(pin1.empty());
    port.data(0x02, 0xFF);
    port.data(0x07, 0x00);  // all three fall
    EXPECT_EQ(pin1, (std::vector<Change>{{0x02, 0x07}, {0x07, 0x00}}));
    EXPECT_EQ(port.changes.size(), 3u) << "the port's other subscriber heard every change";
}

// An edge subscriber hears the rises of some pins and the falls of others,
// from the firmware and from a device, and nothing else.
struct EdgeLog {
    void heard(std::uint8_t changed, std::uint8_t levels) { changes.push_back({changed, levels}); }
    std::vector<Change> changes;
};

TEST(Gpio, EdgeSubscribersHearOnlyTheEdgesTheyAskFor)
{
    Port port('F');
    EdgeLog log;
    port.gpio.subscribe_edges<&EdgeLog::heard>(log, 0x03, 0x01);  // pins 0 and 1 rising, pin 0 falling
    port.wr(Gpio::kDen, 0x0F);
    port.wr(Gpio::kDir, 0x07);
    port.data(0x02, 0xFF);  // pin 1 rises: heard
    port.data(0x02, 0x00);  // pin 1 falls: not asked for
    port.data(0x04, 0xFF);  // pin 2: not asked for either way
    port.data(0x01, 0xFF);  // pin 0 rises
    port.data(0x03, 0x02);  // pin 0 falls as pin 1 rises: one call with both
    port.data(0x03, 0x00);  // pin 1 falls alone: not heard
    port.gpio.drive_input(3, true);  // an input pin nobody asked for
    EXPECT_EQ(log.changes, (std::vector<Change>{{0x02, 0x02}, {0x01, 0x05}, {0x03, 0x06}}));
    EXPECT_EQ(port.changes.size(), 7u) << "the port's plain subscriber heard every change";
}

TEST(Gpio, RelayLineStaysLowUntilDriven)
{
    Port port('G');
    EXPECT_FALSE(port.gpio.level(1));  // input, not driven
    port.make_output(0x02);
    port.data(0x02, 0);
    EXPECT_TRUE(port.changes.empty());
    port.data(0x02, 1 << 1);
    port.data(0x02, 0);
    EXPECT_EQ(port.changes, (std::vector<Change>{{0x02, 0x02}, {0x02, 0x00}}));
}

TEST(Gpio, ResetValues)
{
    Port a('A');
    EXPECT_EQ(a.rd(Gpio::kAfsel), 0u);
    EXPECT_EQ(a.rd(Gpio::kDen), 0u);
    EXPECT_EQ(a.rd(Gpio::kDr2r), 0xFFu);
    EXPECT_EQ(a.rd(Gpio::kCr), 0xFFu);
    EXPECT_EQ(a.rd(Gpio::kLock), 1u);
    EXPECT_EQ(a.rd(0xFE0), 0x61u);
    EXPECT_EQ(a.rd(0xFFC), 0xB1u);
    EXPECT_EQ(a.gpio.name(), "gpio-a");

    Port b('B');
    EXPECT_EQ(b.rd(Gpio::kAfsel), 0x80u);
    EXPECT_EQ(b.rd(Gpio::kDen), 0x80u);
    EXPECT_EQ(b.rd(Gpio::kPur), 0x80u);
    EXPECT_EQ(b.rd(Gpio::kCr), 0x7Fu);

    Port c('C');
    EXPECT_EQ(c.rd(Gpio::kAfsel), 0x0Fu);
    EXPECT_EQ(c.rd(Gpio::kCr), 0xF0u);
}

TEST(Gpio, ProtectedPinsIgnoreWritesUntilCommitted)
{
    struct Case {
        std::uint32_t reg;
        std::uint8_t value;
        std::uint8_t while_protected;
        std::uint8_t when_committed;
    };
    const Case cases[] = {
        {Gpio::kAfsel, 0x00, 0x80, 0x00},
        {Gpio::kPur, 0x00, 0x80, 0x00},
        {Gpio::kPdr, 0xFF, 0x7F, 0xFF},
        {Gpio::kDen, 0x00, 0x80, 0x00},
    };
    for (const Case& c : cases) {
        Port port('B');
        port.wr(c.reg, c.value);
        EXPECT_EQ(port.rd(c.reg), c.while_protected) << std::hex << c.reg;

        // The commit register itself is locked.
        port.wr(Gpio::kCr, 0xFF);
        EXPECT_EQ(port.rd(Gpio::kCr), 0x7Fu);
        EXPECT_EQ(g_errors.size(), 1u);

        port.wr(Gpio::kLock, Gpio::kUnlockKey);
        EXPECT_EQ(port.rd(Gpio::kLock), 0u);
        port.wr(Gpio::kCr, 0x80);
        EXPECT_EQ(port.rd(Gpio::kCr), 0xFFu);
        port.wr(c.reg, c.value);
        EXPECT_EQ(port.rd(c.reg), c.when_committed) << std::hex << c.reg;
    }

    // Port C protects its JTAG pins 3-0; port A protects nothing.
    Port c('C');
    c.wr(Gpio::kAfsel, 0x00);
    EXPECT_EQ(c.rd(Gpio::kAfsel), 0x0Fu);
    Port a('A');
    a.wr(Gpio::kAfsel, 0xFF);
    EXPECT_EQ(a.rd(Gpio::kAfsel), 0xFFu);
}

TEST(Gpio, DisplaySetupFreesPortBPin7ForTheDataBus)
{
    Port port('B');
    // Unlock, commit pin 7, take it from the debug port, close again.
    port.wr(Gpio::kLock, Gpio::kUnlockKey);
    port.set(Gpio::kCr, 0x80);
    port.clear(Gpio::kAfsel, 0x80);
    port.wr(Gpio::kLock, Gpio::kUnlockKey);
    port.wr(Gpio::kCr, 0);
    port.wr(Gpio::kLock, 0);
    EXPECT_EQ(port.rd(Gpio::kLock), 1u);
    EXPECT_EQ(port.rd(Gpio::kCr), 0x7Fu);

    port.make_output(0xFF);
    for (unsigned pin = 0; pin < 8; ++pin) {
        EXPECT_TRUE(port.gpio.is_output(pin)) << pin;
    }
    port.data(0xFF, 0xC3);
    EXPECT_EQ(port.gpio.levels(), 0xC3);

    // Protected again: pin 7 cannot be handed back by mistake.
    port.set(Gpio::kAfsel, 0x80);
    EXPECT_FALSE(port.gpio.is_peripheral(7));
    EXPECT_TRUE(g_errors.empty());
}

TEST(Gpio, OneDriveStrengthAndOnePullPerPin)
{
    Port port('E');
    port.wr(Gpio::kDr4r, 0x0F);
    EXPECT_EQ(port.rd(Gpio::kDr2r), 0xF0u);
    port.wr(Gpio::kDr8r, 0x03);
    EXPECT_EQ(port.rd(Gpio::kDr4r), 0x0Cu);
    EXPECT_EQ(port.rd(Gpio::kDr2r), 0xF0u);

    port.wr(Gpio::kPur, 0x0F);
    port.wr(Gpio::kPdr, 0x03);
    EXPECT_EQ(port.rd(Gpio::kPur), 0x0Cu);
    port.wr(Gpio::kPur, 0x01);
    EXPECT_EQ(port.rd(Gpio::kPdr), 0x02u);
}

TEST(Gpio, PinInterruptsAreUnmodelled)
{
    Port port('C');
    port.wr(Gpio::kIm, 0);
    port.wr(Gpio::kIcr, 0xFF);
    EXPECT_EQ(port.rd(Gpio::kRis), 0u);
    EXPECT_THROW(port.wr(Gpio::kIm, 0x10), Unmodelled);
    port.rd(0x600);
    EXPECT_EQ(g_errors.size(), 1u);
}

// What a device on the pin learns of its configuration: a change of
// direction, owner or digital enable, and nothing else.
TEST(Gpio, ConfigurationSubscribersHearOfDirectionOwnerAndDigitalEnableChanges)
{
    Port port('C');
    int calls = 0;
    int pin7_calls = 0;
    port.gpio.subscribe_config([&] { ++calls; });
    port.gpio.subscribe_config([&] { ++pin7_calls; }, 0x80);
    struct PinCase {
        std::uint32_t offset;
        std::uint32_t value;
        int calls;
        int pin7_calls;
    };
    const PinCase cases[] = {
        {Gpio::kDir, 0x80, 1, 1},    {Gpio::kDir, 0x80, 0, 0},  // unchanged
        {Gpio::kAfsel, 0x8F, 1, 1},  {Gpio::kDen, 0x80, 1, 1},
        {Gpio::kPur, 0x80, 0, 0},    {Gpio::kDr8r, 0x80, 0, 0},  // pad settings are not configuration
        {0x80 << 2, 0x80, 0, 0},     // data
        {Gpio::kAfsel, 0x0F, 1, 1},
        {Gpio::kDir, 0x90, 1, 0},    // another pin than the one subscribed to
    };
    for (const PinCase& c : cases) {
        calls = pin7_calls = 0;
        port.wr(c.offset, c.value);
        EXPECT_EQ(calls, c.calls) << "offset " << c.offset << " value " << c.value;
        EXPECT_EQ(pin7_calls, c.pin7_calls) << "offset " << c.offset << " value " << c.value;
    }
}

}  // namespace
}  // namespace sim
