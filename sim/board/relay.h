// The door-lock relay, on one output pin.
//
// Modelled: the relay follows the pin's level as the port shows it: high
// energises the coil and releases the door, low (or an undriven pin, which
// reads low) locks it. Every change is kept with its time.
//
// Not modelled: the coil's pull-in and drop-out times and contact bounce;
// the relay switches at the instant the level changes.
#pragma once

#include <functional>
#include <vector>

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
    // Every change since construction, in time order (the state then is
    // not a change: off unless the pin was already high).
    const std::vector<Change>& history() const { return m_history; }

private:
    void pin_changed(bool level);

    Scheduler& m_scheduler;
    unsigned m_pin;
    bool m_on = false;
    std::vector<Change> m_history;
    Listener m_listener;
};

}  // namespace sim
