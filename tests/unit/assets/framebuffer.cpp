/*
 * Presents a grlib display whose drawing callbacks write to a vector of 32-bit pixels. The
 * constructor stores the object's own address in pvDisplayData, and the callbacks that draw get
 * the object back from it and store through put. Pixels start as kUntouched, which lets
 * touched_outside tell written ones from the rest.
 */
#include "framebuffer.h"

namespace assettest {

Framebuffer::Framebuffer(int width, int height)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height, kUntouched)
{
    m_display = {};
    m_display.lSize = sizeof(tDisplay);
    m_display.pvDisplayData = this;
    m_display.usWidth = static_cast<uint16_t>(width);
    m_display.usHeight = static_cast<uint16_t>(height);
    m_display.pfnPixelDraw = pixel;
    m_display.pfnPixelDrawMultiple = multiple;
    m_display.pfnLineDrawH = line_h;
    m_display.pfnLineDrawV = line_v;
    m_display.pfnRectFill = fill;
    m_display.pfnColorTranslate = translate;
    m_display.pfnFlush = flush;
}

int Framebuffer::touched_outside(int x_min, int y_min, int x_max, int y_max) const
{
    int n = 0;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if ((x < x_min || x > x_max || y < y_min || y > y_max) && at(x, y) != kUntouched)
                ++n;
    return n;
}

void Framebuffer::put(int x, int y, std::uint32_t v)
{
    // Drawing beyond the edges is dropped here, so the callbacks need no bounds checks of their
    // own.
    if (x >= 0 && y >= 0 && x < m_width && y < m_height)
        m_pixels[static_cast<std::size_t>(y) * m_width + x] = v;
}

void Framebuffer::pixel(void *pv, int32_t x, int32_t y, uint32_t v) { self(pv)->put(x, y, v); }

void Framebuffer::multiple(void *pv, int32_t x, int32_t y, int32_t x0, int32_t count, int32_t bpp,
                           const unsigned char *data, const unsigned char *palette)
{
    Framebuffer *fb = self(pv);
    for (int32_t k = 0; k < count; ++k) {
        uint32_t v = 0;
        // At 1 bpp the palette holds ready 32-bit colours and x0 counts bits from the left: x0 =
        // 3, k = 6 gives bit 9, which is byte 1 shifted right by 6.
        if (bpp == 1) {
            const int bit = x0 + k;
            const int idx = (data[bit / 8] >> (7 - bit % 8)) & 1;
            v = reinterpret_cast<const uint32_t *>(palette)[idx];
        } else {
            int idx;
            if (bpp == 4) {
                // Only the parity of x0 matters, as data already points at the byte with the first
                // pixel. With x0 = 5, k = 0 reads the low nibble of data[0] and k = 1 the high
                // nibble of data[1].
                const int nib = (x0 & 1) + k;
                const unsigned char b = data[nib / 2];
                idx = nib % 2 == 0 ? b >> 4 : b & 0x0F;
            } else {
                idx = data[k];
            }
            // Palette entries are three bytes, blue first: 10 20 30 in hex becomes 0x302010.
            const unsigned char *e = palette + 3 * idx;
            v = static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[0];
        }
        fb->put(x + k, y, v);
    }
}

void Framebuffer::line_h(void *pv, int32_t x1, int32_t x2, int32_t y, uint32_t v)
{
    for (int32_t x = x1; x <= x2; ++x)
        self(pv)->put(x, y, v);
}

void Framebuffer::line_v(void *pv, int32_t x, int32_t y1, int32_t y2, uint32_t v)
{
    for (int32_t y = y1; y <= y2; ++y)
        self(pv)->put(x, y, v);
}

void Framebuffer::fill(void *pv, const tRectangle *r, uint32_t v)
{
    // Both edges are inclusive, so sYMin 0 and sYMax 319 fill 320 rows.
    for (int32_t y = r->sYMin; y <= r->sYMax; ++y)
        for (int32_t x = r->sXMin; x <= r->sXMax; ++x)
            self(pv)->put(x, y, v);
}

} // namespace assettest
