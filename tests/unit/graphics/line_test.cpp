// Horizontal, vertical and arbitrary lines with their clipping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "graphics/grlib.h"
#include "tests/unit/graphics/fake_display.h"

namespace gfxtest {
namespace {

constexpr std::uint32_t kFg = Device(0xFFFFFF);
const tRectangle kClip{10, 20, 100, 200};

struct AxisCase {
    const char* name;
    std::int32_t a1, a2, at; // ends along the line, and its row or column
    std::vector<Call> h_calls;
    std::vector<Call> v_calls;
};

class AxisLine : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AxisLine, ClipsOnceAndMakesOneCall) {
    const auto& p = GetParam();
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display(), kClip);

    GrLineDrawH(&ctx, p.a1, p.a2, p.at);
    EXPECT_EQ(dpy.calls(), p.h_calls) << "horizontal";

    dpy.clear();
    GrLineDrawV(&ctx, p.at, p.a1, p.a2);
    EXPECT_EQ(dpy.calls(), p.v_calls) << "vertical";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AxisLine,
    ::testing::Values(
        AxisCase{"inside", 30, 40, 50, {LineHCall(30, 40, 50, kFg)}, {LineVCall(50, 30, 40, kFg)}},
        AxisCase{"reversed", 40, 30, 50, {LineHCall(30, 40, 50, kFg)},
                 {LineVCall(50, 30, 40, kFg)}},
        AxisCase{"one_pixel", 30, 30, 50, {LineHCall(30, 30, 50, kFg)},
                 {LineVCall(50, 30, 30, kFg)}},
        AxisCase{"over_both_ends", -50, 500, 50, {LineHCall(10, 100, 50, kFg)},
                 {LineVCall(50, 20, 200, kFg)}},
        AxisCase{"reversed_over_both_ends", 500, -50, 50, {LineHCall(10, 100, 50, kFg)},
                 {LineVCall(50, 20, 200, kFg)}},
        // Row/column 15 is outside the clip for H (rows 20..200) only.
        AxisCase{"at_15", 30, 40, 15, {}, {LineVCall(15, 30, 40, kFg)}},
        // Row/column 150 is outside the clip for V (columns 10..100) only.
        AxisCase{"at_150", 30, 40, 150, {LineHCall(30, 40, 150, kFg)}, {}},
        AxisCase{"before_clip", 0, 9, 50, {}, {}},
        AxisCase{"ends_on_first_column", 0, 10, 50, {LineHCall(10, 10, 50, kFg)}, {}},
        // A line that starts on the clip's last column (row for V) keeps that
        // one pixel.
        AxisCase{"starts_on_last_column", 100, 300, 50, {LineHCall(100, 100, 50, kFg)},
                 {LineVCall(50, 100, 200, kFg)}},
        AxisCase{"starts_on_last_row", 200, 300, 50, {}, {LineVCall(50, 200, 200, kFg)}}),
    [](const auto& info) { return std::string(info.param.name); });

using Points = std::vector<std::pair<int, int>>;

static Points Plotted(const RecordingDisplay& dpy) {
    Points pts;
    for (const Call& c : dpy.calls()) {
        EXPECT_EQ(c.kind, Call::Kind::Pixel);
        EXPECT_EQ(c.value, kFg);
        pts.emplace_back(c.x, c.y);
    }
    return pts;
}

struct LineCase {
    const char* name;
    std::int32_t x1, y1, x2, y2;
    Points pixels;
};

