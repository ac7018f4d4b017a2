/*
 * Turns the state of the touch plates' pins and the position of a finger into the counts that the
 * ADC reads. Pin changes arrive through the port subscriptions made by connect() and go to
 * track_charge(), which records the plates' edges and charge; touch() and release() set the
 * position, the contact and its bounce. reading() combines all of this for a given time. Changes
 * are announced through inputs_changing() before the shared state is altered, so the old state can
 * still be sampled. Bounce and noise draw from one generator, so an extra reading can shift later
 * random values.
 */
#include "sim/board/touch_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "sim/core/scheduler.h"
#include "sim/mcu/gpio.h"

namespace sim {

// Both ports must be given for readings to work. If both plates are on one port, it is subscribed
// twice with the mask of all four pins, and the second callback finds the edges unchanged.
void TouchPanel::connect(const Wiring& wiring, Scheduler& scheduler)
{
    m_wiring = wiring;
    m_scheduler = &scheduler;
    for (Gpio* port : {wiring.x_port, wiring.y_port}) {
        if (port) {
            std::uint8_t plates = 0;
            if (port == wiring.x_port) {
                // The mask limits the callbacks to the plate's own pins: pins 4 and 5 give 0x30.
                plates |= static_cast<std::uint8_t>((1u << wiring.x_high_pin) | (1u << wiring.x_low_pin));
            }
            if (port == wiring.y_port) {
                plates |= static_cast<std::uint8_t>((1u << wiring.y_high_pin) | (1u << wiring.y_low_pin));
            }
            // An edge depends on the pin's direction as well as its level, so both kinds of change
            // are followed. The callback ignores its arguments because track_charge() reads all
            // four pins again.
            port->subscribe([this](std::uint8_t, std::uint8_t) { track_charge(); }, plates);
            port->subscribe_config([this] { track_charge(); }, plates);
        }
    }
    // The plates start as the pins are now, not as a change.
    m_edges[0][0] = m_edges[0][1] = m_edges[1][0] = m_edges[1][1] = Edge::Float;
    // Records the level of a plate that is already driven. If all four pins float, nothing differs
    // from the values just set and it returns at once.
    track_charge();
}

// Keeps what each plate would hold once let go: a driven plate takes the level of its edges, and a
// plate released at both edges keeps that level with the time of release.
void TouchPanel::track_charge()
{
    const Wiring& w = m_wiring;
    if (w.x_port == nullptr || w.y_port == nullptr || m_scheduler == nullptr) {
        return;
    }
    const Edge edges[2][2] = {{edge(*w.x_port, w.x_high_pin), edge(*w.x_port, w.x_low_pin)},
                              {edge(*w.y_port, w.y_high_pin), edge(*w.y_port, w.y_low_pin)}};
    if (std::equal(&edges[0][0], &edges[0][0] + 4, &m_edges[0][0])) {
        return;  // another pin of the port: the plates are as they were
    }
    // Must come before m_edges is overwritten, because reading() works from m_edges and has to see
    // the old edges during this call.
    inputs_changing();
    std::copy(&edges[0][0], &edges[0][0] + 4, &m_edges[0][0]);
    for (int plate = 0; plate < 2; ++plate) {
        const Edge high = edges[plate][0];
        const Edge low = edges[plate][1];
        Charge& charge = m_charge[plate];
        if (high == Edge::Float && low == Edge::Float) {
            // Only the step from driven to floating stamps the time, so a later change on the
            // other plate does not prolong this one's hold.
            if (charge.driven) {
                charge.driven = false;
                charge.left_at = m_scheduler->now();
            }
            continue;
        }
        auto level = [](Edge e) { return e == Edge::High ? int{kFullScale} : 0; };
        charge.driven = true;
        // With both edges driven the plate's mean level is kept: one high and one low leave half
        // of kFullScale, rounded down, and two equal edges leave their own level.
        if (high != Edge::Float && low != Edge::Float) {
            charge.level = (level(high) + level(low)) / 2;
        } else {
            charge.level = level(high != Edge::Float ? high : low);
        }
    }
}

// The + 1 makes kFullScale itself a possible result.
std::uint16_t TouchPanel::noise_reading()
{
    return static_cast<std::uint16_t>(m_rng() % (kFullScale + 1));
}

// A position off the screen throws before anything is changed. Moving a finger that is already
// down updates the position without a new bounce.
void TouchPanel::touch(int x, int y)
{
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) {
        throw std::out_of_range("touch at (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is off the 240 x 320 screen");
    }
    inputs_changing();
    m_x = x;
    m_y = y;
    m_counts = counts_for(x, y);
    if (!m_down) {
        m_down = true;
        start_bounce();
    }
}

