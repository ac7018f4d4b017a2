// System control: clock set-up sequence, clock rate, clock gating, delay,
// flash user words.
#include "platform/sysctl.h"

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

// Checks system control on a fake register port: the clock set-up, the clock rate derived from the
// registers, clock gating, delays and the flash user words. Clock set-up is a sequence in which
// order and waiting time both matter, so a fixture records each write of RCC and RCC2 with the
// delay cycles burnt so far. The rate calculation is tested separately as a table of register
// contents and resulting frequencies. Several functions behave differently by chip class, which is
// why most tests seed the identification register first.
constexpr std::uint32_t kDid0 = 0x400FE000;
constexpr std::uint32_t kLdo = 0x400FE034;
constexpr std::uint32_t kRis = 0x400FE050;
constexpr std::uint32_t kMisc = 0x400FE058;
constexpr std::uint32_t kRcc = 0x400FE060;
constexpr std::uint32_t kPllCfg = 0x400FE064;
constexpr std::uint32_t kRcc2 = 0x400FE070;
constexpr std::uint32_t kPllFreq0 = 0x400FE160;
constexpr std::uint32_t kPllFreq1 = 0x400FE164;
constexpr std::uint32_t kUser0 = 0x400FE1E0;
constexpr std::uint32_t kUser1 = 0x400FE1E4;

// Reset values of the board's chip (class 1, revision A2).
constexpr std::uint32_t kBoardDid0 = 0x10010002;
// Bypass is already on and the system divider off in this value, and the main oscillator is
// disabled by bit 0.
constexpr std::uint32_t kRccReset = 0x078E3AD1;
constexpr std::uint32_t kRcc2Reset = 0x07802810;

// The board's PLL: 8 MHz x 50 / 2 = 200 MHz.
constexpr std::uint32_t kBoardPllCfg = 50 << 5;

// One write of RCC or RCC2 and how many delay cycles had been burnt by then.
struct ClockWrite {
    std::uint32_t address;
    std::uint32_t value;
    std::uint64_t burnt_before;
    // Lets whole vectors of writes be compared, so a test checks value, order and timing at once.
    bool operator==(const ClockWrite&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// `ClockWrite`. Without it a failure would print raw bytes.
void PrintTo(const ClockWrite& w, std::ostream* os)
{
    *os << std::hex << "0x" << w.address << " = 0x" << w.value << std::dec << " after "
        << w.burnt_before << " cycles";
}

// Starts from the board chip's reset state and records the clock register writes. A test must
// choose the PLL behaviour with `LockAtPoll` before it configures the clock, unless the bypass
// keeps the driver from polling at all.
class ClockSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port.set(kDid0, kBoardDid0);
        port.set(kRcc, kRccReset);
        port.set(kRcc2, kRcc2Reset);
        for (std::uint32_t address : {kRcc, kRcc2}) {
            // The handler stores the value itself, so that the driver's next read-modify-write
            // builds on it, and then notes the cycles burnt up to this write.
            port.on_write(address, [this](std::uint32_t a, std::uint32_t v) {
                port.set(a, v);
                clock_writes.push_back({a, v, port.burnt_cycles()});
            });
        }
    }

    // The PLL reports its lock at the nth poll of the raw status (0: never).
    void LockAtPoll(int n)
    {
        // Bit 6 is the lock flag. Once reached it stays set, and `polls` counts on, so a test can
        // tell exactly when the driver stopped polling.
        port.on_read(kRis, [this, n](std::uint32_t) -> std::uint32_t {
            ++polls;
            return (n != 0 && polls >= n) ? 0x40 : 0;
        });
    }

    fake::Port port;
    std::vector<ClockWrite> clock_writes;
    int polls = 0;
};

