// The widget tree: adding and removing, the two delivery orders and pointer
// capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/unit/widgets/widget_support.h"
#include "widgets/widget.h"

namespace wtest {
namespace {

using Names = std::vector<std::string>;

// Follows the raw links instead of calling the widget code, so the tests see the sibling order
// exactly as it is stored.
std::vector<tWidget*> Children(tWidget* parent) {
    std::vector<tWidget*> out;
    for (tWidget* c = parent->pChild; c; c = c->pNext) out.push_back(c);
    return out;
}

// root
// +- A
// |  +- A1
// |  |  +- A1a
// |  +- A2
// +- B
// |  +- B1
// +- C
struct Sample {
    Probe a{"A"}, a1{"A1"}, a1a{"A1a"}, a2{"A2"}, b{"B"}, b1{"B1"}, c{"C"};
    // The tree links to the members themselves, so the sample has to outlive every walk over it,
    // and a copy would still point at the original's probes. Siblings are added in the order of
    // the drawing, because WidgetAdd appends.
    explicit Sample(tWidget* root = &g_sRoot) {
        WidgetAdd(root, a.w());
        WidgetAdd(root, b.w());
        WidgetAdd(root, c.w());
        WidgetAdd(a.w(), a1.w());
        WidgetAdd(a.w(), a2.w());
        WidgetAdd(a1.w(), a1a.w());
        WidgetAdd(b.w(), b1.w());
    }
};

using Tree = WidgetTest;
using PreOrder = WidgetTest;
using PostOrder = WidgetTest;

// ---------------------------------------------------------------------------
// Building the tree

TEST_F(Tree, AddAppendsAfterExistingChildrenAndSetsTheParent) {
    Probe p("P"), x("X"), y("Y"), z("Z");
    WidgetAdd(p.w(), x.w());
    WidgetAdd(p.w(), y.w());
    WidgetAdd(p.w(), z.w());
    EXPECT_EQ(Children(p.w()), (std::vector<tWidget*>{x.w(), y.w(), z.w()}));
    for (Probe* c : {&x, &y, &z}) EXPECT_EQ(c->base.pParent, p.w());
}

// Only x is passed to WidgetAdd; y has to arrive through x's own pNext. The parent links are set
// by hand, as a static table would have them.
TEST_F(Tree, AddAppendsAChainThatAStaticTableLinkedAlready) {
    Probe p("P"), first("first"), x("X"), y("Y");
    WidgetAdd(p.w(), first.w());
    x.base.pNext = y.w();
    x.base.pParent = y.base.pParent = p.w();
    WidgetAdd(p.w(), x.w());
    EXPECT_EQ(Children(p.w()), (std::vector<tWidget*>{first.w(), x.w(), y.w()}));
}

// Covers a child with a sibling after it and the last child. Appending x again blindly would link
// y back to x, and the walk in Children would never end.
TEST_F(Tree, AddAWidgetAlreadyUnderTheParentIsListedOnce) {
    Probe p("P"), x("X"), y("Y");
    WidgetAdd(p.w(), x.w());
    WidgetAdd(p.w(), y.w());
    for (Probe* again : {&x, &y}) {
        WidgetAdd(p.w(), again->w());
        EXPECT_EQ(Children(p.w()), (std::vector<tWidget*>{x.w(), y.w()}));
    }
}

// Removing the first child changes the parent's pChild, while removing a later one changes the
// previous sibling's pNext, so each position is its own case.
struct RemoveCase {
    int index;                 // which of the three children goes
    std::vector<int> remaining;
};

using RemoveSibling = WidgetTestWithParam<RemoveCase>;

// With index 1 the list goes from 0, 1, 2 to 0, 2, and to 0, 2, 1 once the child is hung back. The
// grandchild is attached before the removal, so its link is checked through the whole round trip.
TEST_P(RemoveSibling, UnlinksOnlyThatChildAndKeepsItsSubtree) {
    Probe p("P"), k0("0"), k1("1"), k2("2"), grandchild("g");
    Probe* kids[] = {&k0, &k1, &k2};
    for (Probe* k : kids) WidgetAdd(p.w(), k->w());
    Probe* gone = kids[GetParam().index];
    WidgetAdd(gone->w(), grandchild.w());

    WidgetRemove(gone->w());

    std::vector<tWidget*> expected;
    for (int i : GetParam().remaining) expected.push_back(kids[i]->w());
    EXPECT_EQ(Children(p.w()), expected);
    // A leftover sibling link would drag the following children along when the widget is added
    // again, since WidgetAdd accepts whole chains.
    EXPECT_EQ(gone->base.pNext, nullptr);
    EXPECT_EQ(gone->base.pParent, p.w()) << "the parent link stays";
    EXPECT_EQ(gone->base.pChild, grandchild.w()) << "the subtree leaves whole";

    // A second removal finds it gone and changes nothing.
    WidgetRemove(gone->w());
    EXPECT_EQ(Children(p.w()), expected);

    // And it can be hung back, at the end.
    WidgetAdd(p.w(), gone->w());
    expected.push_back(gone->w());
    EXPECT_EQ(Children(p.w()), expected);
    EXPECT_EQ(gone->base.pChild, grandchild.w());
}

INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, RemoveSibling,
                         ::testing::Values(RemoveCase{0, {1, 2}}, RemoveCase{1, {0, 2}},
                                           RemoveCase{2, {0, 1}}));

// x has no parent, so there is no child list to unlink it from. The hand-made pNext shows whether
// the call touched the widget anyway.
TEST_F(Tree, RemoveAWidgetNeverAddedIsLeftAlone) {
    Probe x("X"), y("Y");
    x.base.pNext = y.w();
    WidgetRemove(x.w());
    EXPECT_EQ(x.base.pNext, y.w());
}

TEST_F(Tree, IsInTreeFindsTheWidgetItselfAndItsDescendantsOnly) {
    Sample t;
    EXPECT_EQ(WidgetIsInTree(t.a.w(), t.a.w()), 1);
    EXPECT_EQ(WidgetIsInTree(t.a.w(), t.a1a.w()), 1);
    EXPECT_EQ(WidgetIsInTree(t.a.w(), t.a2.w()), 1);
    // A's own pNext leads to B, so a search that followed the starting widget's sibling link would
    // wrongly find B and B1.
    EXPECT_EQ(WidgetIsInTree(t.a.w(), t.b.w()), 0) << "a later sibling";
    EXPECT_EQ(WidgetIsInTree(t.a.w(), t.b1.w()), 0) << "a later sibling's child";
    EXPECT_EQ(WidgetIsInTree(t.a1.w(), t.a.w()), 0) << "the parent";
    EXPECT_EQ(WidgetIsInTree(&g_sRoot, t.c.w()), 1);
}

// ---------------------------------------------------------------------------
// Delivery orders

TEST_F(PreOrder, ParentsFirstAndEachSubtreeBeforeTheNextSibling) {
    Sample t;
    LogRoot();
    EXPECT_EQ(WidgetMessageSendPreOrder(&g_sRoot, WMSG_PAINT, 0, 0, 0), 0u);
    EXPECT_EQ(SeenNames(), (Names{"root", "A", "A1", "A1a", "A2", "B", "B1", "C"}));
}

TEST_F(PreOrder, ASubtreeWalkDoesNotLeaveTheSubtree) {
    Sample t;
    WidgetMessageSendPreOrder(t.a.w(), WMSG_PAINT, 0, 0, 0);
    EXPECT_EQ(SeenNames(), (Names{"A", "A1", "A1a", "A2"}));
    // The second walk starts at a leaf: with no child to enter, it must end there instead of
    // climbing to A1 and going on to A2.
    SeenLog().clear();
    WidgetMessageSendPreOrder(t.a1a.w(), WMSG_PAINT, 0, 0, 0);
    EXPECT_EQ(SeenNames(), (Names{"A1a"}));
}

// Walks that climb several levels at once: A's last child A2 has children,
// and so has A2's and B's. Every node's walk, in both orders, against a
// recursive walk of the same tree.
struct Deep {
    // In pre-order the widget after A2a1 is B, reached by climbing through A2a and A2 to A,
    // because neither A2a1, A2a nor A2 has a next sibling. In post-order B1a is followed by B1, B
    // and the root, one level at a time.
    Probe a{"A"}, a1{"A1"}, a2{"A2"}, a2a{"A2a"}, a2a1{"A2a1"}, b{"B"}, b1{"B1"}, b1a{"B1a"};
    Deep() {
        WidgetAdd(&g_sRoot, a.w());
        WidgetAdd(&g_sRoot, b.w());
        WidgetAdd(a.w(), a1.w());
        WidgetAdd(a.w(), a2.w());
        WidgetAdd(a2.w(), a2a.w());
        WidgetAdd(a2a.w(), a2a1.w());
        WidgetAdd(b.w(), b1.w());
        WidgetAdd(b1.w(), b1a.w());
    }
    std::vector<tWidget*> all() {
        return {&g_sRoot, a.w(), a1.w(), a2.w(), a2a.w(), a2a1.w(), b.w(), b1.w(), b1a.w()};
    }
};

// g_sRoot is a plain tWidget, not the head of a Probe, so it must be recognised before the cast.
std::string NameOf(tWidget* w) {
    return w == &g_sRoot ? "root" : reinterpret_cast<Probe*>(w)->name;
}

// Recursion keeps the way back on the call stack and needs no parent links, so it gives an answer
// independent of how the tested walks climb. Visiting before or after the children is the only
// difference between the orders.
void Reference(tWidget* w, bool pre, Names& out) {
    if (pre) out.push_back(NameOf(w));
    for (tWidget* c = w->pChild; c; c = c->pNext) Reference(c, pre, out);
    if (!pre) out.push_back(NameOf(w));
}

// Uses each of the nine widgets as a start, in both orders, and then checks WidgetIsInTree for
// every pair of start and target against the same reference.
TEST_F(WidgetTest, SubtreeWalksClimbBackToTheirStartAndNoFurther) {
    Deep t;
    LogRoot();
    for (tWidget* start : t.all()) {
        SCOPED_TRACE(NameOf(start));
        for (bool pre : {true, false}) {
            Names want;
            Reference(start, pre, want);
            SeenLog().clear();
            if (pre)
                WidgetMessageSendPreOrder(start, WMSG_PAINT, 0, 0, 0);
            else
                WidgetMessageSendPostOrder(start, WMSG_PAINT, 0, 0, 0);
            EXPECT_EQ(SeenNames(), want) << (pre ? "pre-order" : "post-order");
        }
        Names inside;
        Reference(start, true, inside);
        // Membership is looked up by name, which works because the names in this tree are unique.
        for (tWidget* w : t.all()) {
            bool in = std::find(inside.begin(), inside.end(), NameOf(w)) != inside.end();
            EXPECT_EQ(WidgetIsInTree(start, w), in ? 1 : 0) << NameOf(w);
        }
    }
}

// A1 answers 7. With the last argument 1 the walk ends there and returns the 7; with 0 the same
// answer is ignored, A1a and A2 are still visited, and the result is 0.
TEST_F(PreOrder, StopsAtTheFirstSuccessOnlyWhenAsked) {
    Sample t;
    t.a1.result = 7;
    EXPECT_EQ(WidgetMessageSendPreOrder(t.a.w(), WMSG_PAINT, 0, 0, 1), 7u);
    EXPECT_EQ(SeenNames(), (Names{"A", "A1"}));
    SeenLog().clear();
    EXPECT_EQ(WidgetMessageSendPreOrder(t.a.w(), WMSG_PAINT, 0, 0, 0), 0u);
    EXPECT_EQ(SeenNames(), (Names{"A", "A1", "A1a", "A2"}));
}

TEST_F(PostOrder, APointerDownNobodyTakesReachesEveryWidgetRootLast) {
    Sample t;
    LogRoot();
    EXPECT_EQ(WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_DOWN, 5, 6, 1), 0u);
    EXPECT_EQ(SeenNames(), (Names{"A1a", "A1", "A2", "A", "B1", "B", "C", "root"}));
    EXPECT_EQ(g_pPointerWidget, nullptr);
}

