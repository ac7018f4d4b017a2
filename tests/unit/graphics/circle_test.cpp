// Circle outlines and filled discs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "graphics/grlib.h"
#include "tests/unit/graphics/fake_display.h"

namespace gfxtest {
namespace {

// The tests set no foreground on a new context, so this translated white is what they expect
// MakeContext to have chosen.
constexpr std::uint32_t kFg = Device(0xFFFFFF);
using PointSet = std::set<std::pair<int, int>>;

// Pixels written, relative to the centre.
static PointSet Written(const FramebufferDisplay& fb, int cx, int cy) {
    // Being a set, it keeps one entry for a pixel however often it was written, so repeats have to
    // be looked for in recorded calls instead.
    PointSet pts;
    for (int y = 0; y < fb.height(); ++y)
        for (int x = 0; x < fb.width(); ++x)
            if (fb.writes(x, y)) pts.emplace(x - cx, y - cy);
    return pts;
}

TEST(GrCircleDraw, SmallRadiiGiveTheKnownPoints) {
    struct Case {
        int radius;
        PointSet points;
    };
    const std::vector<Case> cases = {
        {0, {{0, 0}}},
        {1, {{-1, 0}, {1, 0}, {0, -1}, {0, 1}}},
        {3, {{-3, 0}, {3, 0}, {-3, -1}, {-3, 1}, {3, -1}, {3, 1}, {-2, -2}, {-2, 2}, {2, -2},
             {2, 2}, {-1, -3}, {-1, 3}, {1, -3}, {1, 3}, {0, -3}, {0, 3}}},
    };
    for (const auto& c : cases) {
        FramebufferDisplay fb(64, 64);
        tContext ctx = MakeContext(fb.display());
        GrCircleDraw(&ctx, 30, 30, c.radius);
        EXPECT_EQ(Written(fb, 30, 30), c.points) << "radius " << c.radius;
        // Counting by colour over the whole 64 by 64 area ties the positions to the foreground:
        // radius 3 must give exactly 16 such pixels.
        EXPECT_EQ(fb.count(kFg, 0, 0, 63, 63), static_cast<int>(c.points.size()));
    }
}

TEST(GrCircleDraw, NoPointIsPlottedTwice) {
    // Radius 0 is the one exception: its two axis points coincide.
    for (int radius = 1; radius <= 40; ++radius) {
        // Centre 60 and radius 40 reach 20 to 100, so no point is lost to the edge of the display
        // and the symmetry check sees full outlines.
        RecordingDisplay dpy(128, 128);
        tContext ctx = MakeContext(dpy.display());
        GrCircleDraw(&ctx, 60, 60, radius);
        std::set<std::pair<int, int>> seen;
        for (const Call& c : dpy.calls()) {
            ASSERT_EQ(c.kind, Call::Kind::Pixel);
            // emplace reports false when the point is already in the set, which is how a second
            // plot of the same pixel shows up.
            EXPECT_TRUE(seen.emplace(c.x, c.y).second)
                << "radius " << radius << " point " << c.x << "," << c.y;
        }
        // Eight-fold symmetry of the outline.
        for (auto [x, y] : seen) {
            // Mirrors in x and y about 60, and a swap of the two offsets. For (63, 61) these are
            // (57, 61), (63, 59) and (61, 63). As each point found is checked, the three together
            // imply all eight images.
            EXPECT_TRUE(seen.count({120 - x, y}) && seen.count({x, 120 - y}) &&
                        seen.count({60 + (y - 60), 60 + (x - 60)}))
                << "radius " << radius;
        }
    }
}

TEST(GrCircle, NegativeRadiusDrawsNothing) {
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display());

    GrCircleDraw(&ctx, 50, 50, -1);
    GrCircleFill(&ctx, 50, 50, -1);
    GrCircleFill(&ctx, 50, 50, -20);

    EXPECT_TRUE(dpy.calls().empty());
}

TEST(GrCircleFill, RadiusZeroIsTheCentrePixel) {
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display());

    GrCircleFill(&ctx, 50, 60, 0);

    // A single pixel still arrives as a horizontal line whose two ends are equal, not as a pixel
    // call.
    EXPECT_EQ(dpy.calls(), std::vector<Call>{LineHCall(50, 50, 60, kFg)});
}

