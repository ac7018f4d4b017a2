// Drawing context set-up, clip region clamping and colour translation.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/grlib.h"
#include "tests/unit/graphics/fake_display.h"

namespace gfxtest {
namespace {

TEST(GrContextInit, SetsEveryFieldForTheDisplay) {
    RecordingDisplay dpy(240, 320);
    tContext ctx;
    // Filled with a non-zero pattern first, so a field that GrContextInit fails to set cannot pass
    // as zero by chance.
    std::memset(&ctx, 0xA5, sizeof(ctx));

    GrContextInit(&ctx, dpy.display());

    EXPECT_EQ(ctx.lSize, static_cast<std::int32_t>(sizeof(tContext)));
    EXPECT_EQ(ctx.pDisplay, dpy.display());
    EXPECT_EQ(ctx.sClipRegion.sXMin, 0);
    EXPECT_EQ(ctx.sClipRegion.sYMin, 0);
    // Clip limits are inclusive, so a width of 240 ends at 239.
    EXPECT_EQ(ctx.sClipRegion.sXMax, 239);
    EXPECT_EQ(ctx.sClipRegion.sYMax, 319);
    EXPECT_EQ(ctx.ulForeground, 0u);
    EXPECT_EQ(ctx.ulBackground, 0u);
    EXPECT_EQ(ctx.pFont, nullptr);
    EXPECT_EQ(ctx.pfnStringRenderer, &GrDefaultStringRenderer);
    EXPECT_EQ(ctx.pCodePointMapTable, g_psDefaultCodePointMapTable);
    EXPECT_EQ(ctx.usCodepage, 0);
    // Matches the two entries of the default table that the next test reads.
    EXPECT_EQ(ctx.ucNumCodePointMaps, 2);
    EXPECT_EQ(ctx.ucCodePointMap, 0);
    EXPECT_EQ(ctx.ucReserved, 0);
    EXPECT_TRUE(dpy.calls().empty());
}

TEST(GrContextInit, DefaultMapTableReadsIso8859ForBothFontCodepages) {
    ASSERT_EQ(g_psDefaultCodePointMapTable[0].usSrcCodepage, CODEPAGE_ISO8859_1);
    EXPECT_EQ(g_psDefaultCodePointMapTable[0].usFontCodepage, CODEPAGE_UNICODE);
    EXPECT_EQ(g_psDefaultCodePointMapTable[1].usSrcCodepage, CODEPAGE_ISO8859_1);
    EXPECT_EQ(g_psDefaultCodePointMapTable[1].usFontCodepage, CODEPAGE_ISO8859_1);
    // One mapping function serves both font codepages because ISO 8859-1 codes equal the first 256
    // Unicode code points.
    EXPECT_EQ(g_psDefaultCodePointMapTable[0].pfnMapChar, &GrMapISO8859_1_Unicode);
    EXPECT_EQ(g_psDefaultCodePointMapTable[1].pfnMapChar, &GrMapISO8859_1_Unicode);
}

// Does nothing, since only its address is compared with the one stored in the context.
static void OtherRenderer(const tContext*, const char*, std::int32_t, std::int32_t, std::int32_t,
                          std::uint32_t) {}

TEST(GrContextInit, CopiesTheDefaultsRecordWhenOneIsSet) {
    static const tCodePointMap map[1] = {{7, 7, GrMapISO8859_1_Unicode}};
    // The renderer, table, codepage 7 and map count 1 all differ from the built-in values checked
    // above, so a context that ignored this record would fail.
    static const tGraphicsDefaults defaults = {OtherRenderer, map, 7, 1, 0};
    RecordingDisplay dpy(100, 50);
    tContext ctx;

    g_psGraphicsDefaults = &defaults;
    GrContextInit(&ctx, dpy.display());
    // The pointer is global, so it is cleared before any check runs; later tests then get the
    // built-in defaults again.
    g_psGraphicsDefaults = nullptr;

    EXPECT_EQ(ctx.pfnStringRenderer, &OtherRenderer);
    EXPECT_EQ(ctx.pCodePointMapTable, map);
    EXPECT_EQ(ctx.usCodepage, 7);
    EXPECT_EQ(ctx.ucNumCodePointMaps, 1);
    EXPECT_EQ(ctx.ucCodePointMap, 0);
    EXPECT_EQ(ctx.sClipRegion.sXMax, 99);
    EXPECT_EQ(ctx.sClipRegion.sYMax, 49);
}

// Both rectangles list x minimum, y minimum, x maximum, y maximum; the second is the region
// expected after clamping.
struct ClipCase {
    tRectangle in;
    tRectangle out;
};

class ClipRegionSet : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipRegionSet, ClampsEachCoordinateToTheDisplay) {
    RecordingDisplay dpy(240, 320);
    tContext ctx;
    // Has to come before the clip call, which clamps to the size of the display stored in the
    // context.
    GrContextInit(&ctx, dpy.display());
    tRectangle in = GetParam().in;

    GrContextClipRegionSet(&ctx, &in);

    const tRectangle& want = GetParam().out;
    EXPECT_EQ(ctx.sClipRegion.sXMin, want.sXMin);
    EXPECT_EQ(ctx.sClipRegion.sYMin, want.sYMin);
    EXPECT_EQ(ctx.sClipRegion.sXMax, want.sXMax);
    EXPECT_EQ(ctx.sClipRegion.sYMax, want.sYMax);
}

// On this 240 by 320 display x is held to 0..239 and y to 0..319. In the fifth case x 300 becomes
// 239 while y 300 stays. The last case uses both ends of the signed 16-bit range, and its minimum
// y of 400 drops to 319.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipRegionSet,
    ::testing::Values(ClipCase{{-5, -5, 500, 500}, {0, 0, 239, 319}},
                      ClipCase{{10, 20, 30, 40}, {10, 20, 30, 40}},
                      ClipCase{{240, 320, 240, 320}, {239, 319, 239, 319}},
                      ClipCase{{0, 0, 239, 319}, {0, 0, 239, 319}},
                      // Each coordinate on its own: y limits apply to y only.
                      ClipCase{{300, 300, 310, 310}, {239, 300, 239, 310}},
                      // Not reordered.
                      ClipCase{{100, 90, 50, 40}, {100, 90, 50, 40}},
                      ClipCase{{-1, 400, -32768, 32767}, {0, 319, 0, 319}}));

TEST(GrContextColour, ForegroundAndBackgroundHoldTranslatedColours) {
    RecordingDisplay dpy;
    tContext ctx;
    GrContextInit(&ctx, dpy.display());

    GrContextForegroundSet(&ctx, 0x00FF8000);
    GrContextBackgroundSet(&ctx, 0x00123456);

    // The context keeps the driver's colour value, not the 24-bit RGB that was passed in.
    EXPECT_EQ(ctx.ulForeground, Device(0x00FF8000));
    EXPECT_EQ(ctx.ulBackground, Device(0x00123456));

    // Drawing hands the stored value to the driver as it is.
    GrLineDrawH(&ctx, 0, 1, 0);
    // Stops the test if nothing was drawn, since indexing an empty list on the next line would be
    // undefined.
    ASSERT_EQ(dpy.calls().size(), 1u);
    EXPECT_EQ(dpy.calls()[0].value, Device(0x00FF8000));
}

} // namespace
} // namespace gfxtest