// A2 comes before B1 in post-order, so it takes the down although both would accept it. From then
// on the capture decides who gets the message, not the position or the tree walk.
TEST_F(PostOrder, TheFirstTakerCapturesAndMovesAndUpGoToItAlone) {
    Sample t;
    LogRoot();
    t.a2.result = 1;
    t.b1.result = 1; // later in post-order: must not see the down

    EXPECT_EQ(WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_DOWN, 10, 20, 1), 1u);
    EXPECT_EQ(SeenNames(), (Names{"A1a", "A1", "A2"}));
    EXPECT_EQ(g_pPointerWidget, t.a2.w());

    SeenLog().clear();
    // Wherever the touch goes, and whatever widget the walk is started at.
    WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_MOVE, static_cast<std::uint32_t>(-3), 999, 1);
    // C's subtree does not contain A2 and the stop flag is 0, yet the move still goes to A2.
    WidgetMessageSendPostOrder(t.c.w(), WMSG_POINTER_MOVE, 11, 21, 0);
    // The returned 1 is A2's own answer to the up.
    EXPECT_EQ(WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_UP, 12, 22, 1), 1u);
    EXPECT_EQ(SeenLog(), (std::vector<Seen>{{"A2", WMSG_POINTER_MOVE, -3, 999},
                                            {"A2", WMSG_POINTER_MOVE, 11, 21},
                                            {"A2", WMSG_POINTER_UP, 12, 22}}));
    EXPECT_EQ(g_pPointerWidget, nullptr) << "the up ends the capture";

    SeenLog().clear();
    EXPECT_EQ(WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_MOVE, 1, 1, 1), 0u);
    EXPECT_EQ(WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_UP, 1, 1, 1), 0u);
    EXPECT_TRUE(SeenLog().empty()) << "no capture: moves and up reach nobody";
}

