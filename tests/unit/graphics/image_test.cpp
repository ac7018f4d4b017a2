// Palette images: formats, clipping, the compressed window walk.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/grlib.h"
#include "tests/unit/graphics/fake_display.h"
#include "tests/unit/graphics/test_assets.h"

namespace gfxtest {
namespace {

constexpr std::uint32_t kFg = Device(0xFFFFFF);
constexpr std::uint32_t kBg = Device(0x000000);

// A palette of distinct colours and a picture whose pixels differ from
// their neighbours (so a shifted or repeated piece shows).
std::vector<std::uint32_t> Palette(int bpp) {
    std::vector<std::uint32_t> p;
    int n = bpp == 4 ? 16 : 64;
    for (int i = 0; i < n; ++i) p.push_back(0x00010000u * (i * 3 + 1) + 0x0100u * (200 - i) + i * 2);
    return p;
}

std::vector<unsigned> Indices(int bpp, int width, int height, unsigned seed = 1) {
    std::vector<unsigned> idx;
    unsigned colours = bpp == 1 ? 2 : bpp == 4 ? 16 : 64;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Mostly runs (so matches occur), with breaks.
            unsigned v = ((x / 4) * 7 + (y / 2) * 5 + seed + ((x * y) % 13 == 1)) % colours;
            idx.push_back(v);
        }
    }
    return idx;
}

// The colour the screen should show for an index.
std::uint32_t Expected(int bpp, const std::vector<std::uint32_t>& pal, unsigned index) {
    if (bpp == 1) return index ? kFg : kBg;
    return Device(pal[index]);
}

// Checks that the framebuffer shows the image inside the clip and nothing
// outside, each pixel written once.
void ExpectImage(const FramebufferDisplay& fb, int bpp, int width, int height,
                 const std::vector<std::uint32_t>& pal, const std::vector<unsigned>& idx, int ox,
                 int oy, const tRectangle& clip) {
    for (int y = 0; y < fb.height(); ++y) {
        for (int x = 0; x < fb.width(); ++x) {
            int ix = x - ox, iy = y - oy;
            bool in_image = ix >= 0 && iy >= 0 && ix < width && iy < height;
            bool in_clip = x >= clip.sXMin && x <= clip.sXMax && y >= clip.sYMin && y <= clip.sYMax;
            if (in_image && in_clip) {
                ASSERT_EQ(fb.at(x, y),
                          Expected(bpp, pal, idx[static_cast<std::size_t>(iy * width + ix)]))
                    << "pixel " << x << "," << y;
                ASSERT_EQ(fb.writes(x, y), 1) << "pixel " << x << "," << y;
            } else {
                ASSERT_EQ(fb.writes(x, y), 0) << "pixel " << x << "," << y;
            }
        }
    }
    ASSERT_EQ(fb.stray_calls(), 0);
}

// ---------------------------------------------------------------------------
// The test encoder against a decoder written from the format, and the
// decoder against streams written by hand.