// The application's word: 8 MHz crystal, main oscillator, PLL, divide by 4.
TEST_F(ClockSetTest, BoardConfigurationWritesTheDocumentedSequence)
{
    LockAtPoll(3);
    // 0x380 is crystal code 14 in bits 6-10. 0x01C00000 is divider field 3, meaning divide by 4,
    // at bit 23, plus the use-divider bit 22. Bits 0 and 1 are clear, so both oscillators are to
    // run.
    SysCtlClockSet(0x01C00380);

    constexpr std::uint64_t kOscWait = 3 * 524288;  // main oscillator starting
    // The first two writes repeat the reset values because bypass is already on. From there each
    // step changes few bits: bit 0 starts the oscillator, bits 4-10 choose source and crystal,
    // bits 12 and 13 power the PLL, and only the last pair clears bypass bit 11. Clearing it
    // earlier would run the system from an unsettled PLL.
    const std::vector<ClockWrite> expected = {
        // bypass on, system divider off
        {kRcc, 0x078E3AD1, 0},
        {kRcc2, 0x07802810, 0},
        // the main oscillator is switched on
        {kRcc, 0x078E3AD0, 0},
        // crystal 8 MHz, main oscillator selected
        {kRcc, 0x078E3B80, kOscWait},
        {kRcc2, 0x07802800, kOscWait},
        // PLL powered (RCC first: RCC2 is not in use)
        {kRcc, 0x078E0B80, kOscWait + 48},
        {kRcc2, 0x07800800, kOscWait + 48},
        // divider 4 in use, bypass removed after the lock
        {kRcc, 0x01CE0380, kOscWait + 48},
        {kRcc2, 0x01800000, kOscWait + 48},
    };
    EXPECT_EQ(clock_writes, expected);
    EXPECT_EQ(polls, 3);
    // Three waits at three cycles per count: the oscillator start, then 16 counts after selecting
    // the source, and 16 more after the last write.
    EXPECT_EQ(port.burnt_cycles(), 3u * (524288 + 16 + 16));

    // The lock status was cleared once, before the PLL came up.
    std::vector<fake::Access> misc;
    // The status handler covers only reads of the raw status, so the write that clears the lock
    // flag has to be picked out of the full log.
    for (const fake::Access& a : port.writes()) {
        if (a.address == kMisc) {
            misc.push_back(a);
        }
    }
    EXPECT_EQ(misc, std::vector<fake::Access>{W(kMisc, 0x40)});

    // The result is the board's 50 MHz.
    port.set(kPllCfg, kBoardPllCfg);
    EXPECT_EQ(SysCtlClockGet(), 50000000u);
}

TEST_F(ClockSetTest, PllThatNeverLocksIsPolledExactly32768TimesThenUsed)
{
    LockAtPoll(0);
    SysCtlClockSet(0x01C00380);

    // The poll limit keeps a dead PLL from hanging the start-up. After the last poll the sequence
    // carries on as if the lock had come.
    EXPECT_EQ(polls, 32768);
    // Guards the indexing below: without two recorded writes, `size() - 2` would wrap around.
    ASSERT_GE(clock_writes.size(), 2u);
    const ClockWrite& rcc = clock_writes[clock_writes.size() - 2];
    const ClockWrite& rcc2 = clock_writes.back();
    EXPECT_EQ(rcc.address, kRcc);
    EXPECT_EQ(rcc.value & 0x800, 0u) << "bypass left on";
    EXPECT_EQ(rcc2.address, kRcc2);
    EXPECT_EQ(rcc2.value & 0x800, 0u);
}

TEST_F(ClockSetTest, BypassWordNeverWaitsForTheLockAndKeepsTheBypass)
{
    LockAtPoll(0);
    SysCtlClockSet(0x01C00380 | 0x800);

    // A lock that never comes is set up on purpose: any polling would show in the count.
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(port.get(kRcc) & 0x800, 0x800u);
    EXPECT_EQ(port.get(kRcc2) & 0x800, 0x800u);
}

