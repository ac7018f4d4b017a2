// The touch screen driver on the fake register port: its set-up, the plate
// drive cycle of its interrupt handler, and the debouncer, fed raw readings
// through the ADC result FIFO one (x, y) sample at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "drivers/formike240x320x16_ili9320.h"
#include "drivers/touchscreen.h"
#include "platform/hw_adc.h"
#include "platform/hw_gpio.h"
#include "platform/hw_memmap.h"
#include "platform/hw_sysctl.h"
#include "platform/hw_timer.h"
#include "tests/fakes/fake_port.h"

//
// The display driver's identification read, as the panel's LCD answers it.
//
static uint16_t g_usLcdId = 0x9320;
uint16_t Formike240x320x16_ILI9320ControllerIdGet(void) { return g_usLcdId; }

namespace {

constexpr std::uint32_t kDown = 2;
constexpr std::uint32_t kMove = 3;
constexpr std::uint32_t kUp = 4;

constexpr std::uint32_t kFifo = ADC_BASE + 0x40 + 3 * 0x20 + 0x08;
constexpr std::uint32_t kMux3 = ADC_BASE + 0x40 + 3 * 0x20;
constexpr std::uint32_t kCtl3 = kMux3 + 0x04;
constexpr std::uint32_t kIsc = ADC_BASE + 0x0C;
constexpr std::uint32_t kDirC = GPIO_PORTC_BASE + 0x400;
constexpr std::uint32_t kDirD = GPIO_PORTD_BASE + 0x400;
constexpr std::uint32_t kNvicEnable0 = 0xE000E100;
constexpr std::uint32_t kCrystalClock = 0x00000B80;  // the 8 MHz crystal, PLL bypassed

struct Event {
    std::uint32_t message;
    std::int32_t x;
    std::int32_t y;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os)
{
    const char* names[] = {"?", "?", "down", "move", "up"};
    *os << (e.message < 5 ? names[e.message] : "?") << "(" << e.x << ", " << e.y << ")";
}

std::vector<Event> g_events;

int32_t Record(uint32_t ulMessage, int32_t lX, int32_t lY)
{
    g_events.push_back({ulMessage, lX, lY});
    return 1;
}

// The calibration, written out independently of the driver.
Event At(std::uint32_t message, int rx, int ry)
{
    return {message, (70560 * rx + 576 * ry - 21365496) / 131559, (-384 * rx - 68736 * ry + 59467104) / 131559};
}

// A fake port whose GPIO ports C and D keep their pin latches the way the
// masked data register does, and whose ADC FIFO hands out queued results.
class TouchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        port.set(SYSCTL_BASE + SYSCTL_OFF_RCC, kCrystalClock);
        for (std::uint32_t mask = 0; mask < 256; ++mask) {
            port.on_write(GPIO_PORTC_BASE + mask * 4, [this, mask](std::uint32_t, std::uint32_t v) {
                pins_c = static_cast<std::uint8_t>((pins_c & ~mask) | (v & mask));
            });
            port.on_write(GPIO_PORTD_BASE + mask * 4, [this, mask](std::uint32_t, std::uint32_t v) {
                pins_d = static_cast<std::uint8_t>((pins_d & ~mask) | (v & mask));
            });
        }
        port.on_read(kFifo, [this](std::uint32_t) {
            EXPECT_FALSE(fifo.empty()) << "the handler read a result that was never converted";
            if (fifo.empty()) {
                return 0u;
            }
            std::uint32_t value = fifo.front();
            fifo.pop_front();
            return value;
        });
    }

    void Start(tTouchScreenCallback callback = Record)
    {
        TouchScreenInit();
        TouchScreenCallbackSet(callback);
        TouchScreenIntHandler();  // the first conversion: sets up the cycle, reads nothing
    }

    // One complete sample: the four conversions of a cycle, the second and
    // fourth carrying the readings.
    void Sample(int rx, int ry)
    {
        fifo.insert(fifo.end(), {0u, static_cast<std::uint32_t>(rx), 0u, static_cast<std::uint32_t>(ry)});
        for (int i = 0; i < 4; ++i) {
            TouchScreenIntHandler();
        }
        EXPECT_TRUE(fifo.empty());
    }

    fake::Port port;
    std::deque<std::uint32_t> fifo;
    std::uint8_t pins_c = 0;
    std::uint8_t pins_d = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

