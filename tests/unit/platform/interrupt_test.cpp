// Interrupt enables, the global mask, the software trigger and the tick.
#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/cpu.h"
#include "platform/systick.h"
#include "tests/fakes/fake_port.h"
#include "tests/unit/platform/reg_helpers.h"

using platform_test::R;
using platform_test::W;

namespace {

// Checks how exception numbers turn into register writes, how the global interrupt mask reports
// its state, and how the tick timer is controlled. The enable and disable tests walk a whole range
// of numbers and build the expected log for each one, so a stray access for an unsupported number
// fails too. The mask is no register, so it is observed through the fake port's `primask`, which
// also decides when a simulated interrupt may run.
constexpr std::uint32_t kTickCtrl = 0xE000E010;
constexpr std::uint32_t kTickReload = 0xE000E014;
constexpr std::uint32_t kEnable0 = 0xE000E100;
constexpr std::uint32_t kEnable1 = 0xE000E104;
constexpr std::uint32_t kHandlerCtrl = 0xE000ED24;
constexpr std::uint32_t kSwTrigger = 0xE000EF00;

// Every exception number from 0 to 90: only 4-6, 15 and 16-79 reach a
// register, each exactly as the interrupt controller wants it.
TEST(IntEnable, EveryNumberFrom0To90)
{
    for (std::uint32_t n = 0; n <= 90; ++n) {
        fake::Port port;
        // The bits already set here must come back in the written value, since these two registers
        // are changed by read, modify and write.
        port.set(kHandlerCtrl, 0x00000001);
        port.set(kTickCtrl, 0x00000005);
        port.set(kEnable0, 0x00000000);  // write-one-to-set: reads are not needed
        IntEnable(n);

        std::vector<fake::Access> expected;
        if (n >= 4 && n <= 6) {
            // Exceptions 4, 5 and 6 use bits 16, 17 and 18 of the handler control register.
            expected = {R(kHandlerCtrl, 0x1), W(kHandlerCtrl, 0x1 | (1u << (16 + n - 4)))};
        } else if (n == 15) {
            expected = {R(kTickCtrl, 0x5), W(kTickCtrl, 0x7)};
        } else if (n >= 16 && n <= 47) {
            // A plain store is enough because zeros leave other enables alone. External interrupt
            // 0 is exception 16, so bit 0 belongs to n = 16 and bit 31 to n = 47.
            expected = {W(kEnable0, 1u << (n - 16))};
        } else if (n >= 48 && n <= 79) {
            expected = {W(kEnable1, 1u << (n - 48))};
        }
        EXPECT_EQ(port.log(), expected) << "exception " << n;
    }
}

// Only the microcontroller's interrupts can be masked one by one.
TEST(IntDisable, ClearsOneEnableBitOfExternalSourcesOnly)
{
    for (std::uint32_t n = 0; n <= 90; ++n) {
        fake::Port port;
        IntDisable(n);
        std::vector<fake::Access> expected;
        if (n >= 16 && n <= 47) {
            // Disabling uses separate clear registers, where writing a one turns that source off.
            // Exceptions 4-6 and 15, which `IntEnable` accepts, cause no access here.
            expected = {W(0xE000E180, 1u << (n - 16))};
        } else if (n >= 48 && n <= 79) {
            expected = {W(0xE000E184, 1u << (n - 48))};
        }
        EXPECT_EQ(port.log(), expected) << "exception " << n;
    }
}

TEST(IntEnable, TheSystemsSourcesLandOnTheirBits)
{
    fake::Port port;
    IntEnable(INT_UART1);
    IntEnable(INT_ADC_SEQ3);
    IntEnable(INT_TIMER2B);
    IntEnable(INT_ETHERNET);
    // Bits are counted from exception 16 in the first register and 48 in the second, so the
    // Ethernet interrupt, exception 58, lands on bit 10.
    const std::vector<fake::Access> expected = {
        W(kEnable0, 1u << 6), W(kEnable0, 1u << 17), W(kEnable0, 1u << 24), W(kEnable1, 1u << 10)};
    EXPECT_EQ(port.writes(), expected);
    EXPECT_EQ(g_pulEnRegs[0], kEnable0);
    EXPECT_EQ(g_pulEnRegs[1], kEnable1);
}

TEST(IntMaster, ReportsThePreviousStateSoSectionsNest)
{
    fake::Port port;
    ASSERT_FALSE(port.primask());

    EXPECT_FALSE(IntMasterDisable());  // outer section: were enabled
    EXPECT_TRUE(port.primask());
    EXPECT_TRUE(IntMasterDisable());   // inner section: already disabled
    EXPECT_TRUE(port.primask());
    // Calls are not counted: one enable undoes both disables. A nested section must therefore
    // unmask only if its own disable returned false.
    EXPECT_TRUE(IntMasterEnable());    // was disabled
    EXPECT_FALSE(port.primask());
    EXPECT_FALSE(IntMasterEnable());   // was enabled
    EXPECT_FALSE(port.primask());
}

TEST(Cpu, CpsidAndCpsieReturnPrimaskBefore)
{
    fake::Port port;
    EXPECT_EQ(CPUcpsid(), 0u);
    EXPECT_EQ(CPUcpsid(), 1u);
    EXPECT_EQ(CPUcpsie(), 1u);
    EXPECT_EQ(CPUcpsie(), 0u);
    EXPECT_TRUE(port.log().empty()) << "the mask is no memory-mapped register";
}

TEST(IntMaster, InterruptArrivingWhileMaskedRunsWhenUnmasked)
{
    fake::Port port;
    bool ran = false;
    IntMasterDisable();
    // Masking makes no register access, so access 1 is the store made by `IntEnable`.
    port.at_access(1, [&] { ran = true; });
    IntEnable(INT_UART1);  // an access while masked: the "interrupt" waits
    EXPECT_FALSE(ran);
    IntMasterEnable();
    EXPECT_TRUE(ran);
}

TEST(IntTrigger, WritesTheInterruptNumberOfAnExternalSource)
{
    fake::Port port;
    IntTrigger(INT_ETHERNET);
    IntTrigger(16);
    IntTrigger(79);
    // The trigger register takes the number without the 16 processor exceptions: 58 - 16 = 42, and
    // the range ends at 79 - 16 = 63.
    const std::vector<fake::Access> expected = {W(kSwTrigger, 42), W(kSwTrigger, 0), W(kSwTrigger, 63)};
    EXPECT_EQ(port.writes(), expected);
}

TEST(IntTrigger, ProcessorExceptionsAndOutOfRangeNumbersDoNothing)
{
    fake::Port port;
    // 15 and 80 sit just outside the accepted range of 16 to 79.
    for (std::uint32_t n : {0u, 2u, 11u, 14u, 15u, 80u, 255u}) {
        IntTrigger(n);
    }
    EXPECT_TRUE(port.log().empty());
}

TEST(SysTick, ControlBitsAreSetAndClearedWithoutDisturbingOthers)
{
    fake::Port port;
    port.set(kTickCtrl, 0x00010000);  // count flag
    SysTickEnable();
    // Enabling sets bits 0 and 2 together; the tick interrupt has bit 1 to itself.
    EXPECT_EQ(port.get(kTickCtrl), 0x00010005u);
    SysTickIntEnable();
    EXPECT_EQ(port.get(kTickCtrl), 0x00010007u);
    SysTickIntDisable();
    EXPECT_EQ(port.get(kTickCtrl), 0x00010005u);
}

TEST(SysTick, PeriodIsWrittenLessOne)
{
    struct Case {
        std::uint32_t period;
        std::uint32_t reload;
    };
    // The counter passes through zero, so a period of N needs a reload of N - 1. The largest
    // period, 2^24, just fills the 24-bit reload field.
    for (const Case& c : {Case{500000, 499999}, Case{1, 0}, Case{16777216, 0xFFFFFF}}) {
        fake::Port port;
        SysTickPeriodSet(c.period);
        EXPECT_EQ(port.writes(), std::vector<fake::Access>{W(kTickReload, c.reload)}) << c.period;
    }
}

}  // namespace
