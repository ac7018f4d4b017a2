// The generators' encoders against decoders written from the formats: the
// worked examples of the glyph code, and round trips of data chosen to reach
// every kind of code and match.

#include "asset_decoders.h"
#include "glyph_rle.h"
#include "window_codec.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using assettest::DecodedGlyph;
using assettest::DecodeGlyphRecord;
using assettest::DecodeImage;

// Pixels lie row by row, so (x, y) is at index y * w + x.
fontgen::GlyphBitmap Blank(int w, int h) { return {w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 0)}; }

TEST(GlyphCode, FullStopOfTheTwelvePixelFaceCodesAsTheWorkedExample)
{
    fontgen::GlyphBitmap dot = Blank(2, 13);
    dot.pixels[9 * 2 + 0] = 1; // column 0 of row 9
    // The cell has 26 pixels and the dot is number 9 * 2 = 18. After length 5 and width 2, 0xF0 is
    // 15 unset, 0x31 is 3 unset and 1 set, and 0x70 is the last 7 unset: 15 + 3 + 1 + 7 = 26.
    EXPECT_EQ(fontgen::encode_glyph_record(dot), (std::vector<std::uint8_t>{0x05, 0x02, 0xF0, 0x31, 0x70}));
}

TEST(GlyphCode, BlankSpaceUsesTheLongUnsetCode)
{
    // 9 x 22 is 198 pixels. The escape 0x00 with count 0x18 stands for 24 * 8 = 192 unset ones,
    // and 0x60 adds the remaining 6.
    EXPECT_EQ(fontgen::encode_glyph_record(Blank(9, 22)),
              (std::vector<std::uint8_t>{0x05, 0x09, 0x00, 0x18, 0x60}));
}

TEST(GlyphCode, RoundTripsEveryRunShape)
{
    struct Case {
        const char *what;
        int w, h;
        std::function<bool(int x, int y)> set;
    };
    const Case cases[] = {
        {"solid cell: long set runs", 48, 49, [](int, int) { return true; }},
        {"one pixel at the very end", 7, 9, [](int x, int y) { return x == 6 && y == 8; }},
        {"one pixel at the very start", 7, 9, [](int x, int y) { return x == 0 && y == 0; }},
        {"rows alternating full and empty", 31, 20, [](int, int y) { return y % 2 == 0; }},
        {"set run of 16 across a row end", 10, 5, [](int x, int y) { return (y == 1 && x >= 7) || (y == 2 && x < 3) || y == 3; }},
        {"checkerboard", 13, 13, [](int x, int y) { return (x + y) % 2 == 0; }},
        {"long unset then long set", 40, 40, [](int, int y) { return y >= 30; }},
    };
    for (const Case &c : cases) {
        fontgen::GlyphBitmap g = Blank(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                g.pixels[static_cast<std::size_t>(y) * c.w + x] = c.set(x, y) ? 1 : 0;
        const std::vector<std::uint8_t> rec = fontgen::encode_glyph_record(g);
        // The record's first byte is its own length, so a longer one could not be expressed.
        ASSERT_LE(rec.size(), 255u) << c.what;
        const DecodedGlyph d = DecodeGlyphRecord(rec.data(), c.h);
        EXPECT_EQ(d.length, static_cast<int>(rec.size())) << c.what;
        EXPECT_EQ(d.width, c.w) << c.what;
        EXPECT_FALSE(d.overran) << c.what;
        // Together with overran being false, this shows that the codes end exactly at the last
        // pixel, neither short of it nor beyond.
        EXPECT_EQ(d.coded, c.w * c.h) << c.what;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(d.at(x, y), c.set(x, y) ? 1 : 0) << c.what << " at " << x << "," << y;
    }
}

TEST(GlyphCode, RefusesARecordLongerThanItsLengthByte)
{
    fontgen::GlyphBitmap g = Blank(40, 40);
    // This makes 800 separate runs of one set pixel. A code byte can hold at most one set run, so
    // the record would need at least 800 bytes where 255 is the limit.
    for (int i = 0; i < 40 * 40; i += 2)
        g.pixels[static_cast<std::size_t>(i)] = 1;
    EXPECT_THROW(fontgen::encode_glyph_record(g), std::runtime_error);
}

// Wraps a compressed stream in a 8 bpp image header with an empty palette
// entry so the test decoder reads it as an image of `n` bytes.
std::vector<std::uint8_t> AsImage(const std::vector<std::uint8_t> &stream, int n)
{
    // 0x88 is the compressed flag 0x80 plus 8 bits per pixel. Width is n, low byte first (300
    // becomes 0x2C, 0x01), and height is 1. The palette count is stored less one, so 0 announces
    // the single three-byte entry that follows.
    std::vector<std::uint8_t> img{0x88, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8), 1, 0, 0, 0, 0, 0};
    img.insert(img.end(), stream.begin(), stream.end());
    return img;
}