TEST_F(TouchFixture, InitSetsUpAdcPinsAndAOneMillisecondTimer)
{
    pins_c = 0x30;
    pins_d = 0x03;
    TouchScreenInit();

    // Clocks: ADC, ports C and D, timer 0.
    EXPECT_EQ(port.get(SYSCTL_BASE + SYSCTL_OFF_GATE0) & 0x10000u, 0x10000u);
    EXPECT_EQ(port.get(SYSCTL_BASE + SYSCTL_OFF_GATE1) & 0x10000u, 0x10000u);
    EXPECT_EQ(port.get(SYSCTL_BASE + SYSCTL_OFF_GATE2) & 0x0Cu, 0x0Cu);

    // Sequence 3: averaging of 4, timer trigger, priority 0, one step on
    // input 6 that interrupts and ends the sequence; enabled and unmasked.
    EXPECT_EQ(port.get(ADC_BASE + ADC_OFF_OVERSAMPLE), 2u);
    EXPECT_EQ((port.get(ADC_BASE + ADC_OFF_TRIGGER) >> 12) & 0xF, 0x5u);
    EXPECT_EQ((port.get(ADC_BASE + ADC_OFF_PRIORITY) >> 12) & 0x3, 0u);
    EXPECT_EQ(port.get(kMux3) & 0xF, 6u);
    EXPECT_EQ(port.get(kCtl3) & 0xF, 0x6u);
    EXPECT_EQ(port.get(ADC_BASE + ADC_OFF_ACTIVE) & 0x8u, 0x8u);
    EXPECT_EQ(port.get(ADC_BASE + ADC_OFF_INT_MASK) & 0x8u, 0x8u);
    EXPECT_EQ(port.get(kNvicEnable0) & (1u << 17), 1u << 17);  // exception 33

    // The four plate pins: outputs, low.
    EXPECT_EQ(port.get(kDirC) & 0x30u, 0x30u);
    EXPECT_EQ(port.get(kDirD) & 0x03u, 0x03u);
    EXPECT_EQ(pins_c & 0x30, 0);
    EXPECT_EQ(pins_d & 0x03, 0);

    // Timer 0: two periodic 16-bit halves of a millisecond (8000 cycles of
    // the crystal), both triggering the ADC, both running.
    EXPECT_EQ(port.get(TIMER0_BASE + TIMER_OFF_CONFIG), 0x4u);
    // The word 0x04002222: each mode byte 0x22, with the fixed 0x200.
    EXPECT_EQ(port.get(TIMER0_BASE + TIMER_OFF_MODE_A), 0x222u);
    EXPECT_EQ(port.get(TIMER0_BASE + TIMER_OFF_MODE_B), 0x222u);
    EXPECT_EQ(port.get(TIMER0_BASE + TIMER_OFF_LOAD_A), 7999u);
    EXPECT_EQ(port.get(TIMER0_BASE + TIMER_OFF_LOAD_B), 7999u);
    EXPECT_EQ(port.get(TIMER0_BASE + TIMER_OFF_CONTROL), 0x2121u);
}

TEST_F(TouchFixture, InitLeavesARunningTimerZeroAlone)
{
    port.set(TIMER0_BASE + TIMER_OFF_CONTROL, TIMER_CTL_A_ENABLE);
    TouchScreenInit();
    for (const fake::Access& a : port.log()) {
        if (a.is_write) {
            EXPECT_FALSE(a.address >= TIMER0_BASE && a.address < TIMER0_BASE + 0x1000)
                << "wrote timer 0 register 0x" << std::hex << a.address;
        }
    }
}

// ---------------------------------------------------------------------------
// The drive cycle of the interrupt handler.