// Does nothing if no finger is down. The last position is kept, since the contact may close again
// at that place during the bounce.
void TouchPanel::release()
{
    if (m_down) {
        inputs_changing();
        m_down = false;
        start_bounce();
    }
}

// Works out all flips of the contact in advance, as rising times that contact_at() searches, so no
// event is scheduled for them. m_down must already hold the new state, and flips left from the
// previous change are discarded.
void TouchPanel::start_bounce()
{
    m_flips.clear();
    if (m_bounce == 0 || m_scheduler == nullptr) {
        return;
    }
    const Picos start = m_scheduler->now();
    // The + 1 lets the remainder reach the longest interval, so gaps run from kMinBounceInterval
    // to kMaxBounceInterval inclusive.
    const Picos span = kMaxBounceInterval - kMinBounceInterval + 1;
    Picos t = start;
    for (;;) {
        t += kMinBounceInterval + static_cast<Picos>(m_rng()) % span;
        if (t >= start + m_bounce) {
            break;
        }
        m_flips.push_back(t);
    }
    // The contact settles where the finger is.
    if (m_flips.size() % 2 != 0) {
        m_flips.pop_back();
    }
}

bool TouchPanel::contact() const { return contact_at(m_scheduler ? m_scheduler->now() : 0); }

// An odd number of flips up to the given time means the opposite of m_down. With flips at 100 and
// 250 after a touch, time 50 is closed, 100 is open and 250 is closed again: a flip counts from
// its own instant.
bool TouchPanel::contact_at(Picos at) const
{
    if (m_flips.empty() || m_scheduler == nullptr) {
        return m_down;
    }
    const auto flipped = std::upper_bound(m_flips.begin(), m_flips.end(), at) - m_flips.begin();
    return (flipped % 2 != 0) ? !m_down : m_down;
}

TouchPanel::Edge TouchPanel::edge(const Gpio& port, unsigned pin) const
{
    if (!port.is_output(pin)) {
        return Edge::Float;
    }
    return port.level(pin) ? Edge::High : Edge::Low;
}

// Gives the level at the finger's place on a plate, or -1 if neither edge is driven. Position p
// reads as p with the high edge high and the low edge low, and as kFullScale - p the other way
// round. With one edge driven the whole plate has that edge's level.
int TouchPanel::divider(Edge high_edge, Edge low_edge, unsigned position)
{
    auto level = [](Edge e) { return e == Edge::High ? 1 : 0; };
    if (high_edge != Edge::Float && low_edge != Edge::Float) {
        // Exact in integers: the low edge's level plus the drop across the
        // plate up to the finger.
        const int lo = level(low_edge);
        const int hi = level(high_edge);
        return lo * kFullScale + (hi - lo) * static_cast<int>(position);
    }
    if (high_edge != Edge::Float) {
        return level(high_edge) * kFullScale;
    }
    if (low_edge != Edge::Float) {
        return level(low_edge) * kFullScale;
    }
    return -1;
}

std::uint16_t TouchPanel::reading(unsigned channel)
{
    return reading(channel, m_scheduler ? m_scheduler->now() : 0);
}

