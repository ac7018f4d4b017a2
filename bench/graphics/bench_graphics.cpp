// Text, image and rectangle drawing through a display that draws nothing
// and counts what it is asked to do. Besides host time, each benchmark
// reports per draw the driver calls and pixels, and their ratio: the
// library hands over runs and fills as one call each, text runs of two
// pixels or more as one line call, and images as one call per row piece
// of up to 32 window bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "graphics/grlib.h"

namespace {

struct Counts {
    std::uint64_t calls = 0;
    std::uint64_t pixels = 0;
};

Counts g_counts;

void NullPixel(void*, std::int32_t, std::int32_t, std::uint32_t) {
    g_counts.calls++;
    g_counts.pixels++;
}

void NullMultiple(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t count,
                  std::int32_t, const unsigned char* data, const unsigned char*) {
    g_counts.calls++;
    g_counts.pixels += static_cast<std::uint64_t>(count);
    benchmark::DoNotOptimize(*data);
}

void NullLineH(void*, std::int32_t x1, std::int32_t x2, std::int32_t, std::uint32_t) {
    g_counts.calls++;
    if (x2 >= x1) g_counts.pixels += static_cast<std::uint64_t>(x2 - x1 + 1);
}

void NullLineV(void*, std::int32_t, std::int32_t y1, std::int32_t y2, std::uint32_t) {
    g_counts.calls++;
    if (y2 >= y1) g_counts.pixels += static_cast<std::uint64_t>(y2 - y1 + 1);
}

void NullFill(void*, const tRectangle* r, std::uint32_t) {
    g_counts.calls++;
    g_counts.pixels += static_cast<std::uint64_t>((r->sXMax - r->sXMin + 1) * (r->sYMax - r->sYMin + 1));
}

// The panel's 5-6-5 form, so that set-up costs what it costs there.
std::uint32_t NullTranslate(void*, std::uint32_t c) {
    return ((c & 0xF8) << 8) | ((c >> 5) & 0x07E0) | ((c >> 19) & 0x1F);
}

void NullFlush(void*) {}

const tDisplay g_sNullDisplay = {
    sizeof(tDisplay), nullptr, 240, 320, NullPixel, NullMultiple,
    NullLineH, NullLineV, NullFill, NullTranslate, NullFlush,
};

// Per-draw figures for the state's iterations.
void Report(benchmark::State& state, const Counts& before, std::uint64_t rows = 0) {
    const double n = static_cast<double>(state.iterations());
    const double calls = static_cast<double>(g_counts.calls - before.calls);
    const double pixels = static_cast<double>(g_counts.pixels - before.pixels);
    state.counters["calls"] = calls / n;
    state.counters["pixels"] = pixels / n;
    state.counters["calls_per_pixel"] = pixels > 0 ? calls / pixels : 0.0;
    if (rows) state.counters["calls_per_row"] = calls / n / static_cast<double>(rows);
    state.counters["pixels_per_s"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsRate);
}

tContext Context(tRectangle clip = {0, 0, 239, 319}) {
    tContext ctx;
    GrContextInit(&ctx, &g_sNullDisplay);
    GrContextClipRegionSet(&ctx, &clip);
    GrContextForegroundSet(&ctx, 0x00FFFFFF);
    GrContextBackgroundSet(&ctx, 0x00000080);
    return ctx;
}

// ---------------------------------------------------------------------------
// Text

const char kText[] = "Sphinx of black quartz, judge my vow";

void BM_StringDraw(benchmark::State& state, const tFont* font, bool opaque) {
    tContext ctx = Context();
    GrContextFontSet(&ctx, font);
    const Counts before = g_counts;
    for (auto _ : state) {
        // Wraps at the right edge like a paragraph, four lines of it.
        for (int line = 0; line < 4; ++line)
            GrStringDraw(&ctx, kText, -1, -line * 200, 10 + line * GrFontHeightGet(font), opaque);
    }
    Report(state, before);
}

BENCHMARK_CAPTURE(BM_StringDraw, cm12_transparent, &g_sFontCm12, false);
BENCHMARK_CAPTURE(BM_StringDraw, cm22_transparent, &g_sFontCm22, false);
BENCHMARK_CAPTURE(BM_StringDraw, cm22_opaque, &g_sFontCm22, true);
BENCHMARK_CAPTURE(BM_StringDraw, cmss48_transparent, &g_sFontCmss48, false);
BENCHMARK_CAPTURE(BM_StringDraw, cmss48_opaque, &g_sFontCmss48, true);

void BM_StringWidthGet(benchmark::State& state) {
    tContext ctx = Context();
    GrContextFontSet(&ctx, &g_sFontCm22);
    for (auto _ : state) benchmark::DoNotOptimize(GrStringWidthGet(&ctx, kText, -1));
}
BENCHMARK(BM_StringWidthGet);

// ---------------------------------------------------------------------------
// Images

void BM_ImageDraw(benchmark::State& state, const unsigned char* image, tRectangle clip) {
    tContext ctx = Context(clip);
    const Counts before = g_counts;
    for (auto _ : state) GrImageDraw(&ctx, image, 10, 20);
    // Rows that reach the driver.
    std::int32_t top = clip.sYMin > 20 ? clip.sYMin : 20;
    std::int32_t bottom = 20 + GrImageHeightGet(image) - 1;
    if (bottom > clip.sYMax) bottom = clip.sYMax;
    Report(state, before, static_cast<std::uint64_t>(bottom - top + 1));
}

const tRectangle kScreen{0, 0, 239, 319};
const tRectangle kInset{40, 40, 120, 60};

BENCHMARK_CAPTURE(BM_ImageDraw, blue70x60_4bpp, g_pucBlue70x60, kScreen);
BENCHMARK_CAPTURE(BM_ImageDraw, logo_4bpp, g_pucLogo, kScreen);
BENCHMARK_CAPTURE(BM_ImageDraw, morvith_name_4bpp, g_pucMorvithName, kScreen);
BENCHMARK_CAPTURE(BM_ImageDraw, green_slider_8bpp, g_pucGreenSlider195x37, kScreen);
BENCHMARK_CAPTURE(BM_ImageDraw, getting_hotter_8bpp, g_pucGettingHotter28x160, kScreen);
BENCHMARK_CAPTURE(BM_ImageDraw, green_slider_8bpp_clipped, g_pucGreenSlider195x37, kInset);

// ---------------------------------------------------------------------------
// Rectangles

void BM_RectFill(benchmark::State& state, tRectangle rect) {
    tContext ctx = Context({5, 5, 234, 314});
    const Counts before = g_counts;
    for (auto _ : state) GrRectFill(&ctx, &rect);
    Report(state, before);
}

BENCHMARK_CAPTURE(BM_RectFill, screen, tRectangle{0, 0, 239, 319});
BENCHMARK_CAPTURE(BM_RectFill, key_70x60, tRectangle{10, 10, 79, 69});
BENCHMARK_CAPTURE(BM_RectFill, reversed_corners, tRectangle{79, 69, 10, 10});

void BM_RectDraw(benchmark::State& state) {
    tContext ctx = Context();
    tRectangle rect{10, 10, 79, 69};
    const Counts before = g_counts;
    for (auto _ : state) GrRectDraw(&ctx, &rect);
    Report(state, before);
}
BENCHMARK(BM_RectDraw);

} // namespace