TEST_F(ClockSetTest, Rcc2WordIsWrittenRcc2FirstWhenPoweringThePll)
{
    LockAtPoll(1);
    // RCC2 in use, main oscillator, PLL, 400 MHz divided by 8 (7-bit field 7).
    const std::uint32_t config = 0x80000000 | 0x40000000 | (3u << 23) | 0x00400000 | 0x380;
    SysCtlClockSet(config);

    // Writes 5 and 6 power the PLL: RCC2 before RCC.
    ASSERT_EQ(clock_writes.size(), 9u);
    // The register in control goes first. This is the reverse of the board configuration, where
    // RCC2 is not in use and RCC leads.
    EXPECT_EQ(clock_writes[5].address, kRcc2);
    EXPECT_EQ(clock_writes[6].address, kRcc);
    // The last write is RCC2 with bypass cleared. It holds the configuration word without the
    // crystal code, which belongs to RCC.
    EXPECT_EQ(clock_writes[8].value, 0x80000000u | 0x40000000 | (3u << 23) | 0x00400000);
    EXPECT_EQ(clock_writes[7].value & 0x00400000, 0x00400000u);

    port.set(kPllCfg, kBoardPllCfg);
    EXPECT_EQ(SysCtlClockGet(), 50000000u);
}

TEST_F(ClockSetTest, ExtendedSourceBitLandsInRcc2Bit6)
{
    LockAtPoll(1);
    // 0x20 is source 2 in bits 4-5, and the extra bit 0x08 moves up to 0x40, which adds 4. The sum
    // is source 6, whose rate is 4,194,304 Hz.
    SysCtlClockSet(0x80000000 | 0x08 | 0x20 | 0x800);  // source 6 via RCC2
    EXPECT_EQ((port.get(kRcc2) >> 4) & 7, 6u);
    EXPECT_EQ(SysCtlClockGet(), 4194304u);
}

TEST(ClockSet, Class0ChipWithRcc2WordWritesNothing)
{
    // All three count as class 0. The second has a non-zero class field, but its top nibble is
    // zero, which marks the older layout of the identification register.
    for (std::uint32_t did0 : {0x00000000u, 0x000A0102u, 0x10000005u}) {
        fake::Port port;
        port.set(kDid0, did0);
        port.set(kRcc, kRccReset);
        SysCtlClockSet(0x80000000 | 0x01C00380);
        EXPECT_TRUE(port.writes().empty()) << std::hex << did0;
        // No cycles burnt shows that the call gives up before the first wait, not just before the
        // first write.
        EXPECT_EQ(port.burnt_cycles(), 0u);
    }
}

TEST(ClockSet, Class0ChipWithRccWordIsConfigured)
{
    fake::Port port;
    port.set(kDid0, 0);
    port.set(kRcc, kRccReset);
    // The lock flag is set from the start, so the driver's first poll succeeds.
    port.set(kRis, 0x40);
    SysCtlClockSet(0x01C00380);
    // The same RCC value as on the board's chip: class 0 refuses only words that ask for RCC2.
    EXPECT_EQ(port.get(kRcc), 0x01CE0380u);
}

// The wait for a newly enabled oscillator is counted in cycles of the clock
// that runs at the time: short when that is a slow oscillator.
struct OscWaitCase {
    const char* name;
    std::uint32_t rcc;
    std::uint32_t rcc2;
    std::uint32_t config;
    std::uint64_t wait_counts;  // 0: no oscillator had to be enabled
};

void PrintTo(const OscWaitCase& c, std::ostream* os) { *os << c.name; }

// Each case gives the registers as they stand before the call and the word to configure; only the
// burnt cycles are checked.
class OscillatorWait : public ::testing::TestWithParam<OscWaitCase> {};

TEST_P(OscillatorWait, BurnsTheDocumentedDelay)
{
    const OscWaitCase& c = GetParam();
    fake::Port port;
    port.set(kDid0, kBoardDid0);
    port.set(kRcc, c.rcc);
    port.set(kRcc2, c.rcc2);
    port.set(kRis, 0x40);
    SysCtlClockSet(c.config);
    // The two waits of 16 counts occur in every case. Only the oscillator part varies, so a case
    // without a new oscillator burns 96 cycles.
    EXPECT_EQ(port.burnt_cycles(), 3 * (c.wait_counts + 16 + 16));
}

