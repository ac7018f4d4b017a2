// The touch screen driver running on the board model with the panel
// attached: real pins, ADC, timer 0 and interrupt dispatch. A finger on the
// panel must come out of the driver's callback at the pixel it touched.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/touchscreen.h"
#include "platform/sysctl.h"
#include "sim/board/tavrin_board.h"
#include "sim/board/touch_panel.h"
#include "sim/core/cpu.h"
#include "sim/mcu/sysctl.h"
#include "tests/sim/touch_panel/touch_rig.h"

namespace {

using sim::from_ms;
using sim::from_us;
using sim::Picos;
using touch_test::Event;
using touch_test::Rig;
using touch_test::kDown;
using touch_test::kMove;
using touch_test::kUp;

int Count(const std::vector<Event>& events, std::uint32_t message)
{
    int n = 0;
    for (const Event& e : events) {
        n += e.message == message;
    }
    return n;
}

}  // namespace

TEST(TouchOnBoard, TouchesAcrossTheScreenArriveAtTheirPixels)
{
    Rig rig;
    for (int y : {0, 37, 100, 160, 233, 319}) {
        for (int x : {0, 51, 120, 187, 239}) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            rig.clear();
            rig.panel.touch(x, y);
            rig.run_ms(60);
            rig.panel.release();
            rig.run_ms(40);
            ASSERT_GE(rig.events.size(), 2u);
            EXPECT_EQ(rig.events.front(), (Event{kDown, x, y}));
            EXPECT_EQ(rig.events.back(), (Event{kUp, x, y}));
            for (std::size_t i = 1; i + 1 < rig.events.size(); ++i) {
                EXPECT_EQ(rig.events[i], (Event{kMove, x, y}));
            }
        }
    }
}

TEST(TouchOnBoard, TheOtherLcdModuleReadsTheSamePixels)
{
    // Its panel's long axis is wired the other way round; the driver sees
    // the controller's identification and reverses the drive.
    touch_test::g_usLcdId = 0x9325;
    Rig rig(true);
    for (auto [x, y] : {std::pair{10, 20}, std::pair{200, 300}, std::pair{120, 160}}) {
        rig.clear();
        rig.panel.touch(x, y);
        rig.run_ms(40);
        ASSERT_FALSE(rig.events.empty());
        EXPECT_EQ(rig.events.front(), (Event{kDown, x, y}));
        rig.panel.release();
        rig.run_ms(40);
    }
}

TEST(TouchOnBoard, PointerDownComesAfterSevenSamples)
{
    // Samples complete every 4 ms; the first one after the touch takes 2 to
    // 6 ms depending on where in the cycle the finger lands, and the
    // pointer-down comes with the seventh: 26 to 30 ms.
    Rig rig;
    for (int phase_us = 0; phase_us < 4000; phase_us += 250) {
        SCOPED_TRACE("phase " + std::to_string(phase_us) + " us");
        rig.clear();
        rig.run_us(phase_us);
        const Picos touched = rig.now();
        rig.panel.touch(100, 100);
        rig.run_ms(40);
        ASSERT_FALSE(rig.events.empty());
        const Picos delay = rig.times.front() - touched;
        EXPECT_GE(delay, from_ms(26));
        EXPECT_LE(delay, from_ms(30) + from_us(100));

        const Picos released = rig.now();
        const std::size_t before = rig.events.size();
        rig.panel.release();
        rig.run_ms(20);
        // At most one sample straddled the release; then the up, once.
        ASSERT_GE(rig.events.size(), before + 1);
        ASSERT_LE(rig.events.size(), before + 2);
        const std::size_t up = rig.events.size() - 1;
        ASSERT_EQ(rig.events[up].message, kUp);
        ASSERT_EQ(Count(rig.events, kUp), 1);
        // The up comes with the third untouched sample: 8 to 12 ms.
        EXPECT_GE(rig.times[up] - released, from_ms(8));
        EXPECT_LE(rig.times[up] - released, from_ms(12) + from_us(100));
        rig.clear();
        rig.run_ms(7);
    }
}

