// The door-lock relay, on one output pin.
//
// Modelled: the relay follows the pin's level as the port shows it: high
// energises the coil and releases the door, low (or an undriven pin, which
// reads low) locks it. The recent changes are kept with their times.
//
// Not modelled: the coil's pull-in and drop-out times and contact bounce;
// the relay switches at the instant the level changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "sim/core/time.h"

namespace sim {

class Gpio;
class Scheduler;

class Relay {
public:
    struct Change {
        Picos time = 0;
        bool on = false;
        bool operator==(const Change&) const = default;
    };
    using Listener = std::function<void(const Change& change)>;

    // Follows `pin` of `port`, which must outlive the relay.
    Relay(Scheduler& scheduler, Gpio& port, unsigned pin);
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    void set_listener(Listener listener) { m_listener = std::move(listener); }

    bool on() const { return m_on; }
    // The last kHistoryLimit changes since construction, in time order (the state
    // then is not a change: off unless the pin was already high).
    static constexpr std::size_t kHistoryLimit = 10000;
    const std::deque<Change>& history() const { return m_history; }
    // Changes dropped from the front of the window so far.
    std::uint64_t dropped() const { return m_dropped; }

private:
    void pin_changed(bool level);

    Scheduler& m_scheduler;
    unsigned m_pin;
    bool m_on = false;
    std::deque<Change> m_history;
    std::uint64_t m_dropped = 0;
    Listener m_listener;
};

}  // namespace sim
