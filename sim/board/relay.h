// The door-lock relay on port G pin 1.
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
class TavrinBoard;

class Relay {
public:
    static constexpr char kPort = 'G';
    static constexpr unsigned kPin = 1;

    struct Change {
        Picos time = 0;
        bool on = false;
        bool operator==(const Change&) const = default;
    };
    using Listener = std::function<void(const Change& change)>;

    // Port G's level changes; once.
    void attach(TavrinBoard& board);
    void attach(Gpio& port_g, Scheduler& scheduler);

    void set_listener(Listener listener) { m_listener = std::move(listener); }

    bool on() const { return m_on; }
    // Every change since attach, in time order (the state at attach is not
    // a change: off unless the pin was already high).
    const std::vector<Change>& history() const { return m_history; }

private:
    void pin_changed(bool level);

    Scheduler* m_scheduler = nullptr;
    bool m_on = false;
    std::vector<Change> m_history;
    Listener m_listener;
};

}  // namespace sim
