// The resistive panel model on its own: what each ADC input reads for each
// way the four plate pins can be set, the counts it picks for a pixel, and
// its noise and bounce.
#include "sim/board/touch_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/core/scheduler.h"
#include "sim/mcu/gpio.h"

namespace sim {
namespace {

// The calibration as the board documents it, written out independently of
// the model.
std::pair<int, int> Calibrate(int rx, int ry)
{
    return {(70560 * rx + 576 * ry - 21365496) / 131559, (-384 * rx - 68736 * ry + 59467104) / 131559};
}

// What a pin does: float (input), or output low or high.
enum Pin { F, L, H };

struct Rig {
    // The panel's wiring: X on PC4 and PC5, Y on PD0 and PD1 (swapped on
    // the other module), sense lines on inputs 4 and 6.
    explicit Rig(bool reversed = false)
    {
        sim::TouchPanel::Wiring w;
        w.x_port = &port_c;
        w.x_high_pin = 4;
        w.x_low_pin = 5;
        w.y_port = &port_d;
        w.y_high_pin = reversed ? 1 : 0;
        w.y_low_pin = reversed ? 0 : 1;
        w.x_channel = 4;
        w.y_channel = 6;
        panel.connect(w, scheduler);
        port_c.write(Gpio::kDen, 0xFF, 4);
        port_d.write(Gpio::kDen, 0xFF, 4);
    }

    static void Set(Gpio& port, unsigned pin, Pin how)
    {
        const std::uint32_t bit = 1u << pin;
        const std::uint32_t dir = port.read(Gpio::kDir, 4);
        port.write(Gpio::kDir, how == F ? (dir & ~bit) : (dir | bit), 4);
        port.write(bit << 2, how == H ? bit : 0, 4);
    }

    // PC4, PC5, PD0, PD1.
    void Pins(Pin pc4, Pin pc5, Pin pd0, Pin pd1)
    {
        Set(port_c, 4, pc4);
        Set(port_c, 5, pc5);
        Set(port_d, 0, pd0);
        Set(port_d, 1, pd1);
    }

    Scheduler scheduler;
    Gpio port_c{'C'};
    Gpio port_d{'D'};
    TouchPanel panel;
};

TEST(TouchPanelCounts, EveryPixelOfTheScreenCalibratesBackToItself)
{
    for (int y = 0; y < TouchPanel::kHeight; ++y) {
        for (int x = 0; x < TouchPanel::kWidth; ++x) {
            const TouchPanel::Counts c = TouchPanel::counts_for(x, y);
            ASSERT_EQ(Calibrate(c.x, c.y), std::make_pair(x, y)) << "pixel " << x << ", " << y;
            // Both readings are well clear of the untouched threshold.
            ASSERT_GE(c.x, 200);
            ASSERT_GE(c.y, 200);
        }
    }
}

TEST(TouchPanelCounts, OneCountOfErrorMovesThePositionAtMostOnePixel)
{
    // The chosen counts sit near the middle of the pixel's cell, so that a
    // reading off by one count still lands on or next to it.
    for (int y = 0; y < TouchPanel::kHeight; y += 7) {
        for (int x = 0; x < TouchPanel::kWidth; x += 7) {
            const TouchPanel::Counts c = TouchPanel::counts_for(x, y);
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    auto [px, py] = Calibrate(c.x + dx, c.y + dy);
                    ASSERT_LE(std::abs(px - x), 1) << x << ", " << y;
                    ASSERT_LE(std::abs(py - y), 1) << x << ", " << y;
                }
            }
        }
    }
}

TEST(TouchPanelCounts, OffScreenTouchesAreRefused)
{
    TouchPanel panel;
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{240, 0}, std::pair{0, -1}, std::pair{0, 320}}) {
        EXPECT_THROW(panel.touch(x, y), std::out_of_range) << x << ", " << y;
    }
    EXPECT_FALSE(panel.finger_down());
}

