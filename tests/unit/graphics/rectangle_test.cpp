// Rectangle fills and outlines, overlap and intersection.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/grlib.h"
#include "tests/unit/graphics/fake_display.h"

namespace gfxtest {
namespace {

// Draws rectangles into test displays and compares the outcome with results worked out in advance.
// Tests of exact driver calls use a RecordingDisplay and compare its ordered call list, while
// tests of pixels use a FramebufferDisplay and read back colours and write counts. The overlap and
// intersection checks need no display, since they work on bare coordinates. Both corners of a
// rectangle belong to it, so {10, 20, 10, 20} is one pixel. Displays and contexts are built afresh
// for each case, so no drawing state carries over.
constexpr std::uint32_t kFg = Device(0xFFFFFF);

// An empty call list means that the rectangle misses the clip and the driver must not be called at
// all.
struct FillCase {
    const char* name;
    tRectangle rect;
    tRectangle clip;
    std::vector<Call> calls;
};

class RectFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(RectFill, MakesOneClippedNormalisedDriverCallOrNone) {
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display(), GetParam().clip);

    GrRectFill(&ctx, &GetParam().rect);

    EXPECT_EQ(dpy.calls(), GetParam().calls);
}

// The clip limits are inclusive. A fill over columns 100..150 therefore keeps column 100, while
// one ending at column 9 or starting at column 101 leaves nothing to draw.
const tRectangle kClip{10, 20, 100, 200};

INSTANTIATE_TEST_SUITE_P(
    Cases, RectFill,
    ::testing::Values(
        FillCase{"inside", {20, 30, 40, 50}, kClip, {FillCall(20, 30, 40, 50, kFg)}},
        FillCase{"reversed", {40, 50, 20, 30}, kClip, {FillCall(20, 30, 40, 50, kFg)}},
        FillCase{"x_reversed", {40, 30, 20, 50}, kClip, {FillCall(20, 30, 40, 50, kFg)}},
        FillCase{"one_pixel", {10, 20, 10, 20}, kClip, {FillCall(10, 20, 10, 20, kFg)}},
        FillCase{"over_all_edges", {-5, -5, 500, 500}, kClip, {FillCall(10, 20, 100, 200, kFg)}},
        FillCase{"reversed_over_edges", {500, 500, 0, 0}, kClip,
                 {FillCall(10, 20, 100, 200, kFg)}},
        FillCase{"touches_right_edge", {100, 20, 150, 30}, kClip,
                 {FillCall(100, 20, 100, 30, kFg)}},
        FillCase{"left_of_clip", {0, 30, 9, 40}, kClip, {}},
        FillCase{"right_of_clip", {101, 30, 120, 40}, kClip, {}},
        FillCase{"above_clip", {20, 0, 30, 19}, kClip, {}},
        FillCase{"below_clip", {20, 201, 30, 250}, kClip, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The calls are compared in sequence, so a case fixes the order of the edges as well as their
// extent: top, right, bottom, left, with edges that have no pixels left out.
struct OutlineCase {
    const char* name;
    tRectangle rect;
    std::vector<Call> calls;
};

class RectDraw : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(RectDraw, DrawsTheEdgesInOrder) {
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display());

    GrRectDraw(&ctx, &GetParam().rect);

    EXPECT_EQ(dpy.calls(), GetParam().calls);
}

// Each corner belongs to one edge only. For {10, 20, 15, 24} the top takes columns 10..15, the
// right edge starts a row lower at 21, the bottom stops at column 14, and the left covers rows
// 21..23. With two rows, the left edge would run from 21 to 20, so it is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectDraw,
    ::testing::Values(
        OutlineCase{"normal",
                    {10, 20, 15, 24},
                    {LineHCall(10, 15, 20, kFg), LineVCall(15, 21, 24, kFg),
                     LineHCall(10, 14, 24, kFg), LineVCall(10, 21, 23, kFg)}},
        OutlineCase{"one_high", {10, 20, 15, 20}, {LineHCall(10, 15, 20, kFg)}},
        OutlineCase{"one_wide", {10, 20, 10, 24},
                    {LineHCall(10, 10, 20, kFg), LineVCall(10, 21, 24, kFg)}},
        OutlineCase{"two_high",
                    {10, 20, 15, 21},
                    {LineHCall(10, 15, 20, kFg), LineVCall(15, 21, 21, kFg),
                     LineHCall(10, 14, 21, kFg)}},
        OutlineCase{"one_pixel", {10, 20, 10, 20}, {LineHCall(10, 10, 20, kFg)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RectDraw, EveryOutlinePixelIsDrawnOnceAndTheInsideNever) {
    // The list covers the shapes where edges meet or vanish: one pixel, one column, one row, two
    // by two, and two wide or two high, followed by two with a real interior.
    const std::vector<tRectangle> rects = {{5, 5, 5, 5},   {5, 5, 5, 9},  {5, 5, 9, 5},
                                           {5, 5, 6, 6},   {5, 5, 6, 9},  {5, 5, 9, 6},
                                           {5, 5, 11, 8},  {3, 4, 30, 40}};
    for (const tRectangle& r : rects) {
        FramebufferDisplay fb(64, 64);
        tContext ctx = MakeContext(fb.display());
        GrRectDraw(&ctx, &r);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                bool in = x >= r.sXMin && x <= r.sXMax && y >= r.sYMin && y <= r.sYMax;
                bool edge = in && (x == r.sXMin || x == r.sXMax || y == r.sYMin || y == r.sYMax);
                // Counting writes, not colours, exposes a corner drawn twice, which would look the
                // same on the screen but would matter to a driver that combines pixels.
                ASSERT_EQ(fb.writes(x, y), edge ? 1 : 0)
                    << "rect " << r.sXMin << "," << r.sYMin << "," << r.sXMax << "," << r.sYMax
                    << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(fb.stray_calls(), 0);
    }
}

TEST(RectDraw, ClippedOutlineStaysInsideTheClip) {
    FramebufferDisplay fb(64, 64);
    tContext ctx = MakeContext(fb.display(), {10, 10, 20, 20});
    // The left edge at column 5, the right edge at column 30 and the bottom edge at row 40 all lie
    // beyond the clip's 10..20 range.
    tRectangle r{5, 15, 30, 40};

    GrRectDraw(&ctx, &r);

    EXPECT_EQ(fb.stray_calls(), 0);
    // Only the top edge (row 15, columns 10..20) crosses the clip region.
    EXPECT_EQ(fb.touched(), 11);
    // The total and the count in row 15 must both be 11, which rules out a painted pixel
    // elsewhere.
    EXPECT_EQ(fb.count(kFg, 10, 15, 20, 15), 11);
}

// The common rectangle is compared only when an intersection is expected, so the cases without one
// leave it empty.
struct RectPairCase {
    const char* name;
    tRectangle a, b;
    int overlap;
    int intersect;
    tRectangle common;
};

class RectPair : public ::testing::TestWithParam<RectPairCase> {};

TEST_P(RectPair, OverlapAndIntersection) {
    const auto& p = GetParam();
    tRectangle a = p.a, b = p.b;
    // No expected rectangle has -1 as a coordinate, so this value still being there afterwards
    // shows that the output was not written.
    tRectangle out{-1, -1, -1, -1};

    EXPECT_EQ(GrRectOverlapCheck(&a, &b), p.overlap);
    // Overlap must not depend on the order of the arguments, so the swapped call has to give the
    // same answer.
    EXPECT_EQ(GrRectOverlapCheck(&b, &a), p.overlap);
    EXPECT_EQ(GrRectIntersectGet(&a, &b, &out), p.intersect);
    if (p.intersect) {
        EXPECT_EQ(out.sXMin, p.common.sXMin);
        EXPECT_EQ(out.sYMin, p.common.sYMin);
        EXPECT_EQ(out.sXMax, p.common.sXMax);
        EXPECT_EQ(out.sYMax, p.common.sYMax);
        tRectangle again{};
        EXPECT_EQ(GrRectIntersectGet(&b, &a, &again), 1);
        EXPECT_EQ(again.sXMin, p.common.sXMin);
        EXPECT_EQ(again.sYMax, p.common.sYMax);
    } else {
        EXPECT_EQ(out.sXMin, -1) << "nothing is written without an intersection";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RectPair,
    ::testing::Values(
        RectPairCase{"crossing", {0, 0, 10, 10}, {5, 6, 20, 30}, 1, 1, {5, 6, 10, 10}},
        RectPairCase{"contained", {0, 0, 100, 100}, {10, 20, 30, 40}, 1, 1, {10, 20, 30, 40}},
        RectPairCase{"share_one_column", {0, 0, 10, 10}, {10, 0, 20, 10}, 1, 1, {10, 0, 10, 10}},
        RectPairCase{"side_by_side", {0, 0, 10, 10}, {11, 0, 20, 10}, 0, 0, {}},
        RectPairCase{"one_above_other", {0, 0, 10, 10}, {0, 11, 10, 20}, 0, 0, {}},
        // One pixel wide inside the other: overlaps, but never intersects.
        RectPairCase{"one_wide_inside", {0, 0, 100, 100}, {50, 10, 50, 20}, 1, 0, {}},
        RectPairCase{"one_high_inside", {0, 0, 100, 100}, {10, 50, 20, 50}, 1, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace gfxtest
