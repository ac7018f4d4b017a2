// The keypad screen with its keys shown, painted whole as the main loop
// paints it after a key press starts the keypad: a paint request for the
// root, then one drain of the widget queue.
//
// keypad_screen_keys_shown is the figure that matters: GRAM words, register
// accesses per GRAM word and the simulated CPU time of one paint.
// keypad_screen_by_primitive paints the same tree through a counting copy
// of the driver's record and prints, once, what each drawing operation
// costs: calls, pixels, accesses, accesses per pixel and simulated time
// (3 cycles an access at 50 MHz: the code between accesses takes no
// simulated time).
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "app/screen.h"
#include "bench/display/paint_bench.h"
#include "drivers/formike240x320x16_ili9320.h"
#include "graphics/grlib.h"
#include "sim/core/cpu.h"
#include "widgets/widget.h"

namespace {

// The start-up's build of the tree (once per process: the records are the
// firmware's own globals), then what a keypad start does to it: shuffled
// labels, keys shown, the code prompt on the hint line. The entropy pool is
// empty here, so the order is the same in every run.
void keypad_tree()
{
    static bool built = false;
    if (built) {
        return;
    }
    built = true;
    WidgetAdd(&g_sRoot, &g_sBlackBackground.sBase);
    KeypadKeysCreate();
    KeypadShuffle();
    KeypadKeysShow();
    HintModeSet(g_pcHintCode);
}

void paint_root()
{
    WidgetMessageQueueAdd(&g_sRoot, WMSG_PAINT, 0, 0, 0, 0);
    WidgetMessageQueueProcess();
}

const bool g_bKeypad = paintbench::register_paint("keypad_screen_keys_shown", [] {
    keypad_tree();
    paint_root();
});

//
// The profile: each operation of the driver's record wrapped to count what
// it sends over the bus, kept apart for each part of the tree. Each part
// paints through its own copy of the record, told apart by pvDisplayData
// (which the real driver ignores).
//
enum Operation { kPixel, kMultiple, kLineH, kLineV, kRect, kOperations };
enum Part { kBackground, kLogo, kLines, kHint, kKeys, kParts };

struct Tally {
    std::uint64_t calls = 0;
    std::uint64_t pixels = 0;
    std::uint64_t accesses = 0;
    std::uint64_t empty = 0;  // calls that drew nothing (clipped away)

