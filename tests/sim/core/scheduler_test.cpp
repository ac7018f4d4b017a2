#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/scheduler.h"

namespace {

using sim::Picos;
using sim::Scheduler;

// Three timers, A B C, that record when they fire and may act then.
struct Rig {
    Scheduler scheduler;
    std::vector<std::pair<char, Picos>> fired;
    std::function<void(Rig&, char)> on_fire;
    std::vector<std::unique_ptr<Scheduler::Timer>> timers;

    Rig()
    {
        for (char name : {'A', 'B', 'C'}) {
            timers.push_back(std::make_unique<Scheduler::Timer>(scheduler, [this, name] {
                fired.emplace_back(name, scheduler.now());
                if (on_fire) {
                    on_fire(*this, name);
                }
            }));
        }
    }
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
                         rig['B'].cancel();
                     }
                 };
             },
             100, {{'A', 10}}},
        Case{"deadline_in_the_past_fires_now",
             [](Rig& r) {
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
        Scheduler::Timer early(scheduler, [] { FAIL() << "a destroyed timer fired"; });
        early.arm_at(100);
        EXPECT_EQ(scheduler.next_deadline(), Picos{100});
    }
    EXPECT_EQ(scheduler.next_deadline(), Picos{200});
    scheduler.advance_to(300);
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

}  // namespace
