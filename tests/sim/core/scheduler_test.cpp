/*
 * Checks the scheduler's timers: they fire in deadline order, ties in arming order, with the clock
 * standing at the deadline while a callback runs. A table of small scenarios covers single rules
 * such as re-arming and cancelling from callbacks, and separate tests cover destroyed timers, time
 * that never goes back and periodic series. The last test drives the scheduler and a simple
 * reference model with the same random moves and compares them after each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/scheduler.h"

namespace {

using sim::Picos;
using sim::Scheduler;

// Three timers, A B C, that record when they fire and may act then.
struct Rig {
    // Declared before the timers, so it is destroyed after them and outlives what refers to it.
    Scheduler scheduler;
    std::vector<std::pair<char, Picos>> fired;
    std::function<void(Rig&, char)> on_fire;
    std::vector<std::unique_ptr<Scheduler::Timer>> timers;

    Rig()
    {
        for (char name : {'A', 'B', 'C'}) {
            // The callback keeps this, so a Rig must stay where it was built.
            timers.push_back(std::make_unique<Scheduler::Timer>(scheduler, [this, name] {
                fired.emplace_back(name, scheduler.now());
                if (on_fire) {
                    on_fire(*this, name);
                }
            }));
        }
    }
    // Only 'A', 'B' and 'C' are valid: 'C' - 'A' is index 2, and another letter would run off the
    // vector.
    Scheduler::Timer& operator[](char name) { return *timers[name - 'A']; }
};

struct Case {
    std::string name;
    std::function<void(Rig&)> setup;
    Picos advance_to;
    std::vector<std::pair<char, Picos>> expected;
};

class SchedulerOrder : public ::testing::TestWithParam<Case> {};

TEST_P(SchedulerOrder, FiresInDeadlineOrderAtTheirDeadlines)
{
    Rig rig;
    GetParam().setup(rig);
    rig.scheduler.advance_to(GetParam().advance_to);
    EXPECT_EQ(rig.fired, GetParam().expected);
    // The clock ends at the requested time even when the last timer fired earlier or none fired.
    EXPECT_EQ(rig.scheduler.now(), GetParam().advance_to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerOrder,
    ::testing::Values(
        Case{"deadline_order",
             [](Rig& r) {
                 r['A'].arm_at(30);
                 r['B'].arm_at(10);
                 r['C'].arm_at(20);
             },
             100, {{'B', 10}, {'C', 20}, {'A', 30}}},
        Case{"ties_in_arming_order",
             [](Rig& r) {
                 // B is armed before A for the same time, so it fires first; the order in which
                 // the timers were built does not matter.
                 r['B'].arm_at(10);
                 r['A'].arm_at(10);
                 r['C'].arm_at(5);
             },
             10, {{'C', 5}, {'B', 10}, {'A', 10}}},
        Case{"rearm_replaces_the_earlier_arming",
             [](Rig& r) {
                 r['A'].arm_at(10);
                 r['B'].arm_at(20);
                 r['A'].arm_at(40);
             },
             100, {{'B', 20}, {'A', 40}}},
        Case{"cancel",
             [](Rig& r) {
                 r['A'].arm_at(10);
                 r['B'].arm_at(20);
                 r['A'].cancel();
             },
             100, {{'B', 20}}},
        Case{"callback_rearms_itself",
             [](Rig& r) {
                 r['A'].arm_at(10);
                 r.on_fire = [](Rig& rig, char name) {
                     if (name == 'A') {
                         // Counts from the deadline being served, not from the target 35: 10, 20,
                         // 30. The arming for 40 stays outstanding.
                         rig['A'].arm_in(10);
                     }
                 };
             },
             35, {{'A', 10}, {'A', 20}, {'A', 30}}},
        Case{"callback_arms_another_before_the_next",
             [](Rig& r) {
                 r['A'].arm_at(10);
                 r['C'].arm_at(20);
                 r.on_fire = [](Rig& rig, char name) {
                     if (name == 'A') {
                         // Armed in the middle of an advance to 100, it must still fire between 10
                         // and 20, so the next timer has to be chosen after each callback.
                         rig['B'].arm_at(15);
                     }
                 };
             },
             100, {{'A', 10}, {'B', 15}, {'C', 20}}},
        Case{"callback_cancels_a_due_one",
             [](Rig& r) {
                 r['A'].arm_at(10);
                 r['B'].arm_at(10);
                 r.on_fire = [](Rig& rig, char name) {
                     if (name == 'A') {
                         // B is due at the same instant, so a scheduler that gathered all due
                         // timers beforehand would fire it wrongly.
                         rig['B'].cancel();
                     }
                 };
             },
             100, {{'A', 10}}},
        Case{"deadline_in_the_past_fires_now",
             [](Rig& r) {
                 // Time is already 50 when A is armed for 10: it fires at 50, and the clock does
                 // not go back to 10.
                 r.scheduler.advance_to(50);
                 r['A'].arm_at(10);
             },
             60, {{'A', 50}}},
        Case{"not_yet_due_stays_armed", [](Rig& r) { r['A'].arm_at(100); }, 99, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Scheduler, ReportsTheEarliestDeadlineAndForgetsDestroyedTimers)
{
    Scheduler scheduler;
    EXPECT_FALSE(scheduler.next_deadline().has_value());
    Scheduler::Timer late(scheduler, [] {});
    late.arm_at(200);
    {
        // The callback fails the test if it runs. The timer dies at the end of the block while
        // still armed for 100, and the advance to 300 passes that time.
        Scheduler::Timer early(scheduler, [] { FAIL() << "a destroyed timer fired"; });
        early.arm_at(100);
        EXPECT_EQ(scheduler.next_deadline(), Picos{100});
    }
    EXPECT_EQ(scheduler.next_deadline(), Picos{200});
    scheduler.advance_to(300);
    // A timer armed once is no longer armed after it has fired.
    EXPECT_FALSE(late.armed());
    EXPECT_FALSE(scheduler.next_deadline().has_value());
}

TEST(Scheduler, NeverMovesBackward)
{
    Scheduler scheduler;
    scheduler.advance_to(500);
    scheduler.advance_to(100);
    EXPECT_EQ(scheduler.now(), Picos{500});
}

TEST(Scheduler, SeriesFiresEveryPeriodAmongOtherTimersAndSkipsWhatAJumpMissed)
{
    Scheduler scheduler;
    std::vector<std::pair<char, Picos>> fired;
    Scheduler::Timer series(scheduler, [&] { fired.push_back({'s', scheduler.now()}); });
    Scheduler::Timer once(scheduler, [&] { fired.push_back({'o', scheduler.now()}); });
    series.arm_every(100, 100);
    once.arm_at(250);
    // Steps of 50 land on each deadline, so no period is missed in this part.
    for (Picos t = 0; t <= 400; t += 50) {
        scheduler.advance_to(t);
    }
    EXPECT_EQ(fired, (std::vector<std::pair<char, Picos>>{{'s', 100}, {'s', 200}, {'o', 250}, {'s', 300}, {'s', 400}}));
    EXPECT_TRUE(series.armed());
    EXPECT_FALSE(once.armed());
    fired.clear();
    scheduler.advance_to(10'000);  // a jump over 96 periods: one firing
    EXPECT_EQ(fired, (std::vector<std::pair<char, Picos>>{{'s', 500}}));
    // The jump fired the deadline 500 and dropped the later ones up to 10'000. The series keeps to
    // multiples of 100, so the next is 10'100.
    EXPECT_EQ(scheduler.next_deadline(), Picos{10'100});
    // Armed again once, it fires once.
    series.arm_at(10'150);
    scheduler.advance_to(20'000);
    // The firings are 500 and 10'150: arm_at replaced the series, so the advance to 20'000 brings
    // no more.
    EXPECT_EQ(fired.size(), 2u);
    EXPECT_FALSE(series.armed());
}

// The order the scheduler promises, kept the plainest way: a scan of every
// armed timer for the least (deadline, arming number).
class ReferenceScheduler {
public:
    explicit ReferenceScheduler(std::size_t timers) : m_timers(timers) {}

    Picos now() const { return m_now; }
    void arm_at(std::size_t id, Picos deadline)
    {
        // A past deadline is raised to the present, and each arming takes a new number, so
        // re-arming a timer puts it behind others with the same deadline.
        m_timers[id] = Armed{std::max(deadline, m_now), m_sequence++};
    }
    void cancel(std::size_t id) { m_timers[id].reset(); }
    bool armed(std::size_t id) const { return m_timers[id].has_value(); }
    std::optional<Picos> next_deadline() const
    {
        const std::optional<std::size_t> id = first();
        return id ? std::optional<Picos>(m_timers[*id]->deadline) : std::nullopt;
    }
    template <typename OnFire>
    void advance_to(Picos t, OnFire on_fire)
    {
        // Looks for the first timer afresh after each callback, which may have armed or cancelled
        // others. Ones armed for t or earlier still fire in this call.
        for (std::optional<std::size_t> id = first(); id && m_timers[*id]->deadline <= t; id = first()) {
            m_now = std::max(m_now, m_timers[*id]->deadline);
            // Disarmed before the callback, so that an arming made inside it is not wiped out
            // afterwards.
            m_timers[*id].reset();
            on_fire(*id);
        }
        // A t in the past leaves the clock alone.
        m_now = std::max(m_now, t);
    }

private:
    struct Armed {
        Picos deadline;
        std::uint64_t sequence;
    };
    // Gives the index of the armed timer with the least deadline, the lower arming number deciding
    // ties, or nothing if none is armed.
    std::optional<std::size_t> first() const
    {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < m_timers.size(); ++i) {
            if (m_timers[i] && (!best || m_timers[i]->deadline < m_timers[*best]->deadline ||
                                (m_timers[i]->deadline == m_timers[*best]->deadline &&
                                 m_timers[i]->sequence < m_timers[*best]->sequence))) {
                best = i;
            }
        }
        return best;
    }
    std::vector<std::optional<Armed>> m_timers;
    Picos m_now = 0;
    std::uint64_t m_sequence = 0;
};

// Many timers with many ties, armed, re-armed and cancelled from outside and
// from their own callbacks: the firing order and times must be the
// reference's, step by step.
TEST(Scheduler, ManyTimersFireInTheOrderOfThePlainModel)
{
    constexpr std::size_t kTimers = 40;
    Scheduler scheduler;
    ReferenceScheduler reference(kTimers);
    std::vector<std::pair<std::size_t, Picos>> fired, expected;

    // What a callback does depends only on who fired, when, and how many
    // fired before, so that both sides make the same moves: re-arm itself,
    // arm or cancel another.
    auto reaction = [](std::size_t id, Picos at, std::size_t count) {
        // Unsigned products wrap, which is well defined, so the mix is repeatable. Its remainder
        // by 4 picks the move, with 3 meaning do nothing, and the bits from 8 up pick the other
        // timer.
        const std::uint64_t h = ((id * 0x9E3779B97F4A7C15ull) ^ (at * 0xBF58476D1CE4E5B9ull) ^
                                 (count * 0x94D049BB133111EBull)) >> 3;
        return std::pair<std::uint64_t, std::size_t>{h % 4, static_cast<std::size_t>((h >> 8) % kTimers)};
    };
    std::vector<std::unique_ptr<Scheduler::Timer>> timers;
    for (std::size_t id = 0; id < kTimers; ++id) {
        // The id is captured by value because the loop variable changes and is gone when the timer
        // fires; the rest is captured by reference and outlives the timers.
        timers.push_back(std::make_unique<Scheduler::Timer>(scheduler, [&, id] {
            const Picos at = scheduler.now();
            fired.emplace_back(id, at);
            // The count already includes this firing; the reference side must also record before
            // it asks, or the two would choose different moves.
            const auto [move, other] = reaction(id, at, fired.size());
            if (move == 0) {
                // A delay of 1 to 7, never 0, so a timer that re-arms itself moves time forward.
                timers[id]->arm_in(1 + at % 7);
            } else if (move == 1) {
                // The added delay can be 0, which makes the other timer due at the very instant
                // being served, and the other can be this timer itself.
                timers[other]->arm_at(at + other % 5);
            } else if (move == 2) {
                timers[other]->cancel();
            }
        }));
    }
    auto on_fire = [&](std::size_t id) {
        // The model sets its clock to the deadline before it calls back, so this is the firing
        // time, as on the scheduler's side.
        const Picos at = reference.now();
        expected.emplace_back(id, at);
        const auto [move, other] = reaction(id, at, expected.size());
        if (move == 0) {
            reference.arm_at(id, at + 1 + at % 7);
        } else if (move == 1) {
            reference.arm_at(other, at + other % 5);
        } else if (move == 2) {
            reference.cancel(other);
        }
    };

    // The seed is fixed and the standard defines this generator's sequence, so a failure comes
    // back at the same step.
    std::mt19937 random(20080226);
    for (int step = 0; step < 4000; ++step) {
        const std::size_t id = random() % kTimers;
        switch (random() % 4) {
        case 0:
        case 1: {
            // Deadlines crowd a few values, some already past.
            Picos deadline = scheduler.now() + random() % 16;
            // Shifts the range to between 4 before now and 11 after. From 102 it gives 98, in the
            // past if now is 100; below 4 it stops at 0, where an unsigned subtraction would wrap
            // to a huge deadline.
            deadline = deadline >= 4 ? deadline - 4 : 0;
            timers[id]->arm_at(deadline);
            reference.arm_at(id, deadline);
            break;
        }
        case 2:
            timers[id]->cancel();
            reference.cancel(id);
            break;
        default: {
            // An advance of 0 is possible and still fires timers that are due at the present time.
            const Picos t = scheduler.now() + random() % 12;
            scheduler.advance_to(t);
            reference.advance_to(t, on_fire);
            break;
        }
        }
        // Compares the whole history at each step and stops at the first difference, so the
        // reported step is the one that caused it.
        ASSERT_EQ(fired, expected) << "at step " << step;
        ASSERT_EQ(scheduler.now(), reference.now());
        ASSERT_EQ(scheduler.next_deadline(), reference.next_deadline());
        for (std::size_t i = 0; i < kTimers; ++i) {
            ASSERT_EQ(timers[i]->armed(), reference.armed(i)) << "timer " << i << " at step " << step;
        }
    }
    // Two empty histories would also be equal; this makes sure that enough timers really fired.
    EXPECT_GT(fired.size(), 1000u);
}

}  // namespace