TEST(TouchOnBoard, DragReportsMovesAlongThePath)
{
    Rig rig;
    rig.panel.touch(20, 40);
    rig.run_ms(40);
    ASSERT_EQ(rig.events.front(), (Event{kDown, 20, 40}));
    // Move one pixel right and two down every 4 ms, in step with the
    // samples, then hold still.
    for (int i = 1; i <= 50; ++i) {
        rig.panel.touch(20 + i, 40 + 2 * i);
        rig.run_ms(4);
    }
    rig.run_ms(40);
    rig.panel.release();
    rig.run_ms(40);

    ASSERT_EQ(Count(rig.events, kDown), 1);
    ASSERT_EQ(Count(rig.events, kUp), 1);
    EXPECT_EQ(rig.events.back(), (Event{kUp, 70, 140}));
    int last_x = 20;
    int last_y = 40;
    for (std::size_t i = 1; i + 1 < rig.events.size(); ++i) {
        const Event& e = rig.events[i];
        ASSERT_EQ(e.message, kMove);
        // A sample may catch the finger between its X and Y readings, so
        // either coordinate may be one step ahead of the other; neither
        // ever goes back or leaves the path.
        EXPECT_GE(e.x, last_x);
        EXPECT_GE(e.y, last_y);
        EXPECT_LE(e.x, 70);
        EXPECT_LE(e.y, 140);
        EXPECT_LE(std::abs((e.y - 40) - 2 * (e.x - 20)), 2);
        last_x = e.x;
        last_y = e.y;
    }
    EXPECT_EQ(last_x, 70);
    EXPECT_EQ(last_y, 140);
    // One move per 4 ms sample while the finger is down.
    EXPECT_GE(Count(rig.events, kMove), 50);
}

TEST(TouchOnBoard, NoiseStaysWithinAPixelOrTwo)
{
    Rig rig;
    rig.panel.set_noise(2);
    rig.panel.seed(11);
    for (auto [x, y] : {std::pair{5, 5}, std::pair{120, 160}, std::pair{234, 314}, std::pair{77, 290}}) {
        rig.clear();
        rig.panel.touch(x, y);
        rig.run_ms(200);
        rig.panel.release();
        rig.run_ms(40);
        ASSERT_EQ(Count(rig.events, kDown), 1);
        ASSERT_EQ(Count(rig.events, kUp), 1);
        bool moved = false;
        for (const Event& e : rig.events) {
            EXPECT_LE(std::abs(e.x - x), 2) << x << ", " << y;
            EXPECT_LE(std::abs(e.y - y), 2) << x << ", " << y;
            moved |= e.x != x || e.y != y;
        }
        EXPECT_TRUE(moved) << "the noise never showed";
    }
}

TEST(TouchOnBoard, BounceShorterThanTheDebounceGivesOneDownAndOneUp)
{
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rig rig;
        rig.panel.set_bounce(from_ms(7));
        rig.panel.seed(seed);
        rig.run_us(seed * 450);
        rig.panel.touch(150, 60);
        rig.run_ms(80);
        rig.panel.release();
        rig.run_ms(60);
        ASSERT_EQ(Count(rig.events, kDown), 1);
        ASSERT_EQ(Count(rig.events, kUp), 1);
        EXPECT_EQ(rig.events.front(), (Event{kDown, 150, 60}));
        EXPECT_EQ(rig.events.back().message, kUp);
        rig.clear();
    }
}

TEST(TouchOnBoard, AFlickShorterThanTheDelayLineReportsNothing)
{
    // Confirmed after three samples, lifted before the pointer-down was
    // due: the widgets never hear of it.
    Rig rig;
    rig.run_us(1500);
    rig.panel.touch(30, 30);
    rig.run_ms(22);
    rig.panel.release();
    rig.run_ms(40);
    EXPECT_TRUE(rig.events.empty());
}
