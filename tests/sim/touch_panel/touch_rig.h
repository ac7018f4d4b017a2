// The board model with the touch panel attached and the touch screen driver
// started on it, recording what the driver reports through its callback.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "sim/board/tavrin_board.h"
#include "sim/board/touch_panel.h"
#include "sim/core/cpu.h"

namespace touch_test {

constexpr std::uint32_t kDown = 2;
constexpr std::uint32_t kMove = 3;
constexpr std::uint32_t kUp = 4;

struct Event {
    std::uint32_t message;
    std::int32_t x;
    std::int32_t y;
    bool operator==(const Event&) const = default;
};
void PrintTo(const Event& e, std::ostream* os);

constexpr std::uint16_t kOtherLcdId = 0x8230;

// The identification the display driver's read returns (the LCD model is
// not part of these tests).
extern std::uint16_t g_usLcdId;

class Rig {
public:
    // One rig at a time: the driver's callback reaches the latest one.
    explicit Rig(bool long_axis_reversed = false);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void run_us(std::uint64_t us);
    void run_ms(std::uint64_t ms) { run_us(ms * 1000); }
    sim::Picos now() { return board.scheduler().now(); }
    void clear()
    {
        events.clear();
        times.clear();
    }

    sim::TavrinBoard board;
    sim::TouchPanel& panel;
    std::vector<Event> events;
    std::vector<sim::Picos> times;  // when each event was reported

private:
    std::array<sim::VectorEntry, 60> m_vectors{};
};

}  // namespace touch_test