    void add(const Tally& other)
    {
        calls += other.calls;
        pixels += other.pixels;
        accesses += other.accesses;
        empty += other.empty;
    }
};

Tally g_ppsTally[kParts][kOperations];
const char* const g_ppcOperations[kOperations] = {"PixelDraw", "PixelDrawMultiple", "LineDrawH", "LineDrawV",
                                                   "RectFill"};
const char* const g_ppcParts[kParts] = {"background fill", "logo image", "silver lines", "hint text (opaque)",
                                        "keys (images, labels)"};
int g_piPartTag[kParts] = {kBackground, kLogo, kLines, kHint, kKeys};

const tDisplay& driver() { return g_sFormike240x320x16_ILI9320; }

template <typename Draw>
void counted(void* pv, Operation op, std::uint64_t pixels, Draw draw)
{
    const std::uint64_t before = sim::firmware_cpu()->accesses();
    draw();
    Tally& t = g_ppsTally[*static_cast<const int*>(pv)][op];
    t.calls++;
    t.empty += pixels == 0 ? 1 : 0;
    t.pixels += pixels;
    t.accesses += sim::firmware_cpu()->accesses() - before;
}

void CountPixel(void* pv, int32_t x, int32_t y, uint32_t value)
{
    counted(pv, kPixel, 1, [&] { driver().pfnPixelDraw(nullptr, x, y, value); });
}

void CountMultiple(void* pv, int32_t x, int32_t y, int32_t x0, int32_t count, int32_t bpp, const unsigned char* data,
                   const unsigned char* palette)
{
    counted(pv, kMultiple, count > 0 ? static_cast<std::uint64_t>(count) : 0,
            [&] { driver().pfnPixelDrawMultiple(nullptr, x, y, x0, count, bpp, data, palette); });
}

void CountLineH(void* pv, int32_t x1, int32_t x2, int32_t y, uint32_t value)
{
    counted(pv, kLineH, x2 >= x1 ? static_cast<std::uint64_t>(x2 - x1 + 1) : 0,
            [&] { driver().pfnLineDrawH(nullptr, x1, x2, y, value); });
}

void CountLineV(void* pv, int32_t x, int32_t y1, int32_t y2, uint32_t value)
{
    counted(pv, kLineV, y2 >= y1 ? static_cast<std::uint64_t>(y2 - y1 + 1) : 0,
            [&] { driver().pfnLineDrawV(nullptr, x, y1, y2, value); });
}

void CountRect(void* pv, const tRectangle* rect, uint32_t value)
{
    const std::uint64_t area = static_cast<std::uint64_t>(rect->sXMax - rect->sXMin + 1) *
                               static_cast<std::uint64_t>(rect->sYMax - rect->sYMin + 1);
    counted(pv, kRect, area, [&] { driver().pfnRectFill(nullptr, rect, value); });
}

uint32_t CountTranslate(void*, uint32_t value) { return driver().pfnColorTranslate(nullptr, value); }

void CountFlush(void*) { driver().pfnFlush(nullptr); }

constexpr tDisplay counting_display(int* piPart)
{
    return {sizeof(tDisplay), piPart,     240,       320,           CountPixel, CountMultiple,
            CountLineH,       CountLineV, CountRect, CountTranslate, CountFlush};
}

const tDisplay g_psCounting[kParts] = {
    counting_display(&g_piPartTag[kBackground]), counting_display(&g_piPartTag[kLogo]),
    counting_display(&g_piPartTag[kLines]),      counting_display(&g_piPartTag[kHint]),
    counting_display(&g_piPartTag[kKeys]),
};

// Who paints what. g_sBackground paints nothing; it counts with the
// background.
void point_tree_at(const tDisplay* (*pick)(Part))
{
    g_sBlackBackground.sBase.pDisplay = pick(kBackground);
    g_sBackground.sBase.pDisplay = pick(kBackground);
    g_sLogo.sBase.pDisplay = pick(kLogo);
    g_sLine1.sBase.pDisplay = pick(kLines);
    g_sLine2.sBase.pDisplay = pick(kLines);
    g_sHelp.sBase.pDisplay = pick(kHint);
    for (tPushButtonWidget& key : g_pPB) {
        key.sBase.pDisplay = pick(kKeys);
    }
}

void print_row(const char* part, const char* operation, const Tally& t)
{
    constexpr double kMsPerAccess = 3.0 * 1e3 / 50e6;
    std::printf("%-22s %-18s %6" PRIu64 " %6" PRIu64 " %7" PRIu64 " %8" PRIu64 " %9.2f %7.1f %8.3f\n", part, operation,
                t.calls, t.empty, t.pixels, t.accesses, t.pixels ? static_cast<double>(t.accesses) / t.pixels : 0.0,
                t.calls ? static_cast<double>(t.pixels) / t.calls : 0.0, t.accesses * kMsPerAccess);
}

void print_profile()
{
    std::printf("\nkeypad screen, keys shown: one paint by part and drawing operation\n");
    std::printf("%-22s %-18s %6s %6s %7s %8s %9s %7s %8s\n", "part", "operation", "calls", "empty", "pixels", "accesses",
                "per pixel", "px/call", "sim ms");
    Tally total;
    Tally by_operation[kOperations];
    for (int part = 0; part < kParts; ++part) {
        for (int op = 0; op < kOperations; ++op) {
            const Tally& t = g_ppsTally[part][op];
            if (t.calls != 0) {
                print_row(g_ppcParts[part], g_ppcOperations[op], t);
            }
            by_operation[op].add(t);
            total.add(t);
        }
    }
    for (int op = 0; op < kOperations; ++op) {
        if (by_operation[op].calls != 0) {
            print_row("all parts", g_ppcOperations[op], by_operation[op]);
        }
    }
    print_row("total", "", total);
    std::printf("\n");
    std::fflush(stdout);
}

const bool g_bProfile = paintbench::register_paint("keypad_screen_by_primitive", [] {
    static bool printed = false;
    keypad_tree();
    for (auto& part : g_ppsTally) {
        for (Tally& t : part) {
            t = Tally{};
        }
    }
    point_tree_at([](Part part) { return &g_psCounting[part]; });
    paint_root();
    point_tree_at([](Part) { return &g_sFormike240x320x16_ILI9320; });
    if (!printed) {
        printed = true;
        print_profile();
    }
});

}  // namespace