// In RCC, bit 0 turns the main oscillator off, bit 1 the internal one, and bits 4-5 give the
// running source. A wait is due only if the new word clears an off bit that was set. Its length
// follows the source in control: in "Rcc2FromInternal" RCC names the 30 kHz oscillator, but bit 31
// puts RCC2 in charge, so the long count applies. "StaysOffWhenAskedOff" has bit 0 set in both
// words, so nothing starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, OscillatorWait,
    ::testing::Values(
        OscWaitCase{"MainOffFromInternal", 0x00000811, 0x00000000, 0x01C00380, 524288},
        OscWaitCase{"InternalOffFromMain", 0x00000802, 0x00000000, 0x01C00380, 524288},
        OscWaitCase{"MainOffFrom30kHz", 0x00000831, 0x00000000, 0x01C00380, 4096},
        OscWaitCase{"Rcc2From30kHz", 0x00000801, 0x80000830, 0x01C00380, 4096},
        OscWaitCase{"Rcc2From32kHz", 0x00000801, 0x80000870, 0x01C00380, 4096},
        OscWaitCase{"Rcc2FromInternal", 0x00000831, 0x80000810, 0x01C00380, 524288},
        OscWaitCase{"BothOnAlready", 0x00000830, 0x00000000, 0x01C00380, 0},
        OscWaitCase{"StaysOffWhenAskedOff", 0x00000811, 0x00000000, 0x01C00391, 0}),
    [](const auto& info) { return info.param.name; });

// SysCtlClockGet over the register combinations of every device class.
struct ClockGetCase {
    const char* name;
    std::uint32_t did0;
    std::uint32_t rcc;
    std::uint32_t rcc2;
    std::uint32_t pllcfg;
    std::uint32_t pllfreq0;
    std::uint32_t pllfreq1;
    // Expected rate; 0 for a source or crystal code with no known frequency.
    std::uint32_t hz;
};

void PrintTo(const ClockGetCase& c, std::ostream* os) { *os << c.name; }

// Covers `SysCtlClockGet` on its own, with register contents that need not come from
// `SysCtlClockSet`.
class ClockGet : public ::testing::TestWithParam<ClockGetCase> {};

TEST_P(ClockGet, ComputesTheRate)
{
    const ClockGetCase& c = GetParam();
    fake::Port port;
    port.set(kDid0, c.did0);
    port.set(kRcc, c.rcc);
    port.set(kRcc2, c.rcc2);
    port.set(kPllCfg, c.pllcfg);
    port.set(kPllFreq0, c.pllfreq0);
    port.set(kPllFreq1, c.pllfreq1);
    EXPECT_EQ(SysCtlClockGet(), c.hz);
    // Asking for the rate must not change the clock.
    EXPECT_TRUE(port.writes().empty());
}

// Crystal codes sit in bits 6-10 of RCC. They give the crystal frequency even when RCC2 chooses
// the source.
constexpr std::uint32_t kXtal8 = 14 << 6;
constexpr std::uint32_t kXtal6 = 11 << 6;
constexpr std::uint32_t kXtal16 = 21 << 6;
constexpr std::uint32_t kXtal25 = 26 << 6;
// Bypass has the same bit position in RCC and RCC2; only the one in the register in control
// counts.
constexpr std::uint32_t kBypass = 0x800;
constexpr std::uint32_t kUseSys = 0x00400000;
constexpr std::uint32_t kRcc2On = 0x80000000;
constexpr std::uint32_t kDiv400 = 0x40000000;

