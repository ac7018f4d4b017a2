// Painting the whole 240 x 320 screen through the display driver on the
// board model, with the LCD model decoding the bus.
//
// Counters per paint: pixels (GRAM words written), bus_writes_per_pixel
// (register accesses of the simulated CPU over GRAM words; a paint reads
// no register, and the floor of this bus is 4: two data port stores and
// the two stores of the write strobe), sim_ms (simulated CPU time at
// 50 MHz), virtual_per_host (simulated seconds per host second: how many
// times real time). The benchmark's own time is host time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/display/paint_bench.h"
#include "drivers/formike240x320x16_ili9320.h"
#include "graphics/grlib.h"
#include "platform/sysctl.h"
#include "sim/board/ili9320.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/cpu.h"

namespace paintbench {

namespace {

constexpr std::uint32_t kBoardClock = 0x01C00380;  // 50 MHz from the PLL

// One board for the whole run: the driver keeps no state, so every paint
// starts from the same controller set-up.
struct Rig {
    Rig() : lcd(board.lcd())
    {
        sim::set_firmware_cpu(&board.cpu());
        SysCtlClockSet(kBoardClock);
        Formike240x320x16_ILI9320Init();
        Formike240x320x16_ILI9320BacklightOn();
        lcd.set_trace_limit(0);  // the trace is for tests; keep the run lean
    }
    sim::TavrinBoard board{sim::BoardConfig{}};
    sim::Ili9320& lcd;
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

void run_paint(benchmark::State& state, const std::function<void()>& paint)
{
    Rig& r = rig();
    std::uint64_t accesses = 0;
    std::uint64_t pixels = 0;
    sim::Picos simulated = 0;
    std::uint64_t paints = 0;
    for (auto _ : state) {
        const std::uint64_t accesses_before = r.board.cpu().accesses();
        const std::uint64_t pixels_before = r.lcd.gram_writes();
        const sim::Picos time_before = r.board.scheduler().now();
        paint();
        accesses += r.board.cpu().accesses() - accesses_before;
        pixels += r.lcd.gram_writes() - pixels_before;
        simulated += r.board.scheduler().now() - time_before;
        ++paints;
    }
    if (paints == 0 || pixels == 0) {
        state.SkipWithError("the paint wrote no pixel");
        return;
    }
    state.counters["pixels"] = static_cast<double>(pixels) / static_cast<double>(paints);
    state.counters["bus_writes_per_pixel"] = static_cast<double>(accesses) / static_cast<double>(pixels);
    state.counters["sim_ms"] =
        static_cast<double>(simulated) / static_cast<double>(paints) / static_cast<double>(sim::kPicosPerMs);
    state.counters["virtual_per_host"] = benchmark::Counter(
        static_cast<double>(simulated) / static_cast<double>(sim::kPicosPerSecond), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(pixels));
}

const tDisplay& display() { return g_sFormike240x320x16_ILI9320; }

// The whole screen in one rectangle fill.
const bool g_bFill = register_paint("full_screen_rect_fill", [] {
    static std::uint32_t ulColour = 0;
    const tRectangle sRect{0, 0, 239, 319};
    display().pfnRectFill(nullptr, &sRect, ulColour++ & 0xFFFF);
});

// The whole screen as 320 horizontal runs, as text and discs are drawn.
const bool g_bRuns = register_paint("full_screen_row_runs", [] {
    static std::uint32_t ulColour = 0;
    const uint32_t ulValue = ulColour++ & 0xFFFF;
    for (int32_t lY = 0; lY < 320; lY++) {
        display().pfnLineDrawH(nullptr, 0, 239, lY, ulValue);
    }
});

// The whole screen as 240 vertical runs.
const bool g_bColumns = register_paint("full_screen_column_runs", [] {
    static std::uint32_t ulColour = 0;
    const uint32_t ulValue = ulColour++ & 0xFFFF;
    for (int32_t lX = 0; lX < 240; lX++) {
        display().pfnLineDrawV(nullptr, lX, 0, 319, ulValue);
    }
});

// The whole screen as 4-bit palette rows, as images are drawn.
const bool g_bImage = register_paint("full_screen_4bpp_rows", [] {
    static const std::vector<unsigned char> sRow = [] {
        std::vector<unsigned char> row(120);
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = static_cast<unsigned char>(i * 37);
        }
        return row;
    }();
    static const std::vector<unsigned char> sPalette = [] {
        std::vector<unsigned char> palette(16 * 3);
        for (std::size_t i = 0; i < palette.size(); ++i) {
            palette[i] = static_cast<unsigned char>(i * 16 + 3);
        }
        return palette;
    }();
    for (int32_t lY = 0; lY < 320; lY++) {
        display().pfnPixelDrawMultiple(nullptr, 0, lY, 0, 240, 4, sRow.data(), sPalette.data());
    }
});

// The whole screen pixel by pixel, the worst case (lines, circle outlines).
const bool g_bPixels = register_paint("full_screen_single_pixels", [] {
    for (int32_t lY = 0; lY < 320; lY++) {
        for (int32_t lX = 0; lX < 240; lX++) {
            display().pfnPixelDraw(nullptr, lX, lY, static_cast<uint32_t>(lX ^ lY));
        }
    }
});

}  // namespace

bool register_paint(const std::string& name, std::function<void()> paint)
{
    benchmark::RegisterBenchmark(name.c_str(), [paint = std::move(paint)](benchmark::State& state) {
        run_paint(state, paint);
    })->Unit(benchmark::kMillisecond);
    return true;
}

}  // namespace paintbench
