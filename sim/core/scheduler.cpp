#include "sim/core/scheduler.h"

namespace sim {

namespace {

// Room for every timer the board's models own, so that the heap does not
// grow during a run.
constexpr std::size_t kInitialHeap = 64;

}  // namespace

Scheduler::Timer::Timer(Scheduler& scheduler, Callback callback)
    : m_scheduler(scheduler), m_callback(std::move(callback))
{
}

Scheduler::Timer::~Timer() { cancel(); }

void Scheduler::Timer::arm_every(Picos first, Picos period)
{
    arm_at(first);
    m_period = period;
}

void Scheduler::Timer::arm_at(Picos deadline)
{
    m_period = 0;
    // A deadline in the past fires at the next advance, never backwards.
    m_deadline = deadline < m_scheduler.m_now ? m_scheduler.m_now : deadline;
    m_sequence = m_scheduler.m_next_sequence++;
    if (m_armed) {
        m_scheduler.restore(m_slot);
    } else {
        m_armed = true;
        m_scheduler.push(*this);
    }
    m_scheduler.note_first();
}

void Scheduler::Timer::arm_in(Picos delay) { arm_at(m_scheduler.m_now + delay); }

void Scheduler::Timer::cancel()
{
    if (m_armed) {
        m_scheduler.remove(*this);
        m_scheduler.note_first();
        m_armed = false;
    }
}

Scheduler::Scheduler() { m_heap.reserve(kInitialHeap); }

void Scheduler::place(std::size_t slot, Timer* timer)
{
    m_heap[slot] = timer;
    timer->m_slot = slot;
}

void Scheduler::sift_up(std::size_t slot)
{
    Timer* const timer = m_heap[slot];
    while (slot > 0) {
        const std::size_t parent = (slot - 1) / 2;
        if (!earlier(timer, m_heap[parent])) {
            break;
        }
        place(slot, m_heap[parent]);
        slot = parent;
    }
    place(slot, timer);
}

void Scheduler::sift_down(std::size_t slot)
{
    Timer* const timer = m_heap[slot];
    const std::size_t count = m_heap.size();
    for (;;) {
        std::size_t child = 2 * slot + 1;
        if (child >= count) {
            break;
        }
        if (child + 1 < count && earlier(m_heap[child + 1], m_heap[child])) {
            ++child;
        }
        if (!earlier(m_heap[child], timer)) {
            break;
        }
        place(slot, m_heap[child]);
        slot = child;
    }
    place(slot, timer);
}

void Scheduler::restore(std::size_t slot)
{
    if (slot > 0 && earlier(m_heap[slot], m_heap[(slot - 1) / 2])) {
        sift_up(slot);
    } else {
        sift_down(slot);
    }
}

void Scheduler::push(Timer& timer)
{
    m_heap.push_back(&timer);
    timer.m_slot = m_heap.size() - 1;
    sift_up(timer.m_slot);
}

void Scheduler::remove(Timer& timer)
{
    const std::size_t slot = timer.m_slot;
    Timer* const last = m_heap.back();
    m_heap.pop_back();
    if (last != &timer) {
        place(slot, last);
        restore(slot);
    }
}

void Scheduler::fire_due(Picos t)
{
    while (!m_heap.empty() && m_heap.front()->m_deadline <= t) {
        Timer* timer = m_heap.front();
        if (timer->m_deadline > m_now) {
            m_now = timer->m_deadline;
        }
        if (timer->m_period != 0) {
            // The next of the series, in place: one sift instead of a
            // removal and an insertion. A series that fell behind (the
            // clock jumped) skips what it missed rather than firing in a
            // burst.
            timer->m_deadline += timer->m_period;
            if (timer->m_deadline <= t) {
                timer->m_deadline = t + timer->m_period;
            }
            timer->m_sequence = m_next_sequence++;
            sift_down(0);
        } else {
            remove(*timer);
            timer->m_armed = false;
        }
        note_first();
        // The callback may re-arm this timer or any other; the loop picks
        // up whatever is due next.
        timer->m_callback();
    }
    if (t > m_now) {
        m_now = t;
    }
}

}  // namespace sim
