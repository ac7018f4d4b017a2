// The sound driver on a fake register port: the tunes step by step, the
// step timer, and a SoundPlay that the step interrupt breaks into.
#include "drivers/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/hw_memmap.h"
#include "platform/hw_sysctl.h"
#include "tests/fakes/fake_port.h"

namespace {

constexpr std::uint32_t kClockHz = 50'000'000;
// Main oscillator, 8 MHz crystal, PLL on, divide by 4: 50 MHz on a class 1
// chip whose PLL multiplies the crystal by 50 (F = 50, R = 0) to 400 MHz.
constexpr std::uint32_t kRcc50MHz = 0x01C00380;
constexpr std::uint32_t kDid0Class1 = 0x10010002;
constexpr std::uint32_t kPllCfg400MHz = 50u << 5;

constexpr std::uint32_t kTimerCtl = TIMER2_BASE + 0x0C;
constexpr std::uint32_t kTimerImr = TIMER2_BASE + 0x18;
constexpr std::uint32_t kTimerIcr = TIMER2_BASE + 0x24;
constexpr std::uint32_t kLoadA = TIMER2_BASE + 0x28;
constexpr std::uint32_t kLoadB = TIMER2_BASE + 0x2C;
constexpr std::uint32_t kMatchA = TIMER2_BASE + 0x30;
constexpr std::uint32_t kPrescaleB = TIMER2_BASE + 0x3C;
constexpr std::uint32_t kPortCAfsel = GPIO_PORTC_BASE + 0x420;
constexpr std::uint32_t kPortCDir = GPIO_PORTC_BASE + 0x400;
constexpr std::uint32_t kPc7Data = GPIO_PORTC_BASE + (0x80 << 2);
constexpr std::uint32_t kNvicSetEnable0 = 0xE000E100;
constexpr std::uint32_t kTimer2BIrqBit = 1u << 24;  // exception 40

// The tunes of the keypad, as the application plays them.
const std::uint16_t kKeypadOn[] = {0, 1047, 20, 1319, 40, 1568, 60, 2093, 80, 40000};
const std::uint16_t kKeyClick[] = {0, 784, 25, 40000};
const std::uint16_t kAccessGranted[] = {0,  1568, 20, 40000, 25, 1568, 45, 40000,
                                        50, 1568, 70, 40000, 75, 1568, 95, 40000};
const std::uint16_t kAccessDenied[] = {0, 2093, 20, 1568, 40, 1319, 60, 1047, 80, 40000};

class SoundTest : public ::testing::Test {
protected:
    SoundTest()
    {
        port.set(SYSCTL_BASE + SYSCTL_OFF_DEVID0, kDid0Class1);
        port.set(SYSCTL_BASE + SYSCTL_OFF_PLLCFG, kPllCfg400MHz);
        port.set(SYSCTL_BASE + SYSCTL_OFF_RCC, kRcc50MHz);
        SoundInit();
        EXPECT_EQ(g_ulSystemClock, kClockHz);
    }

    // What the speaker plays as the registers stand: the tone's frequency
    // (rounded to the Hz), or 0 when half A is off or the pin is not the
    // timer's.
    long heard() const
    {
        const bool running = port.get(kTimerCtl) & 0x1;
        const bool timer_pin = port.get(kPortCAfsel) & 0x80;
        if (!running || !timer_pin) {
            return 0;
        }
        return std::lround(double(kClockHz) / (port.get(kLoadA) + 1));
    }

    // Runs `steps` step interrupts; returns what sounds after each, as
    // (step number, tone) at every change, starting with what sounds
    // before the first step (step 0).
    std::vector<std::pair<int, long>> step(int steps)
    {
        std::vector<std::pair<int, long>> changes{{0, heard()}};
        for (int n = 1; n <= steps; ++n) {
            SoundIntHandler();
            if (heard() != changes.back().second) {
                changes.push_back({n, heard()});
            }
        }
        return changes;
    }

    fake::Port port;
};

struct TuneCase {
    const char* name;
    const std::uint16_t* tune;
    std::uint32_t length;
    // Step at which each tone starts; 0 Hz is silence. Step n is the n-th
    // interrupt after SoundPlay, which handles count n - 1.
    std::vector<std::pair<int, long>> expected;
};

class SoundTune : public SoundTest, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(SoundTune, StepsThroughEveryPairAndMutesAtTheLastTime)
{
    const TuneCase& c = GetParam();
    SoundPlay(c.tune, c.length);
    EXPECT_EQ(step(120), c.expected);
    EXPECT_EQ(g_pusMusic, nullptr);
    // Muted means the pin is a plain output again, held low.
    EXPECT_EQ(port.get(kPortCAfsel) & 0x80, 0u);
    EXPECT_EQ(port.get(kPortCDir) & 0x80, 0x80u);
    EXPECT_EQ(port.get(kPc7Data), 0u);
}

// Each tone lasts 20 steps of 5 ms (100 ms) unless the tune says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Tunes, SoundTune,
    ::testing::Values(
        TuneCase{"KeypadOn", kKeypadOn, 10, {{0, 40000}, {1, 1047}, {21, 1319}, {41, 1568}, {61, 2093}, {81, 0}}},
        TuneCase{"KeyClick", kKeyClick, 4, {{0, 40000}, {1, 784}, {26, 0}}},
        TuneCase{"AccessGranted",
                 kAccessGranted,
                 16,
                 {{0, 40000},
                  {1, 1568},
                  {21, 40000},
                  {26, 1568},
                  {46, 40000},
                  {51, 1568},
                  {71, 40000},
                  {76, 1568},
                  {96, 0}}},
        TuneCase{"AccessDenied", kAccessDenied, 10, {{0, 40000}, {1, 2093}, {21, 1568}, {41, 1319}, {61, 1047}, {81, 0}}}),
    [](const ::testing::TestParamInfo<TuneCase>& info) { return std::string(info.param.name); });