class LineDraw : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineDraw, PlotsTheBresenhamPixelsInOrder) {
    const auto& p = GetParam();
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display());

    GrLineDraw(&ctx, p.x1, p.y1, p.x2, p.y2);

    EXPECT_EQ(Plotted(dpy), p.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineDraw,
    ::testing::Values(
        LineCase{"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        // Drawn from the left end whichever end comes first.
        LineCase{"shallow_reversed", 4, 1, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        LineCase{"diagonal_steps_x", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        LineCase{"diagonal_up", 0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        LineCase{"steep", 0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}}},
        LineCase{"steep_up", 1, 0, 0, 4, {{1, 0}, {1, 1}, {1, 2}, {0, 3}, {0, 4}}},
        LineCase{"shallow_down_left", 10, 5, 4, 7,
                 {{4, 7}, {5, 7}, {6, 6}, {7, 6}, {8, 6}, {9, 5}, {10, 5}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineDraw, AxisLinesGoToTheDriverAsOneCall) {
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display());

    GrLineDraw(&ctx, 7, 9, 7, 9); // one pixel
    GrLineDraw(&ctx, 7, 9, 7, 2);
    GrLineDraw(&ctx, 9, 3, 1, 3);

    EXPECT_EQ(dpy.calls(), (std::vector<Call>{LineVCall(7, 9, 9, kFg), LineVCall(7, 2, 9, kFg),
                                              LineHCall(1, 9, 3, kFg)}));
}

struct ClippedCase {
    const char* name;
    std::int32_t x1, y1, x2, y2;
    tRectangle clip;
    std::pair<int, int> first, last; // of the plotted pixels, left to right
    std::size_t count;
};

class ClippedLine : public ::testing::TestWithParam<ClippedCase> {};

TEST_P(ClippedLine, IsCutWhereTheTruncatingFormulaPutsTheCrossing) {
    const auto& p = GetParam();
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display(), p.clip);

    GrLineDraw(&ctx, p.x1, p.y1, p.x2, p.y2);

    Points pts = Plotted(dpy);
    ASSERT_EQ(pts.size(), p.count);
    EXPECT_EQ(pts.front(), p.first);
    EXPECT_EQ(pts.back(), p.last);
    for (auto [x, y] : pts) {
        EXPECT_GE(x, p.clip.sXMin);
        EXPECT_LE(x, p.clip.sXMax);
        EXPECT_GE(y, p.clip.sYMin);
        EXPECT_LE(y, p.clip.sYMax);
    }
}

// Crossings, worked by hand: x = x1 + (y - y1) * dx / dy and
// y = y1 + (x - x1) * dy / dx, product first, truncating toward zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClippedLine,
    ::testing::Values(
        // Left edge: y = 0 + (0 - -3) * 4 / 10 = 1 (1.2).
        ClippedCase{"left", -3, 0, 7, 4, {0, 0, 50, 50}, {0, 1}, {7, 4}, 8},
        // Second end left of the clip: y = 0 + (0 - 10) * 5 / -14 = 3 (3.57).
        ClippedCase{"left_second_end", 10, 0, -4, 5, {0, 0, 50, 50}, {0, 3}, {10, 0}, 11},
        // Top edge: x = 2 + (0 - -5) * 7 / 10 = 5 (5.5), then bottom edge:
        // x = 5 + (4 - 0) * 4 / 5 = 8 (8.2).
        ClippedCase{"top_and_bottom", 2, -5, 9, 5, {0, 0, 50, 4}, {5, 0}, {8, 4}, 5},
        // Right edge: y = 0 + (20 - 0) * 9 / 30 = 6, from (0, 0) to (20, 6).
        ClippedCase{"right", 0, 0, 30, 9, {0, 0, 20, 50}, {0, 0}, {20, 6}, 21},
        // Falling line cut on both sides: left edge y = 10 + (5 - 0) * -10 /
        // 20 = 8 (-2.5 toward zero is -2); right edge from (5, 8):
        // y = 8 + (15 - 5) * -8 / 15 = 3 (-5.33 toward zero is -5).
        ClippedCase{"both_sides_negative_slope", 0, 10, 20, 0, {5, 0, 15, 50}, {5, 8}, {15, 3},
                    11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClippedLine, WhollyOutsideMakesNoCall) {
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display(), kClip);

    GrLineDraw(&ctx, 0, 0, 9, 300);     // left of the clip
    GrLineDraw(&ctx, 101, 0, 200, 300); // right
    GrLineDraw(&ctx, 0, 0, 300, 19);    // above
    GrLineDraw(&ctx, 0, 201, 300, 250); // below
    GrLineDraw(&ctx, 0, 25, 25, 0);     // passes the top-left corner outside

    EXPECT_TRUE(dpy.calls().empty());
}

TEST(ClippedLine, NoPixelOfAnyLineLeavesTheClipRegion) {
    FramebufferDisplay fb(64, 64);
    const tRectangle clip{12, 9, 40, 33};
    tContext ctx = MakeContext(fb.display(), clip);
    std::srand(7);
    for (int i = 0; i < 2000; ++i) {
        GrLineDraw(&ctx, std::rand() % 200 - 70, std::rand() % 200 - 70, std::rand() % 200 - 70,
                   std::rand() % 200 - 70);
    }
    EXPECT_EQ(fb.stray_calls(), 0);
    EXPECT_GT(fb.touched(), 0);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (x < clip.sXMin || x > clip.sXMax || y < clip.sYMin || y > clip.sYMax) {
                ASSERT_EQ(fb.at(x, y), FramebufferDisplay::kUntouched) << x << "," << y;
            }
        }
    }
}

TEST(ClippedLine, FarEndPointsDoNotOverflowTheCrossing) {
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display(), {0, 0, 99, 99});

    // A line along the diagonal with ends far away: the products of the
    // crossing formula exceed 32 bits.
    GrLineDraw(&ctx, -1000000, -1000000, 1000000, 1000000);

    Points pts = Plotted(dpy);
    ASSERT_EQ(pts.size(), 100u);
    EXPECT_EQ(pts.front(), std::make_pair(0, 0));
    EXPECT_EQ(pts.back(), std::make_pair(99, 99));
}

} // namespace
} // namespace gfxtest
