/*
 * Builds two fake tDisplay drivers that graphics tests draw on, plus the helpers to state and
 * print expectations. Each fake fills a tDisplay with static callbacks and its own address; the
 * library hands that address back as pv, and the callback casts it to reach the object. One fake
 * appends a Call per callback, to be compared with Calls built by the PixelCall family. The other
 * checks bounds, then paints through put(), which updates the pixel and write-count arrays
 * together. MakeContext ties a context to either display before drawing starts.
 */
#include "tests/unit/graphics/fake_display.h"

#include <algorithm>
#include <cstring>

namespace gfxtest {

bool Call::operator==(const Call& o) const {
    if (kind != o.kind) return false;
    // Only the fields the kind uses are compared. For Multiple, data and bytes are left out, so an
    // expectation from MultipleCall, which has neither, can equal a recorded call; tests check
    // those two separately.
    switch (kind) {
    case Kind::Pixel: return x == o.x && y == o.y && value == o.value;
    case Kind::LineH:
    case Kind::LineV: return x == o.x && y == o.y && end == o.end && value == o.value;
    case Kind::Fill:
        return rect.sXMin == o.rect.sXMin && rect.sYMin == o.rect.sYMin &&
               rect.sXMax == o.rect.sXMax && rect.sYMax == o.rect.sYMax && value == o.value;
    case Kind::Multiple:
        return x == o.x && y == o.y && x0 == o.x0 && count == o.count && bpp == o.bpp;
    case Kind::Flush: return true;
    }
    return false;
}

Call PixelCall(std::int32_t x, std::int32_t y, std::uint32_t value) {
    Call c;
    c.kind = Call::Kind::Pixel;
    c.x = x;
    c.y = y;
    c.value = value;
    return c;
}

// A row run keeps its start in x and its last column in end, both inclusive; LineV reuses end for
// the last row instead.
Call LineHCall(std::int32_t x1, std::int32_t x2, std::int32_t y, std::uint32_t value) {
    Call c;
    c.kind = Call::Kind::LineH;
    c.x = x1;
    c.end = x2;
    c.y = y;
    c.value = value;
    return c;
}

Call LineVCall(std::int32_t x, std::int32_t y1, std::int32_t y2, std::uint32_t value) {
    Call c;
    c.kind = Call::Kind::LineV;
    c.x = x;
    c.y = y1;
    c.end = y2;
    c.value = value;
    return c;
}

Call FillCall(std::int16_t x_min, std::int16_t y_min, std::int16_t x_max, std::int16_t y_max,
              std::uint32_t value) {
    Call c;
    c.kind = Call::Kind::Fill;
    c.rect = {x_min, y_min, x_max, y_max};
    c.value = value;
    return c;
}

Call MultipleCall(std::int32_t x, std::int32_t y, std::int32_t x0, std::int32_t count,
                  std::int32_t bpp) {
    Call c;
    c.kind = Call::Kind::Multiple;
    c.x = x;
    c.y = y;
    c.x0 = x0;
    c.count = count;
    c.bpp = bpp;
    return c;
}

// GoogleTest finds this overload by argument lookup and uses it to show a Call in failure
// messages. Multiple and Flush return early because they carry no colour and close their own
// parenthesis; the other kinds share the hex colour suffix, which switches the stream back to
// decimal afterwards.
void PrintTo(const Call& c, std::ostream* os) {
    switch (c.kind) {
    case Call::Kind::Pixel: *os << "Pixel(" << c.x << "," << c.y; break;
    case Call::Kind::LineH: *os << "LineH(" << c.x << ".." << c.end << "," << c.y; break;
    case Call::Kind::LineV: *os << "LineV(" << c.x << "," << c.y << ".." << c.end; break;
    case Call::Kind::Fill:
        *os << "Fill(" << c.rect.sXMin << "," << c.rect.sYMin << "," << c.rect.sXMax << ","
            << c.rect.sYMax;
        break;
    case Call::Kind::Multiple:
        *os << "Multiple(" << c.x << "," << c.y << " x0=" << c.x0 << " n=" << c.count
            << " bpp=" << c.bpp << ")";
        return;
    case Call::Kind::Flush: *os << "Flush()"; return;
    }
    *os << " #" << std::hex << c.value << std::dec << ")";
}

std::size_t MultipleBytes(std::int32_t x0, std::int32_t count, std::int32_t bpp) {
    if (count <= 0) return 0;
    switch (bpp) {
    // Rounds up to whole bytes, counting the skipped bits before x0: x0 = 3 with 6 pixels spans
    // bits 3 to 8, so (3 + 6 + 7) / 8 = 2 bytes.
    case 1: return static_cast<std::size_t>((x0 + count + 7) / 8);
    // An odd x0 starts in the low nibble and wastes the high one: x0 = 1 with 6 pixels gives (1 +
    // 6 + 1) / 2 = 4 bytes, where an even start needs 3.
    case 4: return static_cast<std::size_t>(((x0 & 1) + count + 1) / 2);
    case 8: return static_cast<std::size_t>(count);
    default: return 0;
    }
}

std::uint32_t FakeColorTranslate(void*, std::uint32_t rgb) { return Device(rgb); }

// Starts from an all-zero record, so the constructors must still set every drawing callback. The
// stored self pointer is why both fakes forbid copying: a copied record would still lead to the
// first object.
static tDisplay MakeDisplay(void* self, std::uint16_t width, std::uint16_t height) {
    tDisplay d{};
    d.lSize = sizeof(tDisplay);
    d.pvDisplayData = self;
    d.usWidth = width;
    d.usHeight = height;
    d.pfnColorTranslate = FakeColorTranslate;
    return d;
}

// ---------------------------------------------------------------------------
// RecordingDisplay

RecordingDisplay::RecordingDisplay(std::uint16_t width, std::uint16_t height)
    : m_display(MakeDisplay(this, width, height)) {
    m_display.pfnPixelDraw = pixel;
    m_display.pfnPixelDrawMultiple = multiple;
    m_display.pfnLineDrawH = line_h;
    m_display.pfnLineDrawV = line_v;
    m_display.pfnRectFill = fill;
    m_display.pfnFlush = flush;
}

void RecordingDisplay::pixel(void* pv, std::int32_t x, std::int32_t y, std::uint32_t value) {
    self(pv)->m_calls.push_back(PixelCall(x, y, value));
}

void RecordingDisplay::multiple(void* pv, std::int32_t x, std::int32_t y, std::int32_t x0,
                                std::int32_t count, std::int32_t bpp,
                                const unsigned char* data, const unsigned char*) {
    Call c = MultipleCall(x, y, x0, count, bpp);
    c.data = data;
    // The window that data points into is reused, so copy what is read now.
    std::size_t n = MultipleBytes(x0, count, bpp);
    // With a count of zero or less, or a depth MultipleBytes does not handle, n is 0 and the copy
    // stays empty, but the call is still recorded.
    c.bytes.assign(data, data + n);
    self(pv)->m_calls.push_back(std::move(c));
}

void RecordingDisplay::line_h(void* pv, std::int32_t x1, std::int32_t x2, std::int32_t y,
                              std::uint32_t value) {
    self(pv)->m_calls.push_back(LineHCall(x1, x2, y, value));
}

void RecordingDisplay::line_v(void* pv, std::int32_t x, std::int32_t y1, std::int32_t y2,
                              std::uint32_t value) {
    self(pv)->m_calls.push_back(LineVCall(x, y1, y2, value));
}

void RecordingDisplay::fill(void* pv, const tRectangle* rect, std::uint32_t value) {
    self(pv)->m_calls.push_back(
        FillCall(rect->sXMin, rect->sYMin, rect->sXMax, rect->sYMax, value));
}

void RecordingDisplay::flush(void* pv) {
    Call c;
    c.kind = Call::Kind::Flush;
    self(pv)->m_calls.push_back(c);
}

// ---------------------------------------------------------------------------
// FramebufferDisplay

FramebufferDisplay::FramebufferDisplay(std::uint16_t width, std::uint16_t height)
    : m_display(MakeDisplay(this, width, height)),
      m_pixels(static_cast<std::size_t>(width) * height, kUntouched),
      m_writes(static_cast<std::size_t>(width) * height, 0) {
    m_display.pfnPixelDraw = pixel;
    m_display.pfnPixelDrawMultiple = multiple;
    m_display.pfnLineDrawH = line_h;
    m_display.pfnLineDrawV = line_v;
    m_display.pfnRectFill = fill;
    m_display.pfnFlush = flush;
}

// Resets the write counts too, so that a test can count only what is drawn afterwards. The call
// and stray counters keep running.
void FramebufferDisplay::clear(std::uint32_t value) {
    std::fill(m_pixels.begin(), m_pixels.end(), value);
    std::fill(m_writes.begin(), m_writes.end(), 0);
}

// Does no bounds check of its own: operator[] on a bad index is undefined behaviour, so callers
// test inside() first.
void FramebufferDisplay::put(std::int32_t x, std::int32_t y, std::uint32_t value) {
    m_pixels[index(x, y)] = value;
    m_writes[index(x, y)]++;
}

int FramebufferDisplay::count(std::uint32_t value, int x_min, int y_min, int x_max,
                              int y_max) const {
    int n = 0;
    for (int y = y_min; y <= y_max; ++y)
        for (int x = x_min; x <= x_max; ++x)
            if (at(x, y) == value) ++n;
    return n;
}

// Goes by the stored value, not by the write counts. Device colours have 0x01 in the top byte and
// so never equal kUntouched, but after clear() with another value every pixel counts as touched.
int FramebufferDisplay::touched() const {
    return static_cast<int>(m_pixels.size()) -
           static_cast<int>(std::count(m_pixels.begin(), m_pixels.end(), kUntouched));
}

std::string FramebufferDisplay::picture(int x_min, int y_min, int x_max, int y_max,
                                        std::uint32_t fg, std::uint32_t bg, char on,
                                        char off) const {
    std::string s;
    for (int y = y_min; y <= y_max; ++y) {
        for (int x = x_min; x <= x_max; ++x) {
            std::uint32_t v = at(x, y);
            // The tests run in order, so fg wins when fg and bg are equal, and either wins over
            // '-' when it is kUntouched itself.
            s += v == fg ? on : v == bg ? off : v == kUntouched ? '-' : '?';
        }
        s += '\n';
    }
    return s;
}

void FramebufferDisplay::pixel(void* pv, std::int32_t x, std::int32_t y, std::uint32_t value) {
    auto* d = self(pv);
    d->m_calls++;
    if (!d->inside(x, y)) {
        d->m_stray++;
        return;
    }
    d->put(x, y, value);
}

void FramebufferDisplay::multiple(void* pv, std::int32_t x, std::int32_t y, std::int32_t x0,
                                  std::int32_t count, std::int32_t bpp,
                                  const unsigned char* data, const unsigned char* palette) {
    auto* d = self(pv);
    d->m_calls++;
    // The run lies on one row, so checking both ends covers the pixels between. A run that sticks
    // out is dropped whole and counted as stray; an empty one counts only as a call.
    if (count <= 0 || !d->inside(x, y) || !d->inside(x + count - 1, y)) {
        if (count > 0) d->m_stray++;
        return;
    }
    // The driver's side of the contract: 1 bpp indexes two device colours,
    // 4 and 8 bpp index blue-green-red entries that the driver translates.
    auto entry = [&](unsigned index) {
        // Three bytes per entry, blue lowest: 0x11, 0x22, 0x33 become 0x332211, then Device gives
        // 0x01332211.
        const unsigned char* e = palette + 3 * index;
        return FakeColorTranslate(pv, e[0] | (e[1] << 8) | (e[2] << 16));
    };
    switch (bpp) {
    case 1: {
        std::uint32_t colours[2];
        // Here the palette holds two ready 32-bit device colours, so entry() is not used. Copying
        // avoids reading them through a byte pointer that may not be aligned.
        std::memcpy(colours, palette, sizeof(colours));
        // The leftmost pixel is the top bit: x0 = 3 starts at bit 4, and after bit 0 the loop
        // moves to bit 7 of the next byte.
        int bit = 7 - (x0 & 7);
        for (std::int32_t i = 0; i < count; ++i) {
            d->put(x + i, y, colours[(*data >> bit) & 1]);
            if (--bit < 0) {
                bit = 7;
                ++data;
            }
        }
        break;
    }
    case 4: {
        // The high nibble is the left pixel, so data advances only after a low nibble has been
        // used.
        bool low = (x0 & 1) != 0;
        for (std::int32_t i = 0; i < count; ++i) {
            unsigned nibble = low ? (*data & 0x0F) : (*data >> 4);
            d->put(x + i, y, entry(nibble));
            if (low) ++data;
            low = !low;
        }
        break;
    }
    case 8:
        // One byte per pixel leaves nothing to skip, so x0 plays no part.
        for (std::int32_t i = 0; i < count; ++i) d->put(x + i, y, entry(data[i]));
        break;
    default: break;
    }
}

void FramebufferDisplay::line_h(void* pv, std::int32_t x1, std::int32_t x2, std::int32_t y,
                                std::uint32_t value) {
    auto* d = self(pv);
    d->m_calls++;
    // A reversed line is accepted as empty and not counted as stray, unlike a reversed rectangle
    // in fill().
    if (x1 > x2) return;
    if (!d->inside(x1, y) || !d->inside(x2, y)) {
        d->m_stray++;
        return;
    }
    for (std::int32_t x = x1; x <= x2; ++x) d->put(x, y, value);
}

void FramebufferDisplay::line_v(void* pv, std::int32_t x, std::int32_t y1, std::int32_t y2,
                                std::uint32_t value) {
    auto* d = self(pv);
    d->m_calls++;
    if (y1 > y2) return;
    if (!d->inside(x, y1) || !d->inside(x, y2)) {
        d->m_stray++;
        return;
    }
    for (std::int32_t y = y1; y <= y2; ++y) d->put(x, y, value);
}

void FramebufferDisplay::fill(void* pv, const tRectangle* r, std::uint32_t value) {
    auto* d = self(pv);
    d->m_calls++;
    if (r->sXMin > r->sXMax || r->sYMin > r->sYMax || !d->inside(r->sXMin, r->sYMin) ||
        !d->inside(r->sXMax, r->sYMax)) {
        d->m_stray++; // the library promises normalised, clipped rectangles
        return;
    }
    // Both bounds are inclusive, so a rectangle with equal corners paints one pixel.
    for (int y = r->sYMin; y <= r->sYMax; ++y)
        for (int x = r->sXMin; x <= r->sXMax; ++x) d->put(x, y, value);
}

// ---------------------------------------------------------------------------

tContext MakeContext(const tDisplay* display) {
    tContext ctx;
    // Must come first, as ctx is uninitialised until then and the colour setters work on an
    // initialised context.
    GrContextInit(&ctx, display);
    GrContextForegroundSet(&ctx, 0xFFFFFF);
    GrContextBackgroundSet(&ctx, 0x000000);
    return ctx;
}

tContext MakeContext(const tDisplay* display, tRectangle clip) {
    tContext ctx = MakeContext(display);
    // Set after the other overload has initialised the context, which would otherwise overwrite
    // it. The region is stored as given, without being cut to the display size.
    ctx.sClipRegion = clip;
    return ctx;
}

} // namespace gfxtest