// Not a pure query: it may use up random numbers and discard a plate's charge. An unknown channel
// or an unconnected panel reads 0.
std::uint16_t TouchPanel::reading(unsigned channel, Picos at)
{
    const Wiring& w = m_wiring;
    if ((channel != w.x_channel && channel != w.y_channel) || w.x_port == nullptr || w.y_port == nullptr) {
        return 0;
    }
    const Edge x_high = m_edges[0][0];
    const Edge x_low = m_edges[0][1];
    const Edge y_high = m_edges[1][0];
    const Edge y_low = m_edges[1][1];

    const bool sense_x = channel == w.x_channel;
    const Edge sense_high = sense_x ? x_high : y_high;
    const Edge sense_low = sense_x ? x_low : y_low;

    int value = 0;
    if (sense_high != Edge::Float) {
        // The sense line joins the plate at this edge.
        value = sense_high == Edge::High ? kFullScale : 0;
    } else if (sense_low != Edge::Float) {
        // No current flows: the whole plate sits at its one driven edge.
        value = sense_low == Edge::High ? kFullScale : 0;
    } else {
        Charge& charge = m_charge[sense_x ? 0 : 1];
        // The finger passes the other plate's voltage to the floating sense plate, so the X
        // channel measures the Y position and the Y channel the X position.
        const int other = sense_x ? divider(y_high, y_low, m_counts.y) : divider(x_high, x_low, m_counts.x);
        if (contact_at(at) && other >= 0) {
            value = other;
            // The level kept from earlier driving is gone now. Once the contact opens, this plate
            // reads as noise until a pin drives it again.
            charge.level = -1;  // charged through the finger
        } else if (charge.level >= 0 && m_scheduler != nullptr && at - charge.left_at <= kChargeHold) {
            value = charge.level;
        } else {
            return noise_reading();
        }
    }

    if (m_noise > 0) {
        // A noise setting of 3 gives a span of 7 and offsets from -3 to +3; the clamp below keeps
        // the sum within the converter's range.
        const auto span = 2 * static_cast<std::uint64_t>(m_noise) + 1;
        value += static_cast<int>(m_rng() % span) - static_cast<int>(m_noise);
    }
    return static_cast<std::uint16_t>(std::clamp(value, 0, static_cast<int>(kFullScale)));
}

// The products are formed in 64 bits before the division. Truncation toward zero means that a
// quotient between -1 and 0 also gives pixel 0.
std::pair<std::int32_t, std::int32_t> TouchPanel::pixel_for(Counts counts)
{
    const std::int64_t rx = counts.x;
    const std::int64_t ry = counts.y;
    // Integer division truncates toward zero, as the firmware's does.
    return {static_cast<std::int32_t>((kCalXA * rx + kCalXB * ry + kCalXC) / kCalDiv),
            static_cast<std::int32_t>((kCalYA * rx + kCalYB * ry + kCalYC) / kCalDiv)};
}

TouchPanel::Counts TouchPanel::counts_for(int x, int y)
{
    // Invert the calibration at the pixel's centre (truncation maps
    // [x, x + 1) to x), then pick the lattice point nearest to it that
    // really maps to the pixel: the one with the most room for noise.
    const double u = (x + 0.5) * static_cast<double>(kCalDiv) - static_cast<double>(kCalXC);
    const double v = (y + 0.5) * static_cast<double>(kCalDiv) - static_cast<double>(kCalYC);
    // Solves the two linear calibration equations by Cramer's rule, which needs a determinant
    // other than zero. For x = 10 the target is 10.5 * kCalDiv less the constant term.
    const double det = static_cast<double>(kCalXA * kCalYB - kCalXB * kCalYA);
    const double rx = (static_cast<double>(kCalYB) * u - static_cast<double>(kCalXB) * v) / det;
    const double ry = (static_cast<double>(kCalXA) * v - static_cast<double>(kCalYA) * u) / det;

    const long cx = std::lround(rx);
    const long cy = std::lround(ry);
    // The rounded solution, clamped to the range, remains the answer if none of the 25
    // neighbouring points maps back to the pixel.
    Counts best{static_cast<std::uint16_t>(std::clamp<long>(cx, 0, kFullScale)),
                static_cast<std::uint16_t>(std::clamp<long>(cy, 0, kFullScale))};
    double best_distance = std::numeric_limits<double>::infinity();
    for (long dy = -2; dy <= 2; ++dy) {
        for (long dx = -2; dx <= 2; ++dx) {
            const long px = cx + dx;
            const long py = cy + dy;
            if (px < 0 || px > kFullScale || py < 0 || py > kFullScale) {
                continue;
            }
            const Counts candidate{static_cast<std::uint16_t>(px), static_cast<std::uint16_t>(py)};
            if (pixel_for(candidate) != std::pair<std::int32_t, std::int32_t>{x, y}) {
                continue;
            }
            const double distance = (px - rx) * (px - rx) + (py - ry) * (py - ry);
            // Strictly less, so the first of two equally near points is kept and the result is the
            // same on each call.
            if (distance < best_distance) {
                best_distance = distance;
                best = candidate;
            }
        }
    }
    return best;
}

}  // namespace sim