// Some results worked through. "Class0Pll": 6 MHz x (98 + 2) / (1 + 2) = 200 MHz, divided by 4.
// "Class5Pll": 25 MHz x 96 / 5 / 2 = 240 MHz, divided by 4. "Class5PllQ": the multiplier is 80 +
// 512/1024 = 80.5, so 2012.5 MHz / (2 x 2) / 2 = 251.5625 MHz, divided by 2.
// "Rcc2Divide400By10OddField": field 9 divides the undivided 400 MHz by 10.
// "Rcc2Divide400Bypassed": with no PLL there is nothing to double, so 16 MHz is simply halved.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockGet,
    ::testing::Values(
        // main oscillator, through the PLL or not
        ClockGetCase{"BoardPll", kBoardDid0, 0x01CE0380, 0x01800000, kBoardPllCfg, 0, 0, 50000000},
        ClockGetCase{"Crystal8Bypass", kBoardDid0, kXtal8 | kBypass, 0, 0, 0, 0, 8000000},
        ClockGetCase{"Crystal8BypassDiv2", kBoardDid0, kXtal8 | kBypass | kUseSys | (1u << 23), 0, 0,
                     0, 0, 4000000},
        ClockGetCase{"DividerFieldIgnoredWhenNotInUse", kBoardDid0, kXtal8 | kBypass | (5u << 23), 0,
                     0, 0, 0, 8000000},
        ClockGetCase{"PllImpliesDivider", kBoardDid0, kXtal8 | (1u << 23), 0, kBoardPllCfg, 0, 0,
                     100000000},
        ClockGetCase{"PllOutHalved", kBoardDid0, 0x01CE0380, 0, kBoardPllCfg | 0x4000, 0, 0, 25000000},
        ClockGetCase{"PllOutQuartered", kBoardDid0, 0x01CE0380, 0, kBoardPllCfg | 0x8000, 0, 0,
                     12500000},
        ClockGetCase{"CrystalCodeBeyondTable", kBoardDid0, (27u << 6) | kBypass, 0, 0, 0, 0, 0},
        ClockGetCase{"LastCrystal", kBoardDid0, kXtal25 | kBypass, 0, 0, 0, 0, 25000000},
        // internal oscillator by class and revision
        ClockGetCase{"InternalClass0", 0x00010000, 0x10 | kBypass, 0, 0, 0, 0, 15000000},
        ClockGetCase{"InternalClass1A2", 0x10010002, 0x10 | kBypass, 0, 0, 0, 0, 12000000},
        ClockGetCase{"InternalClass1B0", 0x10010100, 0x10 | kBypass, 0, 0, 0, 0, 16000000},
        ClockGetCase{"InternalClass3A0", 0x10030000, 0x10 | kBypass, 0, 0, 0, 0, 12000000},
        ClockGetCase{"InternalClass3A2", 0x10030002, 0x10 | kBypass, 0, 0, 0, 0, 16000000},
        ClockGetCase{"InternalClass5", 0x10050000, 0x10 | kBypass, 0, 0, 0, 0, 16000000},
        ClockGetCase{"InternalDiv4Class0", 0x10000000, 0x20 | kBypass, 0, 0, 0, 0, 3750000},
        ClockGetCase{"InternalDiv4Class1A2", 0x10010002, 0x20 | kBypass, 0, 0, 0, 0, 3000000},
        ClockGetCase{"InternalDiv4Class1B1", 0x10010101, 0x20 | kBypass, 0, 0, 0, 0, 4000000},
        ClockGetCase{"Osc30kHz", kBoardDid0, 0x30 | kBypass, 0, 0, 0, 0, 30000},
        // RCC2 sources, including the two with no frequency
        ClockGetCase{"Rcc2Main", kBoardDid0, kXtal16, kRcc2On | kBypass, 0, 0, 0, 16000000},
        ClockGetCase{"Rcc2Internal", kBoardDid0, kXtal16, kRcc2On | kBypass | 0x10, 0, 0, 0, 12000000},
        ClockGetCase{"Rcc2Osc30kHz", kBoardDid0, 0, kRcc2On | kBypass | 0x30, 0, 0, 0, 30000},
        ClockGetCase{"Rcc2Source4", kBoardDid0, 0, kRcc2On | kBypass | 0x40, 0, 0, 0, 0},
        ClockGetCase{"Rcc2Source5", kBoardDid0, 0, kRcc2On | kBypass | 0x50, 0, 0, 0, 0},
        ClockGetCase{"Rcc2Source6", kBoardDid0, 0, kRcc2On | kBypass | 0x60, 0, 0, 0, 4194304},
        ClockGetCase{"Rcc2Source7", kBoardDid0, 0, kRcc2On | kBypass | 0x70, 0, 0, 0, 32768},
        ClockGetCase{"RccSourceIgnoredUnderRcc2", kBoardDid0, kXtal8 | 0x30, kRcc2On | kBypass, 0, 0, 0,
                     8000000},
        // RCC2 dividers
        ClockGetCase{"Rcc2PllDiv5", kBoardDid0, kXtal16 | kBypass, kRcc2On | (4u << 23), 25 << 5, 0, 0,
                     40000000},
        ClockGetCase{"Rcc2PllBypassedInRccOnly", kBoardDid0, kXtal8 | kBypass, kRcc2On | (3u << 23),
                     kBoardPllCfg, 0, 0, 50000000},
        ClockGetCase{"Rcc2Divide400By8", kBoardDid0, kXtal8, kRcc2On | kDiv400 | (7u << 22),
                     kBoardPllCfg, 0, 0, 50000000},
        ClockGetCase{"Rcc2Divide400By10OddField", kBoardDid0, kXtal8, kRcc2On | kDiv400 | (9u << 22),
                     kBoardPllCfg, 0, 0, 40000000},
        ClockGetCase{"Rcc2Divide400Bypassed", kBoardDid0, kXtal16 | kUseSys,
                     kRcc2On | kDiv400 | kBypass | (1u << 22), 0, 0, 0, 8000000},
        // class 0 and class 5 PLLs
        ClockGetCase{"Class0Pll", 0x00000000, kXtal6 | kUseSys | (3u << 23), 0, (98 << 5) | 1, 0, 0,
                     50000000},
        ClockGetCase{"Class5Pll", 0x10050000, kXtal25, kRcc2On | (3u << 23), 0, 96, 0x04, 60000000},
        ClockGetCase{"Class5PllFraction", 0x10050000, kXtal25, kRcc2On, 0, 16 | (1000u << 10), 0,
                     212207031},
        ClockGetCase{"Class5PllQ", 0x10050000, kXtal25, kRcc2On | (1u << 23), 0, 80 | (512u << 10),
                     (1u << 8) | 1, 125781250}),
    [](const auto& info) { return info.param.name; });