TEST_F(SoundTest, ReloadAndPulseWidthFollowTheClock)
{
    SoundPlay(kKeyClick, 4);
    // 40 kHz rest until the first step: 50 MHz / 40000 - 1.
    EXPECT_EQ(port.get(kLoadA), 1249u);
    // 26 clocks per percent of volume, at 100 %.
    EXPECT_EQ(port.get(kMatchA), 2600u);
    SoundIntHandler();
    // 50,000,000 / 784 = 63775 (remainder 400).
    EXPECT_EQ(port.get(kLoadA), 63774u);
}

TEST_F(SoundTest, FirstTuneStartsTheStepTimerOnceFor5msSteps)
{
    SoundPlay(kKeyClick, 4);
    EXPECT_EQ(port.get(kPrescaleB), 3u);
    // Four clocks per count, 62500 counts: 250,000 clocks, 5 ms at 50 MHz.
    EXPECT_EQ(port.get(kLoadB), 62499u);
    EXPECT_TRUE(port.get(kTimerCtl) & 0x100);
    EXPECT_TRUE(port.get(kTimerImr) & 0x100);
    EXPECT_TRUE(port.get(kNvicSetEnable0) & kTimer2BIrqBit);

    port.clear_log();
    SoundPlay(kKeypadOn, 10);
    for (const fake::Access& a : port.writes()) {
        EXPECT_NE(a.address, kLoadB);
        EXPECT_NE(a.address, kPrescaleB);
    }
}

TEST_F(SoundTest, BetweenTunesTheStepOnlyAcknowledges)
{
    SoundPlay(kKeyClick, 4);
    step(30);
    const std::uint16_t count = g_usMusicCount;
    port.clear_log();
    SoundIntHandler();
    SoundIntHandler();
    ASSERT_EQ(port.log().size(), 2u);
    for (const fake::Access& a : port.log()) {
        EXPECT_EQ(a, (fake::Access{true, kTimerIcr, 0x100, 4}));
    }
    EXPECT_EQ(g_usMusicCount, count);
}

TEST_F(SoundTest, NewTuneReplacesTheOldNoteAtOnceAndStartsFromItsFirstPair)
{
    SoundPlay(kAccessGranted, 16);
    step(10);
    ASSERT_EQ(heard(), 1568);
    SoundPlay(kKeyClick, 4);
    EXPECT_EQ(heard(), 40000);
    EXPECT_EQ(step(40), (std::vector<std::pair<int, long>>{{0, 40000}, {1, 784}, {26, 0}}));
}

TEST_F(SoundTest, VolumeZeroRunsTheTuneWithZeroWidthPulses)
{
    SoundVolumeSet(0);
    SoundPlay(kKeyClick, 4);
    EXPECT_EQ(port.get(kMatchA), 0u);
    EXPECT_EQ(step(30), (std::vector<std::pair<int, long>>{{0, 40000}, {1, 784}, {26, 0}}));
}

TEST_F(SoundTest, VolumeAboveFullCountsAsFull)
{
    SoundVolumeSet(300);
    EXPECT_EQ(g_ucVolume, 100);
    EXPECT_EQ(port.get(kMatchA), 2600u);
}

// The state that an interrupt could find at any point inside SoundPlay:
// either no tune at all, or the new one complete from its start.
TEST_F(SoundTest, AnInterruptInsideSoundPlayFindsNoTuneOrTheWholeNewOne)
{
    SoundPlay(kAccessGranted, 16);
    step(10);

    port.clear_log();
    SoundPlay(kKeyClick, 4);
    const std::size_t accesses = port.log().size();
    ASSERT_GT(accesses, 5u);

    for (std::size_t n = 1; n <= accesses; ++n) {
        SCOPED_TRACE("interrupt after access " + std::to_string(n));
        SoundPlay(kAccessGranted, 16);
        step(10);
        bool seen = false;
        const std::uint16_t* tune = kAccessGranted;
        std::uint16_t length = 0, count = 0;
        port.at_access(n, [&] {
            seen = true;
            tune = g_pusMusic;
            length = g_usMusicLength;
            count = g_usMusicCount;
        });
        SoundPlay(kKeyClick, 4);
        ASSERT_TRUE(seen);
        if (tune) {
            EXPECT_EQ(tune, kKeyClick);
            EXPECT_EQ(length, 4);
            EXPECT_EQ(count, 0);
        }
    }
}

