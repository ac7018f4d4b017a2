// Helpers shared by the widget tests: probe widgets that log every message
// they receive, a small font whose glyph cells are easy to locate on a
// framebuffer, and one-bit images built in the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/grlib.h"
#include "tests/fakes/fake_port.h"
#include "tests/unit/graphics/fake_display.h"
#include "tests/unit/graphics/test_assets.h"
#include "widgets/widget.h"

namespace wtest {

using gfxtest::Device;

// One message as a probe saw it.
struct Seen {
    std::string name;
    std::uint32_t msg;
    std::int32_t x;
    std::int32_t y;
    bool operator==(const Seen&) const = default;
};

// Every message that reached a probe, in order.
std::vector<Seen>& SeenLog();
std::vector<std::string> SeenNames();

// A widget whose procedure logs the message and answers `result` (for
// every message kind, or per kind through `result_for`). `on_message` runs
// after the log entry is made, so a test can act from inside a delivery.
struct Probe {
    tWidget base;
    const char* name;
    std::int32_t result = 0;
    std::int32_t result_for[5] = {-1, -1, -1, -1, -1};
    void (*on_message)(Probe* self, std::uint32_t msg) = nullptr;

    explicit Probe(const char* n, std::int32_t r = 0);
    tWidget* w() { return &base; }
};

std::int32_t ProbeMsgProc(tWidget* widget, std::uint32_t msg, std::uint32_t p1, std::uint32_t p2);

// Makes g_sRoot log as "root" (answering 0, as its own procedure does).
void LogRoot();

// The test font: every glyph is 3 columns by 6 rows, columns 0-1 of rows
// 0-3 set, the rest unset; baseline 4. So a string of n characters is 3n
// wide and a cell's top-left set pixel marks where the string was drawn.
constexpr int kGlyphWidth = 3;
constexpr int kFontHeight = 6;
constexpr int kFontBaseline = 4;
const tFont* TestFont();

// A one-bit uncompressed image, rows of '#' (foreground) and '.'
// (background).
std::vector<unsigned char> OneBitImage(const std::vector<std::string>& rows);

// Bounding box of the pixels of `value` on the framebuffer; all -1 if none.
struct Box {
    int x_min = -1, y_min = -1, x_max = -1, y_max = -1;
    bool operator==(const Box&) const = default;
};
Box Bounds(const gfxtest::FramebufferDisplay& fb, std::uint32_t value);

// Puts the framework's globals back as they are at start-up, so that
// tests also hold when a whole binary runs in one process.
void ResetWidgets();

// Every widget test: fresh framework state and a fake port, which the
// queue's critical section and idle poll reach.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override { ResetWidgets(); }
    fake::Port port;
};

template <typename T>
class WidgetTestWithParam : public WidgetTest, public ::testing::WithParamInterface<T> {};

void PrintTo(const Box& b, std::ostream* os);
void PrintTo(const Seen& s, std::ostream* os);

} // namespace wtest