TEST_F(TouchFixture, HandlerDrivesEachPlateInTurnAndSensesTheOther)
{
    struct Step {
        std::uint8_t dir_c, pins_c, dir_d, pins_d, mux;
    };
    // After the interrupts of state 0, 3, 1, 4, 2 and 3 again.
    const Step expected[] = {
        {0x30, 0x10, 0x03, 0x00, 6},  // X drive, PD plate still held low
        {0x30, 0x10, 0x00, 0x00, 6},  // PD plate floats: the X reading is next
        {0x30, 0x00, 0x03, 0x01, 4},  // Y drive, PC plate held low
        {0x00, 0x00, 0x03, 0x01, 4},  // PC plate floats: the Y reading is next
        {0x30, 0x10, 0x03, 0x00, 6},  // X drive again
        {0x30, 0x10, 0x00, 0x00, 6},
    };
    TouchScreenInit();
    TouchScreenCallbackSet(Record);
    fifo = {0, 0, 0, 0, 0};
    int n = 0;
    for (const Step& s : expected) {
        port.set(kIsc, 0);
        TouchScreenIntHandler();
        SCOPED_TRACE("interrupt " + std::to_string(n++));
        EXPECT_EQ(port.get(kIsc), 0x8u);  // acknowledged
        EXPECT_EQ(port.get(kDirC) & 0x30, s.dir_c);
        EXPECT_EQ(pins_c & 0x30, s.pins_c);
        EXPECT_EQ(port.get(kDirD) & 0x03, s.dir_d);
        EXPECT_EQ(pins_d & 0x03, s.pins_d);
        EXPECT_EQ(port.get(kMux3) & 0xF, s.mux);
    }
    // The first interrupt read nothing; each later one read one result.
    EXPECT_EQ(fifo.size(), 0u);
}

class LongAxisPolarity : public TouchFixture, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(LongAxisPolarity, YDriveFollowsTheControllerIdentification)
{
    g_usLcdId = GetParam();
    Start();
    fifo = {0, 0};
    TouchScreenIntHandler();  // 3
    TouchScreenIntHandler();  // 1: Y drive
    EXPECT_EQ(pins_d & 0x03, GetParam() == FORMIKE_ILI9320_ID ? 0x01 : 0x02);
    EXPECT_EQ(port.get(kDirD) & 0x03, 0x03u);
}

INSTANTIATE_TEST_SUITE_P(Controllers, LongAxisPolarity, ::testing::Values(0x9320, 0x9325, 0x0000, 0xFFFF));

// ---------------------------------------------------------------------------
// Calibration.

TEST_F(TouchFixture, CalibrationMapsKnownReadingsWithoutClamping)
{
    struct Case {
        int rx, ry;
        Event down;
    };
    // Known points of the board's calibration; (100, 100) lies off the
    // screen and is passed on as it is, truncated toward zero.
    const Case cases[] = {
        {500, 500, {kDown, 107, 189}},
        {745, 252, {kDown, 238, 318}},
        {100, 100, {kDown, -108, 399}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rx) + ", " + std::to_string(c.ry));
        g_events.clear();
        Start();
        for (int i = 0; i < 7; ++i) {
            Sample(c.rx, c.ry);
        }
        for (int i = 0; i < 3; ++i) {
            Sample(0, 0);
        }
        EXPECT_EQ(g_events, (std::vector<Event>{c.down, {kUp, c.down.x, c.down.y}}));
    }
}

// ---------------------------------------------------------------------------
// The debouncer and the delay line.

namespace {

// A sample in a case: touched ones carry position number n, each at a raw
// reading of its own; an untouched one carries a raw reading below the
// threshold.
struct Raw {
    int rx, ry;
};
Raw T(int n) { return {300 + 11 * n, 800 - 13 * n}; }
const Raw U{0, 0};
const Raw LowX{99, 600};
const Raw LowY{600, 99};

Event Ev(std::uint32_t message, int n)
{
    Raw r = T(n);
    return At(message, r.rx, r.ry);
}

struct DebounceCase {
    const char* name;
    std::vector<Raw> samples;
    std::vector<Event> events;
};

// Touched samples numbered from `first`, `count` of them.
std::vector<Raw> Touched(int first, int count)
{
    std::vector<Raw> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(T(first + i));
    }
    return v;
}

std::vector<Raw> operator+(std::vector<Raw> a, const std::vector<Raw>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Raw> Repeat(Raw r, int count) { return std::vector<Raw>(static_cast<std::size_t>(count), r); }

// Touched, untouched, touched, ... from idle.
std::vector<Raw> Alternating(int count)
{
    std::vector<Raw> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(i % 2 == 0 ? T(i) : U);
    }
    return v;
}

class Debounce : public TouchFixture, public ::testing::WithParamInterface<DebounceCase> {};

}  // namespace