// The step handler itself breaking in at every access of SoundPlay: the
// new tune plays whole (its first note is never lost to the rest that
// SoundPlay sets up), nothing of the old one sounds again, and it ends.
TEST_F(SoundTest, StepInterruptAtAnyAccessOfSoundPlayPlaysTheNewTuneWhole)
{
    // Measured once the step timer runs, as for every tune but the first.
    SoundPlay(kAccessGranted, 16);
    port.clear_log();
    SoundPlay(kKeyClick, 4);
    const std::size_t accesses = port.log().size();

    for (std::size_t n = 1; n <= accesses; ++n) {
        SCOPED_TRACE("step interrupt after access " + std::to_string(n));
        SoundPlay(kAccessGranted, 16);
        step(10);
        ASSERT_EQ(heard(), 1568);

        std::vector<long> after_each_step;
        port.at_access(n, [&] {
            SoundIntHandler();
            after_each_step.push_back(heard());
        });
        SoundPlay(kKeyClick, 4);
        ASSERT_EQ(after_each_step.size(), 1u);
        const long at_return = heard();
        EXPECT_TRUE(at_return == 40000 || at_return == 784) << at_return;
        for (int i = 0; i < 40; ++i) {
            SoundIntHandler();
            after_each_step.push_back(heard());
        }
        // The interrupted call's step counts only if it found the new
        // tune; either way the click sounds for 25 steps, then silence.
        int clicks = 0;
        for (long hz : after_each_step) {
            EXPECT_NE(hz, 1568);
            clicks += hz == 784;
        }
        EXPECT_EQ(clicks, 25);
        EXPECT_EQ(after_each_step.back(), 0);
        EXPECT_EQ(g_pusMusic, nullptr);
    }
}

// The tick plays the denied tune from its interrupt, which may break into
// a click the main loop is starting: whenever it comes, the tune that
// plays is one of the two with its own length, never one with the other's.
TEST_F(SoundTest, ATicksSoundPlayInsideOneFromTheLoopKeepsEachTuneWithItsLength)
{
    SoundPlay(kAccessGranted, 16);
    port.clear_log();
    SoundPlay(kKeyClick, 4);
    const std::size_t accesses = port.log().size();

    for (std::size_t n = 1; n <= accesses + 2; ++n) {
        SCOPED_TRACE("tick after access " + std::to_string(n));
        SoundPlay(kAccessGranted, 16);
        bool ran = false;
        port.at_access(n, [&] {
            ran = true;
            SoundPlay(kAccessDenied, 10);
        });
        SoundPlay(kKeyClick, 4);
        ASSERT_TRUE(ran);
        const bool click = g_pusMusic == kKeyClick && g_usMusicLength == 4;
        const bool denied = g_pusMusic == kAccessDenied && g_usMusicLength == 10;
        EXPECT_TRUE(click || denied) << "length " << g_usMusicLength;
    }
}

// The ADC interrupt moves the touch plates on port C (PC4, PC5) with its
// own writes of the direction register; SoundPlay hands PC7 to the timer
// through the same register. A plate move at any access of SoundPlay
// survives it.
TEST_F(SoundTest, APlateMoveDuringSoundPlayIsNeverUndone)
{
    SoundPlay(kAccessGranted, 16);
    port.clear_log();
    SoundPlay(kKeyClick, 4);
    const std::size_t accesses = port.log().size();

    for (std::size_t n = 1; n <= accesses + 2; ++n) {
        SCOPED_TRACE("plate move after access " + std::to_string(n));
        SoundMute();
        port.set(kPortCDir, port.get(kPortCDir) & ~0x30u);
        bool ran = false;
        port.at_access(n, [&] {
            ran = true;
            port.set(kPortCDir, port.get(kPortCDir) | 0x30u);
        });
        SoundPlay(kKeyClick, 4);
        ASSERT_TRUE(ran);
        EXPECT_EQ(port.get(kPortCDir) & 0x30u, 0x30u) << "the plates' move was lost";
        EXPECT_EQ(port.get(kPortCDir) & 0x80u, 0u) << "PC7 is the timer's";
        EXPECT_EQ(port.get(kPortCAfsel) & 0x80u, 0x80u);
    }
}

TEST_F(SoundTest, ZeroHzEntryIsARestNotADivisionByZero)
{
    const std::uint16_t tune[] = {0, 0, 2, 784, 4, 40000};
    SoundPlay(tune, 6);
    EXPECT_EQ(step(10), (std::vector<std::pair<int, long>>{{0, 40000}, {3, 784}, {5, 0}}));
}

}  // namespace
