// General-purpose timers: configuration, the half selector, prescalers.
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/hw_memmap.h"
#include "tests/fakes/fake_port.h"
#include "tests/unit/platform/reg_helpers.h"

using platform_test::W;

namespace {

// Calls the timer functions on a fake register port and compares the register accesses, or the
// values left behind, with what the hardware should see. The expected addresses are offsets from
// one timer's base. Both selector tests run through the same six selector rows, with a fresh port
// for each row, so no earlier store can hide a missing one.
constexpr std::uint32_t kBase = TIMER2_BASE;
constexpr std::uint32_t kCfg = kBase + 0x00;
constexpr std::uint32_t kModeA = kBase + 0x04;
constexpr std::uint32_t kModeB = kBase + 0x08;
constexpr std::uint32_t kCtl = kBase + 0x0C;
constexpr std::uint32_t kIntMask = kBase + 0x18;
constexpr std::uint32_t kIntClear = kBase + 0x24;

// Clearing the enable bits 0 and 8 turns 0x4141 into 0x4040, so the other control bits survive.
// The configuration word is then split: 0x04 from its top byte goes to the configuration register,
// and the two low bytes 0x0A and 0x22 each gain 0x200 to become 0x20A and 0x222.
TEST(TimerConfigure, StopsBothHalvesThenWritesTheModes)
{
    fake::Port port;
    port.set(kCtl, 0x4141);  // both running, A's PWM inverted
    TimerConfigure(kBase, 0x0400220A);
    const std::vector<fake::Access> expected = {
        W(kCtl, 0x4040), W(kCfg, 0x04), W(kModeA, 0x20A), W(kModeB, 0x222)};
    EXPECT_EQ(port.writes(), expected);
}

// Setters act on A if any of bits 7-0 are set and on B if any of 15-8 are.
struct SelectorCase {
    std::uint32_t selector;
    bool a;
    bool b;
};
// The rows 0x0001 and 0x0100 show that a single bit of a byte is enough to select its half. Zero
// selects neither.
constexpr SelectorCase kSelectors[] = {
    {TIMER_A, true, false}, {TIMER_B, false, true}, {TIMER_BOTH, true, true},
    {0x0001, true, false},  {0x0100, false, true},  {0x0000, false, false},
};

TEST(TimerSelector, ValueSettersWriteTheSelectedHalves)
{
    struct Setter {
        void (*fn)(std::uint32_t, std::uint32_t, std::uint32_t);
        std::uint32_t off_a;
        std::uint32_t off_b;
    };
    const Setter setters[] = {
        {TimerPrescaleSet, 0x38, 0x3C}, {TimerLoadSet, 0x28, 0x2C}, {TimerMatchSet, 0x30, 0x34}};
    for (const Setter& s : setters) {
        for (const SelectorCase& c : kSelectors) {
            fake::Port port;
            s.fn(kBase, c.selector, 1234);
            std::vector<fake::Access> expected;
            if (c.a) {
                expected.push_back(W(kBase + s.off_a, 1234));
            }
            if (c.b) {
                expected.push_back(W(kBase + s.off_b, 1234));
            }
            // The whole log is compared, so a setter that read the register first would fail too,
            // and selector zero must cause no access at all.
            EXPECT_EQ(port.log(), expected) << std::hex << s.off_a << " selector " << c.selector;
        }
    }
}

TEST(TimerSelector, ControlBitsOfTheSelectedHalves)
{
    struct Control {
        void (*set)(std::uint32_t, std::uint32_t);
        void (*clear)(std::uint32_t, std::uint32_t);
        std::uint32_t bit_a;
    };
    // These lambdas fix the third argument and capture nothing, so they convert to the plain
    // function pointers in Control.
    auto level_on = [](std::uint32_t b, std::uint32_t t) { TimerControlLevel(b, t, true); };
    auto level_off = [](std::uint32_t b, std::uint32_t t) { TimerControlLevel(b, t, false); };
    auto trig_on = [](std::uint32_t b, std::uint32_t t) { TimerControlTrigger(b, t, 1); };
    auto trig_off = [](std::uint32_t b, std::uint32_t t) { TimerControlTrigger(b, t, 0); };
    const Control controls[] = {
        {TimerEnable, TimerDisable, 1u << 0}, {level_on, level_off, 1u << 6}, {trig_on, trig_off, 1u << 5}};
    for (const Control& ctl : controls) {
        for (const SelectorCase& c : kSelectors) {
            // B's control bits lie eight above A's: bit 6 with both halves gives 0x0040 | 0x4000 =
            // 0x4040.
            const std::uint32_t bits = (c.a ? ctl.bit_a : 0) | (c.b ? ctl.bit_a << 8 : 0);
            fake::Port port;
            // Bits 7 and 23 belong to none of the tested controls and must come through the set
            // unchanged.
            port.set(kCtl, 0x00800080);
            ctl.set(kBase, c.selector);
            EXPECT_EQ(port.get(kCtl), 0x00800080u | bits) << ctl.bit_a << " " << c.selector;
            port.set(kCtl, 0xFFFFFFFF);
            ctl.clear(kBase, c.selector);
            EXPECT_EQ(port.get(kCtl), ~bits) << ctl.bit_a << " " << c.selector;
        }
    }
}

TEST(TimerPrescaleGet, ReadsAOnlyForExactlyHalfA)
{
    struct Case {
        std::uint32_t selector;
        std::uint32_t expected;
    };
    fake::Port port;
    port.set(kBase + 0x38, 7);  // A
    port.set(kBase + 0x3C, 3);  // B
    // The getter compares the whole selector, unlike the setters: 0x0001 selects A for a store but
    // reads B here.
    for (const Case& c : {Case{0x00FF, 7}, Case{0xFF00, 3}, Case{0xFFFF, 3}, Case{0x0001, 3}}) {
        EXPECT_EQ(TimerPrescaleGet(kBase, c.selector), c.expected) << std::hex << c.selector;
    }
}

TEST(TimerInt, EnableSetsMaskBitsAndClearWritesTheFlags)
{
    fake::Port port;
    port.set(kIntMask, 0x1);
    TimerIntEnable(kBase, TIMER_INT_B_TIMEOUT);
    TimerIntClear(kBase, TIMER_INT_B_TIMEOUT);
    const std::vector<fake::Access> expected = {W(kIntMask, 0x101), W(kIntClear, 0x100)};
    EXPECT_EQ(port.writes(), expected);
}

}  // namespace