TEST_P(Debounce, ReportsTheExpectedEvents)
{
    Start();
    for (const Raw& r : GetParam().samples) {
        Sample(r.rx, r.ry);
    }
    EXPECT_EQ(g_events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Debounce,
    ::testing::Values(
        DebounceCase{"six_touched_report_nothing", Touched(0, 6), {}},
        DebounceCase{"seventh_touched_is_down_at_the_third", Touched(0, 7), {Ev(kDown, 2)}},
        DebounceCase{"eighth_is_a_move_at_the_fourth", Touched(0, 8), {Ev(kDown, 2), Ev(kMove, 3)}},
        DebounceCase{"every_sample_moves_four_behind",
                     Touched(0, 12),
                     {Ev(kDown, 2), Ev(kMove, 3), Ev(kMove, 4), Ev(kMove, 5), Ev(kMove, 6), Ev(kMove, 7)}},
        DebounceCase{"unchanged_position_still_moves",
                     Repeat(T(1), 9),
                     {Ev(kDown, 1), Ev(kMove, 1), Ev(kMove, 1)}},
        DebounceCase{"three_untouched_release_with_the_oldest_position",
                     Touched(0, 10) + Repeat(U, 3),
                     {Ev(kDown, 2), Ev(kMove, 3), Ev(kMove, 4), Ev(kMove, 5), Ev(kUp, 6)}},
        DebounceCase{"fourth_untouched_reports_nothing",
                     Touched(0, 10) + Repeat(U, 6),
                     {Ev(kDown, 2), Ev(kMove, 3), Ev(kMove, 4), Ev(kMove, 5), Ev(kUp, 6)}},
        DebounceCase{"alternating_from_idle_never_confirms", Alternating(16), {}},
        DebounceCase{"press_bounce_delays_confirmation",
                     Touched(0, 2) + Repeat(U, 1) + Touched(2, 6),
                     {Ev(kDown, 3)}},
        DebounceCase{"one_dropout_during_a_touch_is_absorbed",
                     Touched(0, 10) + Repeat(U, 1) + Touched(10, 3),
                     {Ev(kDown, 2), Ev(kMove, 3), Ev(kMove, 4), Ev(kMove, 5), Ev(kMove, 6), Ev(kMove, 7)}},
        DebounceCase{"two_dropouts_are_absorbed_too",
                     Touched(0, 10) + Repeat(U, 2) + Touched(10, 4),
                     {Ev(kDown, 2), Ev(kMove, 3), Ev(kMove, 4), Ev(kMove, 5), Ev(kMove, 6), Ev(kMove, 7)}},
        DebounceCase{"release_bounce_gives_one_up",
                     Touched(0, 10) + Repeat(U, 1) + Touched(10, 1) + Repeat(U, 5),
                     {Ev(kDown, 2), Ev(kMove, 3), Ev(kMove, 4), Ev(kMove, 5), Ev(kUp, 6)}},
        DebounceCase{"release_while_the_delay_line_fills_reports_nothing",
                     Touched(0, 5) + Repeat(U, 3),
                     {}},
        DebounceCase{"release_at_the_last_filling_step_reports_nothing",
                     Touched(0, 6) + Repeat(U, 3),
                     {}},
        DebounceCase{"next_touch_rearms_the_delay_line",
                     Touched(0, 5) + Repeat(U, 3) + Touched(10, 7),
                     {Ev(kDown, 12)}},
        DebounceCase{"release_right_after_the_down",
                     Touched(0, 7) + Repeat(U, 3),
                     {Ev(kDown, 2), Ev(kUp, 3)}},
        DebounceCase{"x_below_threshold_is_untouched", Repeat(LowX, 8), {}},
        DebounceCase{"y_below_threshold_is_untouched", Repeat(LowY, 8), {}},
        DebounceCase{"low_x_readings_release_a_touch",
                     Touched(0, 8) + Repeat(LowX, 3),
                     {Ev(kDown, 2), Ev(kMove, 3), Ev(kUp, 4)}},
        DebounceCase{"off_screen_positions_pass_unchanged",
                     Repeat({1023, 1023}, 8),
                     {At(kDown, 1023, 1023), At(kMove, 1023, 1023)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TouchFixture, WithoutACallbackTheStateStillAdvances)
{
    Start(nullptr);
    for (int i = 0; i < 7; ++i) {
        Sample(T(i).rx, T(i).ry);  // the pointer-down goes nowhere
    }
    TouchScreenCallbackSet(Record);
    Sample(T(7).rx, T(7).ry);
    EXPECT_EQ(g_events, (std::vector<Event>{Ev(kMove, 3)}));
}

TEST_F(TouchFixture, InitClearsTheCallback)
{
    Start();
    TouchScreenInit();
    TouchScreenIntHandler();
    for (int i = 0; i < 10; ++i) {
        Sample(T(i).rx, T(i).ry);
    }
    EXPECT_TRUE(g_events.empty());
}
