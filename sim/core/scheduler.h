// The one event scheduler that drives every hardware model.
//
// Models own Timer objects and arm them for a virtual deadline; the CPU
// advances the clock and the scheduler fires whatever fell due, in deadline
// order (ties in arming order). A firing callback sees now() equal to its own
// deadline and may re-arm any timer, its own included.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>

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
        void cancel();
        bool armed() const { return m_armed; }
        Picos deadline() const { return m_deadline; }

    private:
        friend class Scheduler;
        Scheduler& m_scheduler;
        Callback m_callback;
        Picos m_deadline = 0;
        std::uint64_t m_sequence = 0;
        bool m_armed = false;
    };

    Picos now() const { return m_now; }

    // Deadline of the earliest armed timer, if any.
    std::optional<Picos> next_deadline() const;

    // Moves the clock forward to `t` (never backward), firing every timer
    // whose deadline is at or before `t`.
    void advance_to(Picos t);

private:
    using Key = std::pair<std::pair<Picos, std::uint64_t>, Timer*>;
    void insert(Timer& timer);
    void remove(Timer& timer);

    Picos m_now = 0;
    std::uint64_t m_next_sequence = 0;
    std::set<Key> m_armed;
};

}  // namespace sim