// No up is sent between the two downs, so the second one finds B still holding the capture. B then
// answers 0, and a refused down must not clear it.
TEST_F(PostOrder, ADownThatNobodyTakesKeepsTheCurrentCapture) {
    Sample t;
    t.b.result = 1;
    WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_DOWN, 0, 0, 1);
    ASSERT_EQ(g_pPointerWidget, t.b.w());
    t.b.result = 0;
    WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_DOWN, 0, 0, 1);
    EXPECT_EQ(g_pPointerWidget, t.b.w());
}

// A1a answers 1, which would take the capture on a pointer down. All seven probes are logged
// because the walk is not asked to stop; the root is absent from the count, as LogRoot is not
// called here.
TEST_F(PostOrder, AnotherMessageTakesNoCapture) {
    Sample t;
    t.a1a.result = 1;
    WidgetMessageSendPostOrder(&g_sRoot, WMSG_PAINT, 0, 0, 0);
    EXPECT_EQ(SeenNames().size(), 7u);
    EXPECT_EQ(g_pPointerWidget, nullptr);
}

// B1 removes its parent B in the middle of the delivery and then still answers 1. The sender
// returns that 1 but must not record B1 as the holder, since it is no longer in the tree.
TEST_F(PostOrder, AClickHandlerThatRemovesItsOwnWidgetLeavesNoCapture) {
    Sample t;
    t.b1.result = 1;
    t.b1.on_message = [](Probe* self, std::uint32_t msg) {
        if (msg == WMSG_POINTER_DOWN) WidgetRemove(self->base.pParent); // switch screens
    };
    EXPECT_EQ(WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_DOWN, 0, 0, 1), 1u);
    EXPECT_EQ(g_pPointerWidget, nullptr);
    EXPECT_EQ(Children(&g_sRoot), (std::vector<tWidget*>{t.a.w(), t.c.w()}));
}