TEST(PeripheralEnable, SetsTheGatingBitsOfEachIdentifier)
{
    struct Case {
        std::uint32_t id;
        std::uint32_t reg;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {SYSCTL_PERIPH_ADC, 0x400FE100, 1u << 16},
        {SYSCTL_PERIPH_UART1, 0x400FE104, 1u << 1},
        {SYSCTL_PERIPH_SSI1, 0x400FE104, 1u << 5},
        {SYSCTL_PERIPH_TIMER0, 0x400FE104, 1u << 16},
        {SYSCTL_PERIPH_TIMER2, 0x400FE104, 1u << 18},
        {SYSCTL_PERIPH_GPIOA, 0x400FE108, 1u << 0},
        {SYSCTL_PERIPH_GPIOB, 0x400FE108, 1u << 1},
        {SYSCTL_PERIPH_GPIOC, 0x400FE108, 1u << 2},
        {SYSCTL_PERIPH_GPIOD, 0x400FE108, 1u << 3},
        {SYSCTL_PERIPH_GPIOE, 0x400FE108, 1u << 4},
        {SYSCTL_PERIPH_GPIOF, 0x400FE108, 1u << 5},
        {SYSCTL_PERIPH_GPIOG, 0x400FE108, 1u << 6},
        {SYSCTL_PERIPH_ETH, 0x400FE108, (1u << 28) | (1u << 30)},
    };
    // The single expected write shows that a peripheral with two gating bits, such as Ethernet,
    // gets both in one store, and that the bit already set is kept.
    for (const Case& c : cases) {
        fake::Port port;
        port.set(c.reg, 0x00000100);  // another peripheral already on
        SysCtlPeripheralEnable(c.id);
        EXPECT_EQ(port.writes(), std::vector<fake::Access>{W(c.reg, 0x100 | c.bits)})
            << std::hex << c.id;
    }
}

