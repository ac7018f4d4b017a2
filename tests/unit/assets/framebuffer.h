// A display that paints into memory, for checking that the graphics
// library's own decoders put the generated glyphs and pictures on screen as
// the generators rendered them. Colours pass through untranslated (0xRRGGBB).
#pragma once

#include "graphics/grlib.h"

#include <cstdint>
#include <vector>

namespace assettest {

class Framebuffer {
public:
    static constexpr std::uint32_t kUntouched = 0xDEADBEEF;

    Framebuffer(int width = 240, int height = 320);
    Framebuffer(const Framebuffer &) = delete;
    Framebuffer &operator=(const Framebuffer &) = delete;

    const tDisplay *display() const { return &m_display; }
    std::uint32_t at(int x, int y) const { return m_pixels[static_cast<std::size_t>(y) * m_width + x]; }
    void clear() { m_pixels.assign(m_pixels.size(), kUntouched); }
    // Pixels outside the inclusive area that were written.
    int touched_outside(int x_min, int y_min, int x_max, int y_max) const;

private:
    static Framebuffer *self(void *pv) { return static_cast<Framebuffer *>(pv); }
    void put(int x, int y, std::uint32_t v);
    static void pixel(void *pv, int32_t x, int32_t y, uint32_t v);
    static void multiple(void *pv, int32_t x, int32_t y, int32_t x0, int32_t count, int32_t bpp,
                         const unsigned char *data, const unsigned char *palette);
    static void line_h(void *pv, int32_t x1, int32_t x2, int32_t y, uint32_t v);
    static void line_v(void *pv, int32_t x, int32_t y1, int32_t y2, uint32_t v);
    static void fill(void *pv, const tRectangle *r, uint32_t v);
    static uint32_t translate(void *, uint32_t v) { return v & 0x00FFFFFF; }
    static void flush(void *) {}

    int m_width, m_height;
    std::vector<std::uint32_t> m_pixels;
    tDisplay m_display;
};

} // namespace assettest
