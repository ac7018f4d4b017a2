// Pacing of virtual time against the host's wall clock.
//
// The simulated panel keeps its own, virtual, time. When a user watches the
// panel (or a peer on the host talks to it) that time must not run ahead of
// the wall clock: the Pacer says how far ahead it is so that the CPU can
// sleep the difference. All pacing decisions live here, so that one switch
// (forced real time, for open host connections) covers every path.
//
// The wall clock is behind an interface so that tests can step it by hand.
#pragma once

#include <chrono>

#include "sim/core/time.h"

namespace sim {

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::chrono::nanoseconds now() = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The host's steady clock and nanosleep.
WallClock& host_wall_clock();

class Pacer {
public:
    // Falling further behind than this (a slow host, a long stop in the
    // debugger) is forgiven rather than caught up by a sprint.
    static constexpr std::chrono::nanoseconds kMaxLag = std::chrono::milliseconds(100);

    Pacer();

    void set_wall_clock(WallClock* wall);  // nullptr: the host's
    // 1.0 follows the wall clock, N runs N times faster, 0 never sleeps.
    void set_speed(double factor);
    // Not faster than the wall clock, whatever the speed says.
    void set_force_realtime(bool on);

    bool active() const { return m_factor > 0; }
    double factor() const { return m_factor; }

    // How far virtual time `now` runs ahead of the wall clock (negative:
    // behind). The first call after a change of speed anchors the two
    // clocks together and returns zero.
    std::chrono::nanoseconds ahead_by(Picos now);

    // Virtual time that passes during `wall` of wall-clock time, and back.
    Picos to_virtual(std::chrono::nanoseconds wall) const;
    std::chrono::nanoseconds to_wall(Picos span) const;

    void sleep_for(std::chrono::nanoseconds duration) { m_wall->sleep_for(duration); }

private:
    void update_factor();

    WallClock* m_wall;
    double m_speed = 0;
    bool m_force_realtime = false;
    double m_factor = 0;  // effective speed, 0 when not pacing
    bool m_anchored = false;
    Picos m_anchor_virtual = 0;
    std::chrono::nanoseconds m_anchor_wall{0};
};

}  // namespace sim
