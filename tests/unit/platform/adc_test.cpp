// ADC: sequencer fields, step configuration, oversampling exponent.
#include "platform/adc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/hw_memmap.h"
#include "tests/fakes/fake_port.h"
#include "tests/unit/platform/reg_helpers.h"

using platform_test::W;

namespace {

// Runs the ADC driver against a fake register port and compares the register traffic or the final
// register contents with values worked out by hand. Each test seeds the registers it cares about,
// makes the driver call, then reads back through the same port. Seeds are mostly non-zero, so a
// driver call that overwrites a neighbouring field shows up as a wrong value.
constexpr std::uint32_t kBase = ADC_BASE;
constexpr std::uint32_t kActive = kBase + 0x00;
constexpr std::uint32_t kIntMask = kBase + 0x08;
constexpr std::uint32_t kIntStatus = kBase + 0x0C;
constexpr std::uint32_t kTrigger = kBase + 0x14;
constexpr std::uint32_t kPriority = kBase + 0x20;
constexpr std::uint32_t kOversample = kBase + 0x30;
constexpr std::uint32_t kSeq3 = kBase + 0x40 + 3 * 0x20;

// The exponent is the position of the highest set bit, so a factor that is no power of two rounds
// down: 3 gives 1. Zero gives 0 and must not hang or underflow the search.
TEST(ADCHardwareOversampleConfigure, WritesLog2OfTheFactor)
{
    struct Case {
        std::uint32_t factor;
        std::uint32_t exponent;
    };
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{4, 2}, Case{8, 3}, Case{16, 4}, Case{32, 5},
                          Case{64, 6}, Case{3, 1}, Case{0, 0}}) {
        fake::Port port;
        ADCHardwareOversampleConfigure(kBase, c.factor);
        EXPECT_EQ(port.log(), std::vector<fake::Access>{W(kOversample, c.exponent)}) << c.factor;
    }
}

TEST(ADCSequenceConfigure, ReplacesOnlyTheSequencersFields)
{
    fake::Port port;
    port.set(kTrigger, 0xFFFF);
    port.set(kPriority, 0x3210);
    // Each sequencer owns one nibble. Sequencer 3 has bits 12-15, so the trigger goes from 0xFFFF
    // to 0x5FFF and the priority from 0x3210 to 0x0210.
    ADCSequenceConfigure(kBase, 3, ADC_TRIGGER_TIMER, 0);
    EXPECT_EQ(port.get(kTrigger), 0x5FFFu);
    EXPECT_EQ(port.get(kPriority), 0x0210u);

    // 0x1E is cut to 0xE and 0x7 to 0x3 before they move to bits 4-7. Without the cut, the extra
    // trigger bit would spill into sequencer 2's nibble.
    ADCSequenceConfigure(kBase, 1, 0x1E, 0x7);  // only the low 4 and 2 bits count
    EXPECT_EQ(port.get(kTrigger), 0x5FEFu);
    EXPECT_EQ(port.get(kPriority), 0x0230u);
}

TEST(ADCSequenceStepConfigure, TouchStepOfSequencer3)
{
    fake::Port port;
    port.set(kSeq3 + 0x00, 0xFFFFFFF0 | 0x3);
    port.set(kSeq3 + 0x04, 0xFFFFFFF0);
    port.set(kSeq3 + 0x10, 0x03);
    port.set(kSeq3 + 0x18, 0x0000000F);
    // The low nibble 6 goes to the channel register and the next nibble 6 to the control register.
    // Bits 8-11 are zero, which clears the extended channel nibble.
    ADCSequenceStepConfigure(kBase, 3, 0, 0x66);  // channel 6, last step, interrupt

    EXPECT_EQ(port.get(kSeq3 + 0x00), 0xFFFFFFF6u);
    EXPECT_EQ(port.get(kSeq3 + 0x04), 0xFFFFFFF6u);
    EXPECT_EQ(port.get(kSeq3 + 0x18), 0x0u);
    EXPECT_EQ(port.get(kSeq3 + 0x10), 0x02u) << "comparator stays off for step 0";
    for (const fake::Access& a : port.writes()) {
        EXPECT_NE(a.address, kSeq3 + 0x14) << "comparator select written";
    }
}

// The comparator operation register keeps one bit per step at the step's
// nibble, like the other per-step fields.
TEST(ADCSequenceStepConfigure, LaterStepWithExtendedChannelAndComparator)
{
    // Step 2 has its fields at bits 8-11. A comparator is in use when bits 16-18 or bit 19 are
    // set: 0x30000 selects comparator 3, and 0x80000 selects comparator 0, which the number alone
    // could not express.
    const std::uint32_t seq0 = kBase + 0x40;
    struct Case {
        std::uint32_t config;
        std::uint32_t cmp_op_before;
        std::uint32_t cmp_select;
        std::uint32_t cmp_op;
    };
    for (const Case& c : {Case{0x30000 | 0x0A05, 0x000, 0x300, 0x100},
                          Case{0x80000 | 0x05, 0x011, 0x000, 0x111},
                          Case{0x05, 0x111, 0x000, 0x011}}) {
        fake::Port port;
        port.set(seq0 + 0x10, c.cmp_op_before);
        ADCSequenceStepConfigure(kBase, 0, 2, c.config);
        EXPECT_EQ(port.get(seq0 + 0x00), 0x500u);
        EXPECT_EQ(port.get(seq0 + 0x18), ((c.config >> 8) & 0xF) << 8);
        EXPECT_EQ(port.get(seq0 + 0x04), 0x000u);
        EXPECT_EQ(port.get(seq0 + 0x14), c.cmp_select) << std::hex << c.config;
        EXPECT_EQ(port.get(seq0 + 0x10), c.cmp_op) << std::hex << c.config;
    }
}

TEST(ADCSequenceEnable, SetsTheSequencersActiveBit)
{
    fake::Port port;
    port.set(kActive, 0x1);
    ADCSequenceEnable(kBase, 3);
    EXPECT_EQ(port.get(kActive), 0x9u);
}

TEST(ADCIntEnable, ClearsAStaleInterruptBeforeUnmasking)
{
    fake::Port port;
    port.set(kIntMask, 0x1);
    ADCIntEnable(kBase, 3);
    // The order matters: if the mask were opened first, an old pending interrupt could fire at
    // once. The mask write 0x9 also keeps sequencer 0's bit.
    const std::vector<fake::Access> expected = {W(kIntStatus, 0x8), W(kIntMask, 0x9)};
    EXPECT_EQ(port.writes(), expected);
}

}  // namespace
