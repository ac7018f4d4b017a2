#include "sim/board/relay.h"

#include <stdexcept>

#include "sim/board/tavrin_board.h"
#include "sim/core/scheduler.h"
#include "sim/mcu/gpio.h"

namespace sim {

void Relay::attach(TavrinBoard& board) { attach(board.gpio(kPort), board.scheduler()); }

void Relay::attach(Gpio& port_g, Scheduler& scheduler)
{
    if (m_scheduler) {
        throw std::logic_error("the relay is already attached to a board");
    }
    m_scheduler = &scheduler;
    m_on = port_g.level(kPin);
    port_g.subscribe([this](std::uint8_t changed, std::uint8_t levels) {
        if ((changed >> kPin) & 1) {
            pin_changed((levels >> kPin) & 1);
        }
    });
}

void Relay::pin_changed(bool level)
{
    if (level == m_on) {
        return;
    }
    m_on = level;
    const Change change{m_scheduler->now(), level};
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