struct DriveCase {
    const char* name;
    Pin pc4, pc5, pd0, pd1;
    bool touched;
    bool reversed;
    // Expected readings of inputs 4 and 6, in terms of the touched point's
    // counts: -1 the X count, -2 the Y count, -3 full scale minus the Y
    // count, -4 noise over the scale, else the literal value.
    int input4, input6;
    // Both plates held low (discharged) before the pins are set.
    bool discharged = true;
};

constexpr int kNoise = -4;

// A floating node: readings spread over the scale, far above the driver's
// touch threshold of 100 counts.
void ExpectNoise(TouchPanel& panel, unsigned channel, const char* name)
{
    std::vector<int> readings;
    for (int i = 0; i < 16; ++i) {
        readings.push_back(panel.reading(channel));
    }
    const auto [lo, hi] = std::minmax_element(readings.begin(), readings.end());
    EXPECT_GE(*hi, 100) << name << ": input " << channel;
    EXPECT_NE(*lo, *hi) << name << ": input " << channel;
}

class TouchPanelDrive : public ::testing::TestWithParam<DriveCase> {};

TEST_P(TouchPanelDrive, InputsReadWhatThePlatesCarry)
{
    const DriveCase& c = GetParam();
    Rig rig(c.reversed);
    if (c.discharged) {
        rig.Pins(L, L, L, L);
    }
    rig.Pins(c.pc4, c.pc5, c.pd0, c.pd1);
    if (c.touched) {
        rig.panel.touch(60, 250);
    }
    const TouchPanel::Counts counts = TouchPanel::counts_for(60, 250);
    auto resolve = [&](int v) {
        switch (v) {
        case -1:
            return static_cast<int>(counts.x);
        case -2:
            return static_cast<int>(counts.y);
        case -3:
            return 1023 - counts.y;
        default:
            return v;
        }
    };
    for (auto [channel, expected] : {std::pair{4u, c.input4}, std::pair{6u, c.input6}}) {
        if (expected == kNoise) {
            ExpectNoise(rig.panel, channel, c.name);
        } else {
            EXPECT_EQ(rig.panel.reading(channel), resolve(expected)) << "input " << channel;
        }
    }
    EXPECT_EQ(rig.panel.reading(0), 0);  // nothing else is wired to the ADC
}