TEST(ImageCompression, HandWrittenStreamsDecode) {
    struct Case {
        std::vector<unsigned char> stream;
        std::vector<unsigned char> out;
    };
    const std::vector<Case> cases = {
        // Literal 7, then M >> 3 = 31 (the previous byte), 2 + 5 = 7 bytes.
        {{0x40, 0x07, 0xFD}, {7, 7, 7, 7, 7, 7, 7, 7}},
        // M >> 3 = 0 reaches 32 back, before the start: zeros.
        {{0x80, 0x01}, {0, 0, 0}},
        // Distance 2 (M >> 3 = 30), 4 bytes, overlapping what it writes.
        {{0x20, 0x0A, 0x0B, 0xF2}, {0x0A, 0x0B, 0x0A, 0x0B, 0x0A, 0x0B}},
        // Eight literals fill a group; the next group starts a new flag byte.
        {{0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0xC0},
         {1, 2, 3, 4, 5, 6, 7, 8, 1, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(Decompress(c.stream, c.out.size()), c.out);
}

TEST(ImageCompression, TestEncoderRoundTrips) {
    for (int bpp : {1, 4, 8}) {
        auto raw = PackRows(bpp, 37, 11, Indices(bpp, 37, 11));
        std::size_t used = 0;
        auto packed = Compress(raw);
        EXPECT_EQ(Decompress(packed, raw.size(), &used), raw);
        EXPECT_EQ(used, packed.size());
        EXPECT_LT(packed.size(), raw.size());
    }
}

// ---------------------------------------------------------------------------
// Drawing

struct ImageCase {
    int bpp;
    bool compressed;
    int width, height;
    int x, y;
    tRectangle clip;
};

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.bpp << "bpp" << (c.compressed ? " compressed " : " plain ") << c.width << "x"
        << c.height << " at " << c.x << "," << c.y << " clip " << c.clip.sXMin << ","
        << c.clip.sYMin << "," << c.clip.sXMax << "," << c.clip.sYMax;
}

class ImageDraw : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageDraw, ShowsTheImageInsideTheClipOnly) {
    const auto& p = GetParam();
    auto pal = Palette(p.bpp);
    auto idx = Indices(p.bpp, p.width, p.height);
    auto img = MakeImage(p.bpp, p.width, p.height, pal, idx, p.compressed);
    FramebufferDisplay fb(96, 96);
    tContext ctx = MakeContext(fb.display(), p.clip);

    GrImageDraw(&ctx, img.data(), p.x, p.y);

    ExpectImage(fb, p.bpp, p.width, p.height, pal, idx, p.x, p.y, p.clip);
}

std::vector<ImageCase> ImageCases() {
    std::vector<ImageCase> cases;
    const tRectangle full{0, 0, 95, 95};
    for (int bpp : {1, 4, 8}) {
        for (bool comp : {false, true}) {
            cases.push_back({bpp, comp, 20, 20, 5, 7, full});
            // Rows wider than the window (8 bpp: 70 bytes; 4 bpp: 35; 1 bpp: 9).
            cases.push_back({bpp, comp, 70, 13, 3, 2, full});
            // Odd and non-multiple-of-8 first visible columns.
            cases.push_back({bpp, comp, 40, 9, 10, 10, {13, 0, 95, 95}});
            cases.push_back({bpp, comp, 40, 9, 10, 10, {21, 0, 95, 95}});
            cases.push_back({bpp, comp, 70, 6, 0, 0, {27, 0, 60, 95}});
            // Partly above, partly below, all four sides, off the screen edges.
            cases.push_back({bpp, comp, 33, 30, 20, 20, {0, 31, 95, 95}});
            cases.push_back({bpp, comp, 33, 30, 20, 20, {0, 0, 95, 40}});
            cases.push_back({bpp, comp, 45, 40, 10, 10, {17, 23, 43, 41}});
            cases.push_back({bpp, comp, 50, 50, -11, -7, full});
            // A 1-pixel clip.
            cases.push_back({bpp, comp, 45, 40, 10, 10, {31, 33, 31, 33}});
        }
    }
    return cases;
}

std::string ImageCaseName(const ::testing::TestParamInfo<ImageCase>& info) {
    const auto& c = info.param;
    auto n = [](int v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); };
    return "bpp" + n(c.bpp) + (c.compressed ? "_packed_" : "_plain_") + n(c.width) + "x" +
           n(c.height) + "_at_" + n(c.x) + "_" + n(c.y) + "_clip_" + n(c.clip.sXMin) + "_" +
           n(c.clip.sYMin) + "_" + n(c.clip.sXMax) + "_" + n(c.clip.sYMax);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageDraw, ::testing::ValuesIn(ImageCases()), ImageCaseName);

TEST(ImageDraw, WhollyOutsideTheClipMakesNoCall) {
    for (bool comp : {false, true}) {
        auto img = MakeImage(4, 10, 10, Palette(4), Indices(4, 10, 10), comp);
        RecordingDisplay dpy;
        tContext ctx = MakeContext(dpy.display(), {20, 20, 40, 40});

        GrImageDraw(&ctx, img.data(), 10, 25); // ends at column 19
        GrImageDraw(&ctx, img.data(), 41, 25);
        GrImageDraw(&ctx, img.data(), 25, 10); // ends on row 19
        GrImageDraw(&ctx, img.data(), 25, 41);

        EXPECT_TRUE(dpy.calls().empty());
    }
}

TEST(ImageDraw, PlainImagesGoOutOneCallPerRow) {
    auto pal = Palette(4);
    auto img = MakeImage(4, 9, 4, pal, Indices(4, 9, 4), false);
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display(), {13, 21, 100, 22});

    GrImageDraw(&ctx, img.data(), 10, 20);

    // Rows 1 and 2 visible, from image column 3 (the low nibble of byte 1).
    ASSERT_EQ(dpy.calls(), (std::vector<Call>{MultipleCall(13, 21, 1, 6, 4),
                                              MultipleCall(13, 22, 1, 6, 4)}));
    const unsigned char* data = img.data() + 6 + 3 * 16;
    EXPECT_EQ(dpy.calls()[0].data, data + 5 + 1);
    EXPECT_EQ(dpy.calls()[1].data, data + 10 + 1);
}

