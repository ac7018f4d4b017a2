/*
 * Turns level changes on one GPIO pin into a time-stamped history of bounded length and passes
 * each change to an optional listener.
 */
#include "sim/board/relay.h"

#include "sim/core/scheduler.h"
#include "sim/mcu/gpio.h"

namespace sim {

Relay::Relay(Scheduler& scheduler, Gpio& port, unsigned pin) : m_scheduler(scheduler), m_pin(pin)
{
    // Read before subscribing, so a pin already high is the starting state, not a change.
    m_on = port.level(m_pin);
    port.subscribe([this](std::uint8_t, std::uint8_t levels) { pin_changed((levels >> m_pin) & 1); },
                   static_cast<std::uint8_t>(1u << m_pin));
}

void Relay::pin_changed(bool level)
{
    if (level == m_on) {
        return;
    }
    m_on = level;
    const Change change{m_scheduler.now(), level};
    m_history.push_back(change);
    if (m_history.size() > kHistoryLimit) {
        m_history.pop_front();
        ++m_dropped;
    }
    if (m_listener) {
        m_listener(change);
    }
}

}  // namespace sim