INSTANTIATE_TEST_SUITE_P(
    Pins, TouchPanelDrive,
    ::testing::Values(
        // The driver's X reading: PC plate across the supply, PD plate floating.
        DriveCase{"x_reading", H, L, F, F, true, false, 1023, -1},
        DriveCase{"x_reading_untouched", H, L, F, F, false, false, 1023, 0},
        // The driver's Y reading: PD plate across the supply, PC plate floating.
        DriveCase{"y_reading", F, F, H, L, true, false, -2, 1023},
        DriveCase{"y_reading_untouched", F, F, H, L, false, false, 0, 1023},
        // The conversions the driver discards: the sensing plate held low.
        DriveCase{"x_drive_sense_held_low", H, L, L, L, true, false, 1023, 0},
        DriveCase{"y_drive_sense_held_low", L, L, H, L, true, false, 0, 1023},
        // Reversed polarity on the ILI9320 module mirrors the long axis.
        DriveCase{"y_reversed_drive", F, F, L, H, true, false, -3, 0},
        // The other module has its long axis wired the other way round, so
        // the reversed drive reads the true position.
        DriveCase{"other_module_reversed_drive", F, F, L, H, true, true, -2, 1023},
        DriveCase{"other_module_normal_drive", F, F, H, L, true, true, -3, 0},
        // One driven edge: the touched plate sits at that level.
        DriveCase{"one_edge_high", H, F, F, F, true, false, 1023, 1023},
        DriveCase{"one_edge_low", F, L, F, F, true, false, 0, 0},
        // A plate floated without being discharged first is a floating
        // node, touched or not.
        DriveCase{"x_reading_undischarged", H, L, F, F, false, false, 1023, kNoise, false},
        DriveCase{"y_reading_undischarged", F, F, H, L, false, false, kNoise, 1023, false},
        // Both plates floating: touched, they share an unknown charge.
        DriveCase{"all_floating_touched", F, F, F, F, true, false, kNoise, kNoise, false},
        DriveCase{"all_floating_touched_discharged", F, F, F, F, true, false, 0, 0},
        DriveCase{"all_floating_discharged", F, F, F, F, false, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver's order: hold the sensing plate low for one conversion, then
// float it for the next. A plate left at the mean of a drive, or floating
// past the hold time, is no longer 0.
TEST(TouchPanelCharge, AFloatingPlateHoldsItsChargeOnlyForAWhile)
{
    Rig rig;
    rig.Pins(H, L, L, L);
    rig.Pins(H, L, F, F);
    rig.scheduler.advance_to(rig.scheduler.now() + TouchPanel::kChargeHold);
    EXPECT_EQ(rig.panel.reading(6), 0) << "discharged, within the hold time";
    rig.scheduler.advance_to(rig.scheduler.now() + 1);
    ExpectNoise(rig.panel, 6, "past the hold time");

    // Floated straight from the Y drive (both pins in one write, as the
    // driver does): the plate keeps half the supply, which the driver
    // would take for a touch.
    rig.Pins(H, L, H, L);
    rig.port_d.write(Gpio::kDir, rig.port_d.read(Gpio::kDir, 4) & ~0x3u, 4);
    EXPECT_EQ(rig.panel.reading(6), 511);

    // Charged through the finger, then released: unknown.
    rig.Pins(H, L, L, L);
    rig.Pins(H, L, F, F);
    rig.panel.touch(60, 250);
    EXPECT_EQ(rig.panel.reading(6), TouchPanel::counts_for(60, 250).x);
    rig.panel.release();
    ExpectNoise(rig.panel, 6, "after the finger left");
}

TEST(TouchPanelNoise, StaysWithinItsAmplitudeAndRepeatsWithTheSeed)
{
    auto readings = [](std::uint32_t seed) {
        Rig rig;
        rig.Pins(H, L, F, F);
        rig.panel.touch(120, 160);
        rig.panel.set_noise(3);
        rig.panel.seed(seed);
        std::vector<int> v;
        for (int i = 0; i < 500; ++i) {
            v.push_back(rig.panel.reading(6));
        }
        return v;
    };
    const int centre = TouchPanel::counts_for(120, 160).x;
    const std::vector<int> a = readings(7);
    std::set<int> seen(a.begin(), a.end());
    EXPECT_EQ(seen, (std::set<int>{centre - 3, centre - 2, centre - 1, centre, centre + 1, centre + 2, centre + 3}));
    EXPECT_EQ(readings(7), a);
    EXPECT_NE(readings(8), a);
}

TEST(TouchPanelBounce, ContactChattersThenSettles)
{
    Rig rig;
    rig.panel.set_bounce(from_ms(5));
    rig.panel.seed(3);
    Scheduler& s = rig.scheduler;

    auto contacts_until = [&](Picos end) {
        std::vector<bool> v;
        while (s.now() < end) {
            v.push_back(rig.panel.contact());
            s.advance_to(s.now() + from_us(50));
        }
        return v;
    };
    auto flips = [](const std::vector<bool>& v) {
        int n = 0;
        for (std::size_t i = 1; i < v.size(); ++i) {
            n += v[i] != v[i - 1];
        }
        return n;
    };

    rig.panel.touch(10, 10);
    std::vector<bool> press = contacts_until(from_ms(5));
    EXPECT_TRUE(press.front());  // contact is made at the touch
    EXPECT_GE(flips(press), 2);
    EXPECT_TRUE(contacts_until(from_ms(10)) == std::vector<bool>(100, true));

    rig.panel.release();
    std::vector<bool> lift = contacts_until(from_ms(15));
    EXPECT_FALSE(lift.front());
    EXPECT_GE(flips(lift), 2);
    EXPECT_TRUE(contacts_until(from_ms(20)) == std::vector<bool>(100, false));

    // A move while down does not bounce.
    rig.panel.touch(10, 10);
    s.advance_to(from_ms(30));
    rig.panel.touch(50, 50);
    EXPECT_TRUE(contacts_until(from_ms(35)) == std::vector<bool>(100, true));
}

}  // namespace
}  // namespace sim