TEST(WindowCode, RoundTripsAndUsesEveryStoredByte)
{
    // A fixed seed gives the same data on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    struct Case {
        const char *what;
        std::vector<std::uint8_t> data;
    };
    std::vector<Case> cases;
    cases.push_back({"zeros copied from the history before the start", std::vector<std::uint8_t>(100, 0)});
    cases.push_back({"one long run of one value", std::vector<std::uint8_t>(300, 0x5A)});
    {
        std::vector<std::uint8_t> rows;
        std::vector<std::uint8_t> row(32);
        for (auto &b : row)
            b = static_cast<std::uint8_t>(rng());
        for (int k = 0; k < 6; ++k)
            rows.insert(rows.end(), row.begin(), row.end());
        // 32 is the whole length of the history, the farthest back a match can reach.
        cases.push_back({"rows repeating exactly 32 bytes back", rows});
    }
    {
        std::vector<std::uint8_t> noise(257);
        for (auto &b : noise)
            b = static_cast<std::uint8_t>(rng());
        cases.push_back({"noise: literals only", noise});
    }
    {
        std::vector<std::uint8_t> mixed;
        // About one byte in three is fresh. The others repeat a byte 1 to 32 places back, or fewer
        // while less data exists, which keeps the index inside the vector.
        for (int k = 0; k < 500; ++k)
            mixed.push_back(static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : mixed.empty() ? 0 : mixed[mixed.size() - 1 - (rng() % std::min<std::size_t>(mixed.size(), 32))]));
        cases.push_back({"short matches at every distance", mixed});
    }
    cases.push_back({"a single byte", {0x42}});

    for (const Case &c : cases) {
        const std::vector<std::uint8_t> stream = imagegen::window_compress(c.data);
        const int n = static_cast<int>(c.data.size());
        const std::vector<std::uint8_t> img = AsImage(stream, n);
        const auto d = DecodeImage(img.data(), img.size());
        ASSERT_TRUE(d.has_value()) << c.what;
        EXPECT_EQ(d->rows, c.data) << c.what;
        // Catches a stream with spare bytes at its end, which would still decode to the right
        // rows.
        EXPECT_EQ(d->stored_bytes_used, img.size()) << c.what << ": bytes left unread";
    }
}

TEST(WindowCode, RunsCostOneItemPerNineBytes)
{
    // 9 bytes of one value after the zero history: a single match from the
    // history reproduces them, so the stream is one flag byte and one item.
    const std::vector<std::uint8_t> zeros(9, 0);
    // 0x80 marks the first item as a match. 0xFF has 31 in its upper five bits, so it copies from
    // 32 - 31 = 1 byte back, and 7 in its lower three, so it copies 7 + 2 = 9 bytes.
    EXPECT_EQ(imagegen::window_compress(zeros), (std::vector<std::uint8_t>{0x80, 0xFF}));
    // 1 literal, then 9 + 9 copies of the previous byte.
    const std::vector<std::uint8_t> run(19, 7);
    // 0x60 is binary 01100000: the literal 0x07, then two matches, for 1 + 9 + 9 = 19 bytes.
    EXPECT_EQ(imagegen::window_compress(run), (std::vector<std::uint8_t>{0x60, 0x07, 0xFF, 0xFF}));
}

} // namespace