TEST(PeripheralEnable, UnsupportedIdentifierFormsTouchNothing)
{
    for (std::uint32_t id : {0xF0000A05u, 0x30000001u, 0xE0000001u}) {
        fake::Port port;
        SysCtlPeripheralEnable(id);
        // An empty log is stricter than no writes: an unsupported identifier must not even cause a
        // read at a wrong address.
        EXPECT_TRUE(port.log().empty()) << std::hex << id;
    }
}

TEST(SysCtl, LdoSetWritesTheVoltageCode)
{
    fake::Port port;
    SysCtlLDOSet(0x1B);
    EXPECT_EQ(port.writes(), std::vector<fake::Access>{W(kLdo, 0x1B)});
}

TEST(SysCtl, GatingRegisterTableHasTheThreeAddresses)
{
    // The position in this table decides which gating register is written, so the order matters as
    // much as the addresses.
    EXPECT_EQ(g_pulRCGCRegs[0], 0x400FE100u);
    EXPECT_EQ(g_pulRCGCRegs[1], 0x400FE104u);
    EXPECT_EQ(g_pulRCGCRegs[2], 0x400FE108u);
}

TEST(SysCtlDelay, CostsThreeCyclesPerCount)
{
    for (std::uint32_t count : {1u, 2u, 16u, 4096u, 0xFFFFFFFFu}) {
        fake::Port port;
        SysCtlDelay(count);
        // The largest count costs 12,884,901,885 cycles, which needs a 64-bit product; in 32 bits
        // it would wrap.
        EXPECT_EQ(port.burnt_cycles(), 3ull * count) << count;
    }
}

TEST(SysCtlDelay, ZeroCountIsNoDelay)
{
    fake::Port port;
    // Zero needs its own check because a loop that counts down before testing would wrap around
    // and run 2^32 times.
    SysCtlDelay(0);
    EXPECT_EQ(port.burnt_cycles(), 0u);
}

TEST(SysCtlDelay, SixthOfTheClockIsHalfASecond)
{
    fake::Port port;
    port.set(kDid0, kBoardDid0);
    port.set(kRcc, 0x01CE0380);
    port.set(kPllCfg, kBoardPllCfg);
    // 50,000,000 / 6 is cut to 8,333,333, and three cycles per count make 24,999,999.
    SysCtlDelay(SysCtlClockGet() / 6);
    // 50 MHz: half a second, short by the truncation of 50e6 / 6.
    EXPECT_EQ(port.burnt_cycles(), 24999999u);
}

TEST(FlashUserGet, Class0LeavesOutputsAndReturnsMinusOne)
{
    fake::Port port;
    port.set(kDid0, 0x00000000);
    port.set(kUser0, 0x11);
    port.set(kUser1, 0x22);
    // Marker values that differ from the register contents, so a stray store to either output is
    // noticed.
    std::uint32_t user0 = 0xDEAD0001;
    std::uint32_t user1 = 0xDEAD0002;
    EXPECT_EQ(FlashUserGet(&user0, &user1), -1);
    EXPECT_EQ(user0, 0xDEAD0001u);
    EXPECT_EQ(user1, 0xDEAD0002u);
    // The class check has to come before the registers are touched; the error result alone would
    // not show that.
    EXPECT_EQ(ReadsOf(port, kUser0) + ReadsOf(port, kUser1), 0);
}

TEST(FlashUserGet, OtherClassesStoreBothWordsAsTheyAre)
{
    // Classes 1, 3 and 5.
    for (std::uint32_t did0 : {0x10010002u, 0x10030000u, 0x10050101u}) {
        fake::Port port;
        port.set(kDid0, did0);
        port.set(kUser0, 0x00B61A00);
        port.set(kUser1, 0xFFFFFFFF);  // never programmed
        std::uint32_t user0 = 0;
        std::uint32_t user1 = 0;
        EXPECT_EQ(FlashUserGet(&user0, &user1), 0);
        EXPECT_EQ(user0, 0x00B61A00u);
        // Unprogrammed words come back as all ones together with the success result 0, so a caller
        // has to recognise them itself.
        EXPECT_EQ(user1, 0xFFFFFFFFu);
        EXPECT_TRUE(port.writes().empty());
    }
}

}  // namespace
