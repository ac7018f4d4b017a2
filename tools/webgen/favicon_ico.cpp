#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace webgen {
namespace {

constexpr int kSize = 16;
const assetkit::Rgb kRed{200, 24, 20};
const assetkit::Rgb kWhite{250, 250, 250};
const assetkit::Rgb kBlack{0, 0, 0};

assetkit::Rgb mix(assetkit::Rgb a, assetkit::Rgb b, double t)
{
    auto m = [t](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * t)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

bool in_disc(double x, double y) { return std::hypot(x - 8, y - 8) <= 7.4; }

// A keyhole: a round head over a tapering slot.
bool in_keyhole(double x, double y)
{
    if (std::hypot(x - 8, y - 6.3) <= 2.3)
        return true;
    if (y < 6.5 || y > 12.6)
        return false;
    const double half = 0.9 + (y - 6.5) / 6.1 * 0.9;
    return std::abs(x - 8) <= half;
}

// Fraction of 4 x 4 samples of the pixel at (px, py) inside a shape.
template <typename Shape> double coverage(int px, int py, Shape inside)
{
    int hits = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            hits += inside(px + (i + 0.5) / 4, py + (j + 0.5) / 4) ? 1 : 0;
    return hits / 16.0;
}

void put16(std::vector<std::uint8_t> &out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t> &out, unsigned v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct IconImage {
    int bits;                         // 4 or 8
    std::vector<assetkit::Rgb> palette; // 1 << bits entries
    std::vector<std::uint8_t> index;  // kSize x kSize, top row first
    std::vector<bool> transparent;
};

// The disc's rim shades from black to red, the keyhole from red to white;
// half the colour table serves each.
IconImage draw(int bits)
{
    const int colours = 1 << bits, half = colours / 2;
    IconImage img{bits, {}, {}, {}};
    for (int i = 0; i < half; ++i)
        img.palette.push_back(mix(kBlack, kRed, double(i) / (half - 1)));
    for (int i = half; i < colours; ++i)
        img.palette.push_back(mix(kRed, kWhite, double(i - half + 1) / half));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double disc = coverage(x, y, in_disc), key = coverage(x, y, in_keyhole);
            const bool clear = disc < 0.5;
            int v = 0;
            if (!clear)
                v = key > 0 ? half - 1 + static_cast<int>(std::lround(key * half))
                            : static_cast<int>(std::lround(disc * (half - 1)));
            img.index.push_back(static_cast<std::uint8_t>(v));
            img.transparent.push_back(clear);
        }
    return img;
}

// One image as the icon format stores it: a bitmap header whose height
// counts the colour rows and the mask rows, the colour table as blue,
// green, red, 0, then the colour rows and the 1-bit mask rows, both from
// the bottom row up and each padded to 4 bytes.
std::vector<std::uint8_t> dib(const IconImage &img)
{
    std::vector<std::uint8_t> out;
    const int colour_stride = (kSize * img.bits / 8 + 3) / 4 * 4, mask_stride = (kSize / 8 + 3) / 4 * 4;
    const unsigned image_bytes = static_cast<unsigned>((colour_stride + mask_stride) * kSize);
    put32(out, 40);
    put32(out, kSize);
    put32(out, 2 * kSize);
    put16(out, 1);
    put16(out, static_cast<unsigned>(img.bits));
    put32(out, 0); // no compression
    put32(out, image_bytes);
    put32(out, 0);
    put32(out, 0);
    put32(out, static_cast<unsigned>(img.palette.size()));
    put32(out, 0);
    for (const assetkit::Rgb &c : img.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = kSize - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(colour_stride), 0);
        for (int x = 0; x < kSize; ++x) {
            const std::uint8_t v = img.index[static_cast<std::size_t>(y * kSize + x)];
            if (img.bits == 8)
                row[static_cast<std::size_t>(x)] = v;
            else
                row[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = kSize - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(mask_stride), 0);
        for (int x = 0; x < kSize; ++x)
            if (img.transparent[static_cast<std::size_t>(y * kSize + x)])
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> favicon_ico(assetkit::RgbImage &pictures)
{
    const IconImage images[2] = {draw(4), draw(8)};
    std::vector<std::uint8_t> bodies[2] = {dib(images[0]), dib(images[1])};

    std::vector<std::uint8_t> out;
    put16(out, 0); // reserved
    put16(out, 1); // an icon, not a cursor
    put16(out, 2);
    unsigned offset = 6 + 2 * 16;
    for (int i = 0; i < 2; ++i) {
        out.push_back(kSize);
        out.push_back(kSize);
        out.push_back(images[i].bits == 4 ? 16 : 0); // 0 stands for 256 and more
        out.push_back(0);
        put16(out, 1);
        put16(out, static_cast<unsigned>(images[i].bits));
        put32(out, static_cast<unsigned>(bodies[i].size()));
        put32(out, offset);
        offset += static_cast<unsigned>(bodies[i].size());
    }
    for (const auto &b : bodies)
        out.insert(out.end(), b.begin(), b.end());

    // Both images, each at 4 times their size on a grey field that shows
    // the transparent pixels.
    pictures = assetkit::RgbImage(2 * 4 * kSize + 12, 4 * kSize + 8, {128, 128, 128});
    for (int i = 0; i < 2; ++i)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * kSize + x);
                if (!images[i].transparent[at])
                    pictures.fill_rect(4 + i * (4 * kSize + 4) + 4 * x, 4 + 4 * y, 4, 4,
                                       images[i].palette[images[i].index[at]]);
            }
    return out;
}

} // namespace webgen
