#include "sim/core/scheduler.h"

namespace sim {

Scheduler::Timer::Timer(Scheduler& scheduler, Callback callback)
    : m_scheduler(scheduler), m_callback(std::move(callback))
{
}

Scheduler::Timer::~Timer() { cancel(); }

void Scheduler::Timer::arm_at(Picos deadline)
{
    cancel();
    // A deadline in the past fires at the next advance, never backwards.
    m_deadline = deadline < m_scheduler.m_now ? m_scheduler.m_now : deadline;
    m_sequence = m_scheduler.m_next_sequence++;
    m_armed = true;
    m_scheduler.insert(*this);
}

void Scheduler::Timer::arm_in(Picos delay) { arm_at(m_scheduler.m_now + delay); }

void Scheduler::Timer::cancel()
{
    if (m_armed) {
        m_scheduler.remove(*this);
        m_armed = false;
    }
}

void Scheduler::insert(Timer& timer) { m_armed.insert({{timer.m_deadline, timer.m_sequence}, &timer}); }

void Scheduler::remove(Timer& timer) { m_armed.erase({{timer.m_deadline, timer.m_sequence}, &timer}); }

std::optional<Picos> Scheduler::next_deadline() const
{
    if (m_armed.empty()) {
        return std::nullopt;
    }
    return m_armed.begin()->first.first;
}

void Scheduler::advance_to(Picos t)
{
    while (!m_armed.empty() && m_armed.begin()->first.first <= t) {
        Timer* timer = m_armed.begin()->second;
        m_armed.erase(m_armed.begin());
        timer->m_armed = false;
        if (timer->m_deadline > m_now) {
            m_now = timer->m_deadline;
        }
        // The callback may re-arm this timer or any other; the loop picks
        // up whatever is due next.
        timer->m_callback();
    }
    if (t > m_now) {
        m_now = t;
    }
}

}  // namespace sim