TEST(ImageDraw, CompressedRowsArePiecesOfTheWindow) {
    // 8 bpp, 20 wide: 20-byte rows against a 32-byte window.
    auto img = MakeImage(8, 20, 3, Palette(8), Indices(8, 20, 3), true);
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display());

    GrImageDraw(&ctx, img.data(), 50, 60);

    EXPECT_EQ(dpy.calls(), (std::vector<Call>{MultipleCall(50, 60, 0, 20, 8),
                                              MultipleCall(50, 61, 0, 12, 8),
                                              MultipleCall(62, 61, 0, 8, 8),
                                              MultipleCall(50, 62, 0, 20, 8)}));
}

TEST(ImageDraw, CompressedPiecesStartAtTheFirstVisibleColumn) {
    // 4 bpp, 70 wide (35-byte rows), first visible column 3: the low nibble
    // of the second byte.
    auto img = MakeImage(4, 70, 3, Palette(4), Indices(4, 70, 3), true);
    RecordingDisplay dpy;
    tContext ctx = MakeContext(dpy.display(), {13, 0, 239, 319});

    GrImageDraw(&ctx, img.data(), 10, 0);

    ASSERT_GE(dpy.calls().size(), 4u);
    EXPECT_EQ(dpy.calls()[0], MultipleCall(13, 0, 1, 61, 4)); // columns 3..63
    EXPECT_EQ(dpy.calls()[1], MultipleCall(74, 0, 0, 6, 4));  // 64..69, next window
    EXPECT_EQ(dpy.calls()[2], MultipleCall(13, 1, 1, 55, 4)); // bytes 3..31 of window 2
    EXPECT_EQ(dpy.calls()[3], MultipleCall(68, 1, 0, 12, 4));
}

TEST(ImageDraw, NoPieceReadsBeyondTheWindow) {
    for (int bpp : {1, 4, 8}) {
        for (int clip_x : {0, 1, 3, 7, 9}) {
            auto img = MakeImage(bpp, 77, 9, Palette(bpp), Indices(bpp, 77, 9), true);
            RecordingDisplay dpy;
            tContext ctx = MakeContext(dpy.display(), {static_cast<std::int16_t>(clip_x), 0, 70, 319});

            GrImageDraw(&ctx, img.data(), 0, 0);

            ASSERT_FALSE(dpy.calls().empty());
            const unsigned char* lo = dpy.calls()[0].data;
            const unsigned char* hi = lo;
            for (const Call& c : dpy.calls()) {
                lo = std::min(lo, c.data);
                hi = std::max(hi, c.data + c.bytes.size());
            }
            EXPECT_LE(hi - lo, 32) << bpp << " bpp, clip from column " << clip_x;
            // And the pieces are not in the image itself.
            EXPECT_TRUE(lo >= img.data() + img.size() || hi <= img.data());
        }
    }
}

TEST(ImageDraw, OneBitImagesUseTheContextColours) {
    auto idx = Indices(1, 12, 3);
    for (bool comp : {false, true}) {
        auto img = MakeImage(1, 12, 3, {}, idx, comp);
        FramebufferDisplay fb(32, 32);
        tContext ctx = MakeContext(fb.display());
        GrContextForegroundSet(&ctx, 0x00FF0000);
        GrContextBackgroundSet(&ctx, 0x000000FF);

        GrImageDraw(&ctx, img.data(), 2, 3);

        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 12; ++x)
                EXPECT_EQ(fb.at(2 + x, 3 + y),
                          idx[static_cast<std::size_t>(y * 12 + x)] ? Device(0xFF0000) : Device(0x0000FF));
    }
}