// Names the widget to remove and whether A1a, which holds the capture, should keep it.
struct CaptureRemoval {
    const char* removed;
    bool capture_kept;
};

using RemoveCapture = WidgetTestWithParam<CaptureRemoval>;

// A1a is first in post-order, so its answer alone gives it the capture. Removing it or one of its
// ancestors, A1 or A, takes it out of the tree; removing the sibling A2 or the other branch B does
// not.
TEST_P(RemoveCapture, EndsTheCaptureOnlyWhenTheHolderLeavesTheTree) {
    Sample t;
    t.a1a.result = 1;
    WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_DOWN, 0, 0, 1);
    ASSERT_EQ(g_pPointerWidget, t.a1a.w());

    Probe* all[] = {&t.a, &t.a1, &t.a1a, &t.a2, &t.b, &t.b1, &t.c};
    for (Probe* p : all)
        if (std::string(p->name) == GetParam().removed) WidgetRemove(p->w());

    EXPECT_EQ(g_pPointerWidget, GetParam().capture_kept ? t.a1a.w() : nullptr);
    // The up confirms the pointer check by behaviour: a kept capture logs one delivery, an ended
    // one logs none.
    SeenLog().clear();
    WidgetMessageSendPostOrder(&g_sRoot, WMSG_POINTER_UP, 0, 0, 1);
    EXPECT_EQ(SeenLog().size(), GetParam().capture_kept ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Holder, RemoveCapture,
                         ::testing::Values(CaptureRemoval{"A1a", false}, CaptureRemoval{"A1", false},
                                           CaptureRemoval{"A", false}, CaptureRemoval{"A2", true},
                                           CaptureRemoval{"B", true}));

} // namespace
} // namespace wtest