TEST(GrCircleFill, EveryRowIsOneSpanCoveringTheOutline) {
    for (int radius = 1; radius <= 45; ++radius) {
        // Up to radius 45 the disc spans x 15 to 105 and y 19 to 109, inside the display, so
        // clipping never shortens a row.
        const int cx = 60, cy = 64;
        RecordingDisplay dpy(128, 128);
        tContext ctx = MakeContext(dpy.display());
        GrCircleFill(&ctx, cx, cy, radius);

        // Maps each row to the inclusive first and last x of its span.
        std::map<int, std::pair<int, int>> rows;
        for (const Call& c : dpy.calls()) {
            ASSERT_EQ(c.kind, Call::Kind::LineH);
            EXPECT_TRUE(rows.emplace(c.y, std::make_pair(c.x, c.end)).second)
                << "radius " << radius << " row " << c.y << " drawn twice";
            // Ends at equal distances from the centre add up to twice cx: for radius 3 the middle
            // row runs from 57 to 63, and 57 + 63 = 120.
            EXPECT_EQ(c.x + c.end, 2 * cx) << "span centred";
        }
        // Rows are distinct by now, so this count together with the first and last row below
        // proves there is no gap. Radius 3 needs 7 rows, 61 to 67.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * radius + 1)) << "radius " << radius;
        EXPECT_EQ(rows.begin()->first, cy - radius);
        EXPECT_EQ(rows.rbegin()->first, cy + radius);
        EXPECT_EQ(rows[cy], std::make_pair(cx - radius, cx + radius));

        // The disc holds every point of the outline of the same radius.
        FramebufferDisplay outline(128, 128);
        tContext octx = MakeContext(outline.display());
        GrCircleDraw(&octx, cx, cy, radius);
        for (auto [dx, dy] : Written(outline, cx, cy)) {
            // Written gives offsets from the centre, so cy and cx are added back. at() throws if
            // the outline has a row the disc lacks.
            auto span = rows.at(cy + dy);
            EXPECT_TRUE(cx + dx >= span.first && cx + dx <= span.second)
                << "radius " << radius << " outline point " << dx << "," << dy;
        }
    }
}

TEST(GrCircle, ClippedToTheClipRegion) {
    const tRectangle clip{20, 25, 50, 45};
    FramebufferDisplay fb(100, 100);
    tContext ctx = MakeContext(fb.display(), clip);
    // This disc would span x 7 to 37 and y 25 to 55, so it crosses the left and bottom edges of
    // the clip. The outline below spans x 36 to 60 and y 18 to 42 and crosses the right and top
    // edges.
    GrCircleFill(&ctx, 22, 40, 15);
    // A second colour lets the counts below show that both shapes left something inside the clip.
    GrContextForegroundSet(&ctx, 0x00FF00);
    GrCircleDraw(&ctx, 48, 30, 12);

    EXPECT_EQ(fb.stray_calls(), 0);
    EXPECT_GT(fb.count(kFg, 20, 25, 50, 45), 0);
    EXPECT_GT(fb.count(Device(0x00FF00), 20, 25, 50, 45), 0);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            // The clip limits are inclusive, so only coordinates strictly beyond them must stay
            // unwritten.
            if (x < clip.sXMin || x > clip.sXMax || y < clip.sYMin || y > clip.sYMax) {
                ASSERT_EQ(fb.writes(x, y), 0) << x << "," << y;
            }
        }
    }

    // Inside the clip, the clipped disc matches an unclipped one.
    FramebufferDisplay whole(100, 100);
    tContext wctx = MakeContext(whole.display());
    GrCircleFill(&wctx, 22, 40, 15);
    for (int y = clip.sYMin; y <= clip.sYMax; ++y) {
        for (int x = clip.sXMin; x <= clip.sXMax; ++x) {
            if (whole.at(x, y) == kFg) {
                // Green is accepted too, because the outline is drawn after the disc and may cover
                // some of its pixels.
                ASSERT_TRUE(fb.at(x, y) == kFg || fb.at(x, y) == Device(0x00FF00)) << x << "," << y;
            }
        }
    }
}

TEST(GrCircle, WhollyOutsideTheClipMakesNoCall) {
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display(), {100, 100, 150, 150});

    // Each of the four discs stops one pixel short of the clip: 50 + 49 = 99 against a minimum of
    // 100, and 200 - 49 = 151 against a maximum of 150.
    GrCircleFill(&ctx, 50, 125, 49);  // left
    GrCircleFill(&ctx, 200, 125, 49); // right
    GrCircleFill(&ctx, 125, 50, 49);  // above
    GrCircleFill(&ctx, 125, 200, 49); // below
    GrCircleDraw(&ctx, 50, 125, 49);
    // The clip's corners lie 25 pixels from the centre on both axes, a distance of about 35.4, so
    // a ring of radius 40 passes outside them although its bounding box covers the region.
    GrCircleDraw(&ctx, 125, 125, 40); // the outline rings the clip region

    EXPECT_TRUE(dpy.calls().empty());
}

} // namespace
} // namespace gfxtest