TEST(ImageDraw, TheWindowStartsAsZerosForEveryImage) {
    // An image whose stream starts by copying from before its start.
    const std::vector<unsigned char> zeros = {0x88, 4, 0, 1, 0, 1, // 8 bpp, 4 x 1, 2 colours
                                              0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                              0x80, 0x02};         // match: 4 bytes from 32 back
    auto busy = MakeImage(8, 64, 1, Palette(8), Indices(8, 64, 1, 5), true);
    FramebufferDisplay fb(80, 8);
    tContext ctx = MakeContext(fb.display());

    GrImageDraw(&ctx, busy.data(), 0, 0); // leaves the window full of non-zero history
    GrImageDraw(&ctx, zeros.data(), 0, 2);

    for (int x = 0; x < 4; ++x) EXPECT_EQ(fb.at(x, 2), Device(0x332211)) << x;
}

// Images placed right before an inaccessible page: the decoder must not
// read one stored byte more than the rows it draws need.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<unsigned char>& bytes) {
        m_page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        m_size = ((bytes.size() + m_page - 1) / m_page + 1) * m_page;
        m_base = static_cast<unsigned char*>(
            mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(m_base + m_size - m_page, m_page, PROT_NONE);
        m_data = m_base + m_size - m_page - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    ~GuardedBytes() { munmap(m_base, m_size); }
    const unsigned char* data() const { return m_data; }

private:
    std::size_t m_page, m_size;
    unsigned char* m_base;
    unsigned char* m_data;
};

TEST(ImageDraw, RowsBelowTheClipAreNeverDecoded) {
    // 8 bpp, 16 x 8: rows 0..1 are the first 32 bytes. Keep only the stream
    // that produces them, then stop the image at the guard page.
    auto pal = Palette(8);
    auto idx = Indices(8, 16, 8);
    auto img = MakeImage(8, 16, 8, pal, idx, true);
    std::size_t header = 6 + 3 * pal.size();
    std::vector<unsigned char> stream(img.begin() + static_cast<long>(header), img.end());
    std::size_t used = 0;
    Decompress(stream, 32, &used);
    img.resize(header + used);
    GuardedBytes guarded(img);

    FramebufferDisplay fb(32, 32);
    const tRectangle clip{0, 0, 31, 11};
    tContext ctx = MakeContext(fb.display(), clip);
    GrImageDraw(&ctx, guarded.data(), 4, 10);

    ExpectImage(fb, 8, 16, 8, pal, idx, 4, 10, clip);
}

TEST(ImageDraw, AFinalMatchMayOvershootAndTrailingFlagsAreIgnored) {
    // 8 bpp, 5 x 1, four palette entries (black, white, red, black):
    // literals 1, 2, 3 then a 9-byte match of the previous
    // byte, of which only 2 are needed; the flag byte promises more items.
    const std::vector<unsigned char> img = {0x88, 5, 0, 1, 0, 3,
                                            0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                            0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,
                                            0x1F, 1, 2, 3, 0xFF};
    // Flag 0x1F: items 4..8 are matches; item 4 (0xFF) finishes the image.
    GuardedBytes guarded(img);
    FramebufferDisplay fb(16, 4);
    tContext ctx = MakeContext(fb.display());

    GrImageDraw(&ctx, guarded.data(), 0, 0);

    EXPECT_EQ(fb.at(0, 0), Device(0xFFFFFF));
    EXPECT_EQ(fb.at(1, 0), Device(0xFF0000));
    EXPECT_EQ(fb.at(2, 0), Device(0x000000));
    EXPECT_EQ(fb.at(3, 0), Device(0x000000));
    EXPECT_EQ(fb.at(4, 0), Device(0x000000));
    EXPECT_EQ(fb.touched(), 5);
}

TEST(ImageDraw, UnknownDepthsAndEmptyImagesDrawNothing) {
    const std::vector<std::vector<unsigned char>> images = {
        {0x02, 4, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF},       // 2 bpp
        {0x80, 4, 0, 4, 0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, // 0 bpp, compressed
        {0x01, 0, 0, 4, 0, 0xFF},                         // no columns
        {0x84, 4, 0, 0, 0, 0, 0, 0, 0, 0x00},             // no rows
    };
    for (const auto& img : images) {
        RecordingDisplay dpy;
        tContext ctx = MakeContext(dpy.display());
        GrImageDraw(&ctx, img.data(), 10, 10);
        EXPECT_TRUE(dpy.calls().empty());
    }
}

TEST(GrImageSize, ReadsTheHeader) {
    const unsigned char img[] = {0x84, 0xC3, 0x01, 0x25, 0x00};
    EXPECT_EQ(GrImageWidthGet(img), 451);
    EXPECT_EQ(GrImageHeightGet(img), 37);
}

} // namespace
} // namespace gfxtest
