// The one event scheduler that drives every hardware model.
//
// Models own Timer objects and arm them for a virtual deadline; the CPU
// advances the clock and the scheduler fires whatever fell due, in deadline
// order (ties in arming order). A firing callback sees now() equal to its own
// deadline and may re-arm any timer, its own included.
//
// Timers are armed for every byte a serial port shifts, so the queue is a
// binary heap of the armed timers, each timer knowing its slot: arming,
// re-arming and cancelling allocate nothing once the heap has grown to the
// number of timers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "sim/core/time.h"

namespace sim {

class Scheduler {
public:
    using Callback = std::function<void()>;

    class Timer {
    public:
        Timer(Scheduler& scheduler, Callback callback);
        ~Timer();
        Timer(const Timer&) = delete;
        Timer& operator=(const Timer&) = delete;

        void arm_at(Picos deadline);   // replaces any earlier arming
        void arm_in(Picos delay);      // relative to scheduler.now()
        // Fires at `first` and every `period` after it until cancelled or
        // armed again; each firing re-arms in place, before the callback
        // runs (so a callback that throws does not stop the series). After
        // a jump of the clock past several periods it fires once, and next
        // a period after the jump.
        void arm_every(Picos first, Picos period);
        void cancel();
        bool armed() const { return m_armed; }
        Scheduler& scheduler() const { return m_scheduler; }
        Picos deadline() const { return m_deadline; }

    private:
        friend class Scheduler;
        Scheduler& m_scheduler;
        Callback m_callback;
        Picos m_deadline = 0;
        Picos m_period = 0;  // 0: fires once
        std::uint64_t m_sequence = 0;
        std::size_t m_slot = 0;  // index in the heap while armed
        bool m_armed = false;
    };

    Scheduler();

    Picos now() const { return m_now; }

    // A model that answers a register read with a value that only one of
    // its own events can change says so here, inside its read. The CPU
    // takes the mark right after the access: a firmware loop that does
    // nothing but read that register again then lands straight on its
    // last read before the next event, reading what it would have read.
    void hold_read() { m_read_held = true; }
    bool take_read_held()
    {
        const bool held = m_read_held;
        m_read_held = false;
        return held;
    }

    // Deadline of the earliest armed timer, if any.
    std::optional<Picos> next_deadline() const
    {
        if (m_heap.empty()) {
            return std::nullopt;
        }
        return m_heap.front()->m_deadline;
    }

    // The CPU's access path in one compare: before limit() nothing is due
    // and nobody asked to be looked at, so the clock may simply move. It is
    // the first deadline, or 0 while a model has asked for attention (an
    // interrupt became ready, the host has work). The CPU clears the request
    // when it has looked.
    Picos limit() const { return m_limit; }
    void request_attention()
    {
        m_attention = true;
        m_limit = 0;
    }
    void clear_attention()
    {
        m_attention = false;
        m_limit = m_first_deadline;
    }
    // Moves the clock to `t`, which must be before limit() and not before
    // now(): nothing fires.
    void move_before_limit(Picos t) { m_now = t; }

    // Moves the clock forward to `t` (never backward), firing every timer
    // whose deadline is at or before `t`.
    void advance_to(Picos t)
    {
        if (t >= m_first_deadline) {
            fire_due(t);
        } else if (t > m_now) {
            m_now = t;
        }
    }

private:
    static bool earlier(const Timer* a, const Timer* b)
    {
        return a->m_deadline != b->m_deadline ? a->m_deadline < b->m_deadline : a->m_sequence < b->m_sequence;
    }
    void fire_due(Picos t);
    void push(Timer& timer);
    void remove(Timer& timer);
    void place(std::size_t slot, Timer* timer);
    void sift_up(std::size_t slot);
    void sift_down(std::size_t slot);
    void restore(std::size_t slot);  // after the key at `slot` changed
    void note_first()
    {
        m_first_deadline = m_heap.empty() ? kNone : m_heap.front()->m_deadline;
        m_limit = m_attention ? 0 : m_first_deadline;
    }

    static constexpr Picos kNone = ~Picos{0};

    Picos m_now = 0;
    std::uint64_t m_next_sequence = 0;
    std::vector<Timer*> m_heap;  // min-heap on (deadline, sequence)
    // The front's deadline, or kNone, kept here so that an advance with
    // nothing due reads no timer.
    Picos m_first_deadline = kNone;
    Picos m_limit = kNone;
    bool m_attention = false;
    bool m_read_held = false;
};

}  // namespace sim
