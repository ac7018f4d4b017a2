// Two stand-ins for a display driver behind a tDisplay record.
//
// RecordingDisplay keeps every driver call with its arguments, so a test
// can check which calls the library makes, how many and with which clipped
// coordinates. FramebufferDisplay paints into memory, so a test can check
// pixels; it also counts how often each pixel was written and every call
// that strays outside the display (the driver does no clipping, so the
// library must never do that).
//
// Both translate a colour to a "device" value that differs from the 24-bit
// one (bit 24 set), so a test sees whether the library hands over colours
// that went through the display's translation.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/grlib.h"

namespace gfxtest {

constexpr std::uint32_t Device(std::uint32_t rgb) { return 0x01000000u | (rgb & 0x00FFFFFFu); }

// One driver call. Fields that a kind does not use stay zero.
struct Call {
    enum class Kind { Pixel, Multiple, LineH, LineV, Fill, Flush };
    Kind kind = Kind::Pixel;
    std::int32_t x = 0, y = 0;    // Pixel, Multiple: position; LineH: x = x1, y = row; LineV: x = column, y = y1
    std::int32_t end = 0;         // LineH: x2; LineV: y2
    std::int32_t x0 = 0, count = 0, bpp = 0; // Multiple
    tRectangle rect{};            // Fill
    std::uint32_t value = 0;      // Pixel, LineH, LineV, Fill
    // Multiple: where the data came from and the bytes the driver read.
    const unsigned char* data = nullptr;
    std::vector<unsigned char> bytes;

    bool operator==(const Call& o) const;
};

Call PixelCall(std::int32_t x, std::int32_t y, std::uint32_t value);
Call LineHCall(std::int32_t x1, std::int32_t x2, std::int32_t y, std::uint32_t value);
Call LineVCall(std::int32_t x, std::int32_t y1, std::int32_t y2, std::uint32_t value);
Call FillCall(std::int16_t x_min, std::int16_t y_min, std::int16_t x_max, std::int16_t y_max,
              std::uint32_t value);
Call MultipleCall(std::int32_t x, std::int32_t y, std::int32_t x0, std::int32_t count,
                  std::int32_t bpp);

void PrintTo(const Call& call, std::ostream* os);

// Bytes that pfnPixelDrawMultiple reads for these arguments.
std::size_t MultipleBytes(std::int32_t x0, std::int32_t count, std::int32_t bpp);

class RecordingDisplay {
public:
    explicit RecordingDisplay(std::uint16_t width = 240, std::uint16_t height = 320);
    RecordingDisplay(const RecordingDisplay&) = delete;
    RecordingDisplay& operator=(const RecordingDisplay&) = delete;

    const tDisplay* display() const { return &m_display; }
    const std::vector<Call>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    static RecordingDisplay* self(void* pv) { return static_cast<RecordingDisplay*>(pv); }
    static void pixel(void* pv, std::int32_t x, std::int32_t y, std::uint32_t value);
    static void multiple(void* pv, std::int32_t x, std::int32_t y, std::int32_t x0,
                         std::int32_t count, std::int32_t bpp, const unsigned char* data,
                         const unsigned char* palette);
    static void line_h(void* pv, std::int32_t x1, std::int32_t x2, std::int32_t y,
                       std::uint32_t value);
    static void line_v(void* pv, std::int32_t x, std::int32_t y1, std::int32_t y2,
                       std::uint32_t value);
    static void fill(void* pv, const tRectangle* rect, std::uint32_t value);
    static void flush(void* pv);

    tDisplay m_display;
    std::vector<Call> m_calls;
};

class FramebufferDisplay {
public:
    static constexpr std::uint32_t kUntouched = 0xEEEEEEEEu;

    explicit FramebufferDisplay(std::uint16_t width = 240, std::uint16_t height = 320);
    FramebufferDisplay(const FramebufferDisplay&) = delete;
    FramebufferDisplay& operator=(const FramebufferDisplay&) = delete;

    const tDisplay* display() const { return &m_display; }

    std::uint32_t at(int x, int y) const { return m_pixels.at(index(x, y)); }
    int writes(int x, int y) const { return m_writes.at(index(x, y)); }
    int width() const { return m_display.usWidth; }
    int height() const { return m_display.usHeight; }

    // Calls that reached outside the display (must stay 0) and all calls.
    int stray_calls() const { return m_stray; }
    int calls() const { return m_calls; }

    // Fills the whole screen with a colour without counting writes.
    void clear(std::uint32_t value = kUntouched);
    // Pixels equal to `value` inside the given inclusive area.
    int count(std::uint32_t value, int x_min, int y_min, int x_max, int y_max) const;
    // Number of pixels whose value is not kUntouched.
    int touched() const;
    // The area as text, one line per row: `on` where the pixel equals
    // `fg`, `off` where it equals `bg`, '?' elsewhere and '-' if untouched.
    std::string picture(int x_min, int y_min, int x_max, int y_max, std::uint32_t fg,
                        std::uint32_t bg, char on = '#', char off = '.') const;

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * m_display.usWidth + static_cast<std::size_t>(x);
    }
    bool inside(std::int32_t x, std::int32_t y) const {
        return x >= 0 && y >= 0 && x < m_display.usWidth && y < m_display.usHeight;
    }
    void put(std::int32_t x, std::int32_t y, std::uint32_t value);

    static FramebufferDisplay* self(void* pv) { return static_cast<FramebufferDisplay*>(pv); }
    static void pixel(void* pv, std::int32_t x, std::int32_t y, std::uint32_t value);
    static void multiple(void* pv, std::int32_t x, std::int32_t y, std::int32_t x0,
                         std::int32_t count, std::int32_t bpp, const unsigned char* data,
                         const unsigned char* palette);
    static void line_h(void* pv, std::int32_t x1, std::int32_t x2, std::int32_t y,
                       std::uint32_t value);
    static void line_v(void* pv, std::int32_t x, std::int32_t y1, std::int32_t y2,
                       std::uint32_t value);
    static void fill(void* pv, const tRectangle* rect, std::uint32_t value);
    static void flush(void*) {}

    tDisplay m_display;
    std::vector<std::uint32_t> m_pixels;
    std::vector<int> m_writes;
    int m_stray = 0;
    int m_calls = 0;
};

// The translation both fakes use, as a driver operation.
std::uint32_t FakeColorTranslate(void* pv, std::uint32_t rgb);

// A context on the display with the given clip region (whole screen when
// none is given).
tContext MakeContext(const tDisplay* display);
tContext MakeContext(const tDisplay* display, tRectangle clip);

} // namespace gfxtest
