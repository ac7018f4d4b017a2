/*
 * Measures how far virtual time has run ahead of wall time, counting both from one anchor pair.
 * The setters fold the speed and the real-time switch into a single factor. A new factor or a call
 * to set the wall clock drops the anchor, and the next ahead_by() sets a fresh one and returns
 * zero.
 */
#include "sim/core/pacing.h"

#include <cmath>
#include <thread>

namespace sim {

namespace {

class HostWallClock final : public WallClock {
public:
    std::chrono::nanoseconds now() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

WallClock& host_wall_clock()
{
    static HostWallClock clock;
    return clock;
}

Pacer::Pacer() : m_wall(&host_wall_clock()) {}

void Pacer::set_wall_clock(WallClock* wall)
{
    m_wall = wall ? wall : &host_wall_clock();
    m_anchored = false;
}

void Pacer::set_speed(double factor)
{
    m_speed = factor > 0 && std::isfinite(factor) ? factor : 0;
    update_factor();
}

void Pacer::set_force_realtime(bool on)
{
    m_force_realtime = on;
    update_factor();
}

void Pacer::update_factor()
{
    double factor = m_speed;
    // Speed 0 means unpaced, so forcing lifts it to 1 too; 8 drops to 1 and 0.5 stays.
    if (m_force_realtime && (factor == 0 || factor > 1)) {
        factor = 1;
    }
    if (factor != m_factor) {
        m_factor = factor;
        m_anchored = false;
    }
}

std::chrono::nanoseconds Pacer::ahead_by(Picos now)
{
    const std::chrono::nanoseconds wall = m_wall->now();
    // Picos is unsigned, so a time before the anchor would wrap in the subtraction below; it
    // re-anchors instead.
    if (!m_anchored || now < m_anchor_virtual) {
        m_anchored = true;
        m_anchor_virtual = now;
        m_anchor_wall = wall;
        return std::chrono::nanoseconds(0);
    }
    const std::chrono::nanoseconds ahead = m_anchor_wall + to_wall(now - m_anchor_virtual) - wall;
    // At 150 ms behind, the lag is dropped by anchoring here; 60 ms behind is kept and returned as
    // negative.
    if (ahead < -kMaxLag) {
        m_anchor_virtual = now;
        m_anchor_wall = wall;
        return std::chrono::nanoseconds(0);
    }
    return ahead;
}

Picos Pacer::to_virtual(std::chrono::nanoseconds wall) const
{
    if (m_factor <= 0 || wall.count() <= 0) {
        return 0;
    }
    return static_cast<Picos>(std::llround(static_cast<double>(wall.count()) * 1000.0 * m_factor));
}

std::chrono::nanoseconds Pacer::to_wall(Picos span) const
{
    if (m_factor <= 0) {
        return std::chrono::nanoseconds(0);
    }
    return std::chrono::nanoseconds(std::llround(static_cast<double>(span) / 1000.0 / m_factor));
}

}  // namespace sim
