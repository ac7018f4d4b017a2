// The message queue: capacity, the merge of moves, the producers' mutex,
// draining and its result, and the consumer's critical section.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/hw_access.h"
#include "tests/unit/widgets/widget_support.h"
#include "widgets/widget.h"

namespace wtest {
namespace {

using Queue = WidgetTest;

std::uint32_t Pending() { return (g_ulMQWrite + WIDGET_QUEUE_SIZE - g_ulMQRead) % WIDGET_QUEUE_SIZE; }

const volatile tWidgetQueueEntry& Newest() {
    return g_pMQ[(g_ulMQWrite + WIDGET_QUEUE_SIZE - 1) % WIDGET_QUEUE_SIZE];
}

// Moves both indices to `start`, as after that many messages were drained.
void StartAt(std::uint32_t start) {
    g_ulMQRead = start;
    g_ulMQWrite = start;
}

TEST_F(Queue, AnEntryHoldsTheMessageWithItsDeliveryFlags) {
    Probe p("P");
    struct Case {
        std::uint32_t post, stop, flags;
    } cases[] = {{0, 0, 0}, {1, 0, WQ_POST_ORDER}, {0, 5, WQ_STOP_ON_SUCCESS},
                 {7, 1, WQ_POST_ORDER | WQ_STOP_ON_SUCCESS}};
    for (const Case& c : cases) {
        ASSERT_EQ(WidgetMessageQueueAdd(p.w(), WMSG_PAINT, 11, 22, c.post, c.stop), 1);
        EXPECT_EQ(Newest().ulFlags, c.flags);
        EXPECT_EQ(Newest().pWidget, p.w());
        EXPECT_EQ(Newest().ulMessage, static_cast<std::uint32_t>(WMSG_PAINT));
        EXPECT_EQ(Newest().ulParam1, 11u);
        EXPECT_EQ(Newest().ulParam2, 22u);
    }
    EXPECT_EQ(Pending(), 4u);
}

TEST_F(Queue, APointerMessageIsQueuedForTheRootPostOrderStopOnSuccess) {
    EXPECT_EQ(WidgetPointerMessage(WMSG_POINTER_DOWN, -4, 400), 1);
    EXPECT_EQ(Newest().pWidget, &g_sRoot);
    EXPECT_EQ(Newest().ulFlags, static_cast<std::uint32_t>(WQ_POST_ORDER | WQ_STOP_ON_SUCCESS));
    EXPECT_EQ(static_cast<std::int32_t>(Newest().ulParam1), -4);
    EXPECT_EQ(Newest().ulParam2, 400u);
}

// Fifteen wait at most; the sixteenth is refused unless it is a move that
// merges. Run at several starting indices, so that the ring wraps.
class QueueFull : public WidgetTestWithParam<std::uint32_t> {};

TEST_P(QueueFull, TheSixteenthIsRefusedAndTheFifteenArriveInOrder) {
    StartAt(GetParam());
    Probe target[15] = {Probe("0"), Probe("1"), Probe("2"), Probe("3"), Probe("4"),
                        Probe("5"), Probe("6"), Probe("7"), Probe("8"), Probe("9"),
                        Probe("10"), Probe("11"), Probe("12"), Probe("13"), Probe("14")};
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(WidgetMessageQueueAdd(target[i].w(), WMSG_PAINT, i, 0, 0, 0), 1) << i;
    ASSERT_EQ(Pending(), 15u);

    Probe extra("extra");
    EXPECT_EQ(WidgetMessageQueueAdd(extra.w(), WMSG_PAINT, 0, 0, 0, 0), 0);
    EXPECT_EQ(WidgetPointerMessage(WMSG_POINTER_DOWN, 1, 2), 0);
    EXPECT_EQ(WidgetPointerMessage(WMSG_POINTER_MOVE, 1, 2), 0) << "newest is no move";
    EXPECT_EQ(Pending(), 15u);
    EXPECT_EQ(g_ucMQMutex, 0) << "a refusal releases the mutex";

    WidgetMessageQueueProcess();
    std::vector<Seen> expected;
    for (int i = 0; i < 15; ++i) expected.push_back({target[i].name, WMSG_PAINT, i, 0});
    EXPECT_EQ(SeenLog(), expected);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_EQ(WidgetMessageQueueAdd(extra.w(), WMSG_PAINT, 0, 0, 0, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(StartIndex, QueueFull, ::testing::Values(0u, 1u, 9u, 15u));

TEST_F(Queue, AFullQueueEndingInAMoveStillTakesAMoveByMerging) {
    Probe p("P");
    for (int i = 0; i < 14; ++i) ASSERT_EQ(WidgetMessageQueueAdd(p.w(), WMSG_PAINT, 0, 0, 0, 0), 1);
    ASSERT_EQ(WidgetPointerMessage(WMSG_POINTER_MOVE, 1, 1), 1);
    ASSERT_EQ(Pending(), 15u);
    EXPECT_EQ(WidgetPointerMessage(WMSG_POINTER_MOVE, 8, 9), 1);
    EXPECT_EQ(Pending(), 15u);
    EXPECT_EQ(Newest().ulParam1, 8u);
    EXPECT_EQ(Newest().ulParam2, 9u);
    EXPECT_EQ(WidgetPointerMessage(WMSG_POINTER_UP, 8, 9), 0);
}

// What a move meets at the newest pending entry.
struct MergeCase {
    const char* what;
    std::vector<std::uint32_t> before; // messages already pending, oldest first
    bool merges;
};

class QueueMerge : public WidgetTestWithParam<MergeCase> {};

TEST_P(QueueMerge, AMoveReplacesOnlyANewestPendingMove) {
    // The second run starts at 15, so that the newest entry lies at the
    // last index while the write index has wrapped to 0 or beyond.
    for (std::uint32_t start : {5u, 15u}) {
        ResetWidgets();
        StartAt(start);
        Probe p("P");
        for (std::uint32_t m : GetParam().before)
            ASSERT_EQ(WidgetMessageQueueAdd(p.w(), m, 1, 2, 0, 0), 1);
        std::uint32_t pending = Pending();

        EXPECT_EQ(WidgetPointerMessage(WMSG_POINTER_MOVE, -30, 40), 1);

        if (GetParam().merges) {
            EXPECT_EQ(Pending(), pending);
            EXPECT_EQ(Newest().pWidget, p.w()) << "the entry keeps its widget";
            EXPECT_EQ(Newest().ulFlags, 0u) << "and its flags";
        } else {
            EXPECT_EQ(Pending(), pending + 1);
            EXPECT_EQ(Newest().pWidget, &g_sRoot);
        }
        EXPECT_EQ(Newest().ulMessage, static_cast<std::uint32_t>(WMSG_POINTER_MOVE));
        EXPECT_EQ(static_cast<std::int32_t>(Newest().ulParam1), -30);
        EXPECT_EQ(Newest().ulParam2, 40u);
        EXPECT_EQ(g_ucMQMutex, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Newest, QueueMerge,
    ::testing::Values(MergeCase{"empty", {}, false},
                      MergeCase{"move", {WMSG_POINTER_MOVE}, true},
                      MergeCase{"paint, move", {WMSG_PAINT, WMSG_POINTER_MOVE}, true},
                      MergeCase{"move, paint", {WMSG_POINTER_MOVE, WMSG_PAINT}, false},
                      MergeCase{"down", {WMSG_POINTER_DOWN}, false},
                      MergeCase{"up", {WMSG_POINTER_UP}, false}),
    [](const auto& info) {
        std::string s;
        for (char c : std::string(info.param.what)) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return s;
    });

TEST_F(Queue, AMoveAfterTheMoveWasDeliveredTakesANewEntry) {
    ASSERT_EQ(WidgetPointerMessage(WMSG_POINTER_MOVE, 1, 1), 1);
    WidgetMessageQueueProcess();
    // The old entry still holds a move, but it is no longer pending.
    ASSERT_EQ(WidgetPointerMessage(WMSG_POINTER_MOVE, 2, 2), 1);
    EXPECT_EQ(Pending(), 1u);
}

// ---------------------------------------------------------------------------
// The mutex

TEST_F(Queue, TheMutexIsOneAttemptThatNeverWaits) {
    unsigned char ucMutex = 0;
    EXPECT_EQ(WidgetMutexGet(&ucMutex), 0u);
    EXPECT_EQ(ucMutex, 1);
    EXPECT_NE(WidgetMutexGet(&ucMutex), 0u);
    EXPECT_EQ(ucMutex, 1) << "a failed attempt leaves the holder's byte";
    WidgetMutexPut(&ucMutex);
    EXPECT_EQ(ucMutex, 0);
    EXPECT_EQ(WidgetMutexGet(&ucMutex), 0u);
    EXPECT_TRUE(port.log().empty()) << "no register access inside the attempt";
}

TEST_F(Queue, AProducerThatFindsTheMutexHeldDropsItsMessage) {
    Probe p("P");
    ASSERT_EQ(WidgetPointerMessage(WMSG_POINTER_MOVE, 1, 1), 1);
    const std::uint32_t write = g_ulMQWrite;

    g_ucMQMutex = 1; // the main loop was interrupted inside WidgetMessageQueueAdd
    EXPECT_EQ(WidgetMessageQueueAdd(p.w(), WMSG_PAINT, 0, 0, 0, 0), 0);
    EXPECT_EQ(WidgetPointerMessage(WMSG_POINTER_MOVE, 7, 7), 0) << "not even merged";
    EXPECT_EQ(g_ulMQWrite, write);
    EXPECT_EQ(Newest().ulParam1, 1u);
    EXPECT_EQ(g_ucMQMutex, 1) << "the holder's mutex is not released by the loser";

    g_ucMQMutex = 0;
    EXPECT_EQ(WidgetMessageQueueAdd(p.w(), WMSG_PAINT, 0, 0, 0, 0), 1);
    EXPECT_EQ(WidgetPointerMessage(WMSG_POINTER_MOVE, 7, 7), 1);
    EXPECT_EQ(g_ucMQMutex, 0);
}

// ---------------------------------------------------------------------------
// Draining

// The queue only reports; whether an empty pass means idle is the main
// loop's call.
TEST_F(Queue, ProcessSaysWhetherItDeliveredAnything) {
    Probe p("P", 1);
    WidgetAdd(&g_sRoot, p.w());
    EXPECT_EQ(WidgetMessageQueueProcess(), 0u);
    EXPECT_TRUE(SeenLog().empty());
    EXPECT_EQ(port.idle_polls(), 0u);

    WidgetMessageQueueAdd(p.w(), WMSG_PAINT, 0, 0, 0, 0);
    EXPECT_NE(WidgetMessageQueueProcess(), 0u);
    EXPECT_EQ(SeenNames(), (std::vector<std::string>{"P"}));
    EXPECT_EQ(port.idle_polls(), 0u);
    EXPECT_EQ(WidgetMessageQueueProcess(), 0u);
}

TEST_F(Queue, DeliveryFollowsEachEntrysFlags) {
    Probe parent("parent"), child("child", 1);
    WidgetAdd(&g_sRoot, parent.w());
    WidgetAdd(parent.w(), child.w());
    WidgetMessageQueueAdd(parent.w(), WMSG_PAINT, 0, 0, 0, 0);        // pre-order
    WidgetMessageQueueAdd(parent.w(), WMSG_PAINT, 0, 0, 1, 0);        // post-order
    WidgetMessageQueueAdd(parent.w(), WMSG_PAINT, 0, 0, 1, 1);        // post, stop
    WidgetMessageQueueProcess();
    EXPECT_EQ(SeenNames(), (std::vector<std::string>{"parent", "child", "child", "parent", "child"}));
}

TEST_F(Queue, WhatAHandlerQueuesDuringTheDrainIsDeliveredInTheSameCall) {
    static Probe button("button", 1), hint("hint");
    button = Probe("button", 1);
    hint = Probe("hint");
    WidgetAdd(&g_sRoot, button.w());
    // The click handler queues a paint for the hint line.
    button.on_message = [](Probe*, std::uint32_t msg) {
        if (msg == WMSG_POINTER_DOWN) WidgetMessageQueueAdd(hint.w(), WMSG_PAINT, 0, 0, 0, 0);
    };
    WidgetPointerMessage(WMSG_POINTER_DOWN, 0, 0);
    WidgetMessageQueueProcess();
    EXPECT_EQ(SeenNames(), (std::vector<std::string>{"button", "hint"}));
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(Queue, AnInterruptThatQueuesBetweenEntriesIsServedInTheSameCall) {
    Probe a("a"), b("b");
    static tWidget* s_b;
    s_b = b.w();
    WidgetMessageQueueAdd(a.w(), WMSG_PAINT, 0, 0, 0, 0);
    // The first register access that can take an interrupt is the end of
    // the consumer's critical section.
    port.at_access(1, [] { WidgetMessageQueueAdd(s_b, WMSG_PAINT, 0, 0, 0, 0); });
    WidgetMessageQueueProcess();
    EXPECT_EQ(SeenNames(), (std::vector<std::string>{"a", "b"}));
}

// ---------------------------------------------------------------------------
// The consumer's copy against a producer's merge

std::uint32_t g_read_when_taken = 0;
std::size_t g_seen_when_taken = 0;
bool g_interrupt_ran = false;

// An interrupt that arrives at the consumer's first access (its mask) is
// held until the entry has been copied and released, and is taken before
// the entry is delivered.
TEST_F(Queue, TheConsumerTakesAnEntryInOneMaskedSectionAndRestoresTheMask) {
    Probe p("P");
    g_interrupt_ran = false;
    WidgetMessageQueueAdd(p.w(), WMSG_PAINT, 0, 0, 0, 0);
    port.at_access(1, [] {
        g_interrupt_ran = true;
        g_read_when_taken = g_ulMQRead;
        g_seen_when_taken = SeenLog().size();
    });
    WidgetMessageQueueProcess();
    ASSERT_TRUE(g_interrupt_ran);
    EXPECT_EQ(g_read_when_taken, 1u) << "the entry was not yet released";
    EXPECT_EQ(g_seen_when_taken, 0u) << "the mask outlived the take";
    EXPECT_FALSE(port.primask());
}

TEST_F(Queue, TheConsumerLeavesAMaskThatWasAlreadySet) {
    Probe p("P");
    WidgetMessageQueueAdd(p.w(), WMSG_PAINT, 0, 0, 0, 0);
    SimPrimaskSwap(1);
    WidgetMessageQueueProcess();
    EXPECT_TRUE(port.primask());
    EXPECT_EQ(SeenNames(), (std::vector<std::string>{"P"}));
}

// A move is pending (alone, or behind a paint) when a producer in an
// interrupt merges a new position. The interrupt is raised at each access
// in turn of the consumer's takes: the mask and the release of each. Whenever it comes, the producer is told 1, the last position
// delivered is the new one, and no delivered position mixes old and new.
struct RaceCase {
    bool paint_first;
    std::uint64_t access;
};

class QueueMergeRace : public WidgetTestWithParam<RaceCase> {};

Probe* g_holder = nullptr;
std::int32_t g_producer_result = -1;

TEST_P(QueueMergeRace, AMergeAtAnyMomentOfTheCopyIsNeitherLostNorTorn) {
    Probe holder("holder", 1), screen("screen");
    g_holder = &holder;
    g_producer_result = -1;
    WidgetAdd(&g_sRoot, holder.w());
    g_pPointerWidget = holder.w(); // it took the pointer-down earlier

    if (GetParam().paint_first) WidgetMessageQueueAdd(screen.w(), WMSG_PAINT, 0, 0, 0, 0);
    ASSERT_EQ(WidgetPointerMessage(WMSG_POINTER_MOVE, 100, 200), 1);

    port.at_access(GetParam().access, [] {
        g_producer_result = WidgetPointerMessage(WMSG_POINTER_MOVE, 300, 400);
    });
    WidgetMessageQueueProcess();

    ASSERT_EQ(g_producer_result, 1) << "the interrupt ran and its move was taken";
    std::vector<Seen> moves;
    for (const Seen& s : SeenLog())
        if (s.msg == WMSG_POINTER_MOVE) moves.push_back(s);
    ASSERT_FALSE(moves.empty());
    for (const Seen& m : moves) {
        const bool old_pos = m.x == 100 && m.y == 200;
        const bool new_pos = m.x == 300 && m.y == 400;
        EXPECT_TRUE(old_pos || new_pos) << "torn: " << m.x << "," << m.y;
    }
    EXPECT_EQ(moves.back().x, 300) << "the merged move was lost";
    EXPECT_EQ(moves.back().y, 400);
    EXPECT_EQ(Pending(), 0u);
}

std::vector<RaceCase> RaceCases() {
    std::vector<RaceCase> cases;
    // One take is two accesses: the mask and its release.
    for (std::uint64_t n = 1; n <= 2; ++n) cases.push_back({false, n});
    for (std::uint64_t n = 1; n <= 4; ++n) cases.push_back({true, n});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryAccess, QueueMergeRace, ::testing::ValuesIn(RaceCases()),
                         [](const auto& info) {
                             return std::string(info.param.paint_first ? "BehindPaint" : "Alone") +
                                    "_Access" + std::to_string(info.param.access);
                         });

} // namespace
} // namespace wtest
