// The twelve generated pictures: sizes, formats and palettes the screens
// are laid out for, the compressed data decoding to exactly the rows
// imagegen drew, and the library's own decoder drawing them so.

#include "asset_decoders.h"
#include "framebuffer.h"
#include "generator_run.h"

#include "graphics/grlib.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace assettest;

struct ImageRow {
    const char *symbol;
    const char *stem;
    const unsigned char *data;
    int width, height, format;
};

const ImageRow kImages[] = {
    {"g_pucMorvithName", "morvith_name", g_pucMorvithName, 240, 13, 0x84},
    {"g_pucLogo", "logo", g_pucLogo, 50, 50, 0x84},
    {"g_pucBlue70x60", "blue70x60", g_pucBlue70x60, 70, 60, 0x84},
    {"g_pucBlue70x60Press", "blue70x60_press", g_pucBlue70x60Press, 70, 60, 0x84},
    {"g_pucBlue50x50", "blue50x50", g_pucBlue50x50, 50, 50, 0x84},
    {"g_pucBlue50x50Press", "blue50x50_press", g_pucBlue50x50Press, 50, 50, 0x84},
    {"g_pucLightOff", "light_off", g_pucLightOff, 20, 20, 0x84},
    {"g_pucLightOn", "light_on", g_pucLightOn, 20, 20, 0x84},
    {"g_pucGettingHotter28x160", "getting_hotter28x160", g_pucGettingHotter28x160, 28, 160, 0x88},
    {"g_pucGettingHotter28x160Mono", "getting_hotter28x160_mono", g_pucGettingHotter28x160Mono, 28, 160, 0x84},
    {"g_pucGreenSlider195x37", "green_slider195x37", g_pucGreenSlider195x37, 195, 37, 0x88},
    {"g_pucRedSlider195x37", "red_slider195x37", g_pucRedSlider195x37, 195, 37, 0x88},
};

// The stored array, checked against the linked one, decoded.
DecodedImage Load(const ImageRow &img)
{
    const auto bytes = ReadArrayFromSource(SourceDir() + "/graphics/images/" + img.stem + ".cpp", img.symbol);
    EXPECT_TRUE(bytes.has_value()) << img.symbol << ": array not found or its bound is wrong";
    if (!bytes)
        return {};
    EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), img.data)) << img.symbol << ": linked data differs";
    auto d = DecodeImage(bytes->data(), bytes->size());
    EXPECT_TRUE(d.has_value()) << img.symbol << ": data ends before the picture does";
    if (!d)
        return {};
    EXPECT_EQ(d->stored_bytes_used, bytes->size()) << img.symbol << ": stored bytes the decoder never needs";
    return *d;
}

const ImageRow &Find(const char *symbol)
{
    for (const ImageRow &r : kImages)
        if (std::string(r.symbol) == symbol)
            return r;
    throw std::runtime_error(symbol);
}

TEST(ImageAssets, HeadersCarryTheSizesAndFormatsTheScreensUse)
{
    for (const ImageRow &img : kImages) {
        SCOPED_TRACE(img.symbol);
        const DecodedImage d = Load(img);
        EXPECT_EQ(d.format, img.format);
        EXPECT_EQ(d.width, img.width);
        EXPECT_EQ(d.height, img.height);
        EXPECT_EQ(d.palette.size(), img.format == 0x84 ? 16u : 64u);
        EXPECT_EQ(d.rows.size(), static_cast<std::size_t>(d.stride()) * img.height);
        EXPECT_LE(d.overshoot, 6);
        EXPECT_EQ(GrImageWidthGet(img.data), img.width);
        EXPECT_EQ(GrImageHeightGet(img.data), img.height);
    }
}

TEST(ImageAssets, PixelsDecodeToWhatTheGeneratorDrew)
{
    TempDir tmp;
    const std::string dump = tmp.sub("dump");
    ASSERT_EQ(RunGenerator(KV_IMAGEGEN_EXE, tmp.sub("out"), dump), 0);
    for (const ImageRow &img : kImages) {
        SCOPED_TRACE(img.symbol);
        const DecodedImage d = Load(img);
        const DumpedImage want = ReadImageDump(dump + "/" + img.stem + ".pixels");
        EXPECT_EQ(std::vector<unsigned>(d.palette.begin(), d.palette.end()), want.palette);
        EXPECT_EQ(std::vector<unsigned char>(d.rows.begin(), d.rows.end()), want.rows);
    }
}

// Pictures that are drawn in the same place (a key and its pressed face,
// the two halves of a slider) must have the same outline: the same pixels
// left as the black panel around them.
TEST(ImageAssets, PairsShareTheirOutline)
{
    const std::pair<const char *, const char *> pairs[] = {
        {"g_pucBlue70x60", "g_pucBlue70x60Press"},
        {"g_pucBlue50x50", "g_pucBlue50x50Press"},
        {"g_pucLightOff", "g_pucLightOn"},
        {"g_pucGettingHotter28x160", "g_pucGettingHotter28x160Mono"},
        {"g_pucGreenSlider195x37", "g_pucRedSlider195x37"},
    };
    for (const auto &[a, b] : pairs) {
        SCOPED_TRACE(a);
        const DecodedImage da = Load(Find(a)), db = Load(Find(b));
        ASSERT_EQ(da.width, db.width);
        ASSERT_EQ(da.height, db.height);
        int black = 0;
        for (int y = 0; y < da.height; ++y)
            for (int x = 0; x < da.width; ++x) {
                const bool ba = da.palette[da.index_at(x, y)] == 0, bb = db.palette[db.index_at(x, y)] == 0;
                ASSERT_EQ(ba, bb) << "outline differs at " << x << "," << y;
                black += ba;
            }
        // The lamps and the rounded faces leave their corners black; the
        // vertical bars fill their whole rectangle.
        if (std::string(a).find("Hotter") == std::string::npos)
            EXPECT_GT(black, 0);
    }
}

double MeanLuma(const DecodedImage &d, int y_min, int y_max)
{
    double sum = 0;
    int n = 0;
    for (int y = y_min; y <= y_max; ++y)
        for (int x = 0; x < d.width; ++x) {
            const std::uint32_t c = d.palette[d.index_at(x, y)];
            if (c == 0)
                continue;
            sum += 0.3 * (c >> 16) + 0.59 * ((c >> 8) & 0xFF) + 0.11 * (c & 0xFF);
            ++n;
        }
    return sum / n;
}

TEST(ImageAssets, PicturesShowTheirRoles)
{
    // Key faces are blue; pressed, light falls from below instead of above.
    for (const char *key : {"g_pucBlue70x60", "g_pucBlue50x50"}) {
        const DecodedImage up = Load(Find(key));
        const DecodedImage down = Load(Find((std::string(key) + "Press").c_str()));
        const std::uint32_t mid = up.palette[up.index_at(up.width / 2, up.height / 2)];
        EXPECT_GT(mid & 0xFF, (mid >> 16) & 0xFF) << key << " is not blue";
        const int third = up.height / 3;
        EXPECT_GT(MeanLuma(up, 0, third), MeanLuma(up, up.height - third, up.height - 1)) << key;
        EXPECT_LT(MeanLuma(down, 0, third), MeanLuma(down, down.height - third, down.height - 1)) << key;
    }
    // The lit lamp is brighter than the unlit one.
    EXPECT_GT(MeanLuma(Load(Find("g_pucLightOn")), 0, 19), 1.5 * MeanLuma(Load(Find("g_pucLightOff")), 0, 19));
    // The heat bar runs from red at the top to yellow at the bottom.
    const DecodedImage heat = Load(Find("g_pucGettingHotter28x160"));
    const std::uint32_t top = heat.palette[heat.index_at(14, 0)], bottom = heat.palette[heat.index_at(14, 159)];
    EXPECT_LT((top >> 8) & 0xFF, 0x40u);
    EXPECT_GT((top >> 16) & 0xFF, 0xA0u);
    EXPECT_GT((bottom >> 8) & 0xFF, 0xB0u);
    EXPECT_GT((bottom >> 16) & 0xFF, 0xB0u);
    // The banner's lettering is grey, not coloured.
    const DecodedImage name = Load(Find("g_pucMorvithName"));
    for (std::uint32_t c : name.palette)
        EXPECT_TRUE((c >> 16) == ((c >> 8) & 0xFF) && (c >> 16) == (c & 0xFF)) << std::hex << c;
}

// The library's own window walk draws every picture as decoded here, also
// when the clip region cuts it on every side.
TEST(ImageAssets, TheLibraryDrawsEveryPictureAsDecoded)
{
    Framebuffer fb(260, 200);
    tContext ctx;
    GrContextInit(&ctx, fb.display());
    for (const ImageRow &img : kImages) {
        SCOPED_TRACE(img.symbol);
        const DecodedImage d = Load(img);
        for (bool clipped : {false, true}) {
            fb.clear();
            const int x0 = 5, y0 = 9;
            tRectangle clip{0, 0, 259, 199};
            if (clipped)
                clip = {static_cast<int16_t>(x0 + 3), static_cast<int16_t>(y0 + 2),
                        static_cast<int16_t>(x0 + img.width - 5), static_cast<int16_t>(y0 + img.height - 4)};
            GrContextClipRegionSet(&ctx, &clip);
            GrImageDraw(&ctx, img.data, x0, y0);
            const int xa = std::max<int>(x0, clip.sXMin), xb = std::min<int>(x0 + img.width - 1, clip.sXMax);
            const int ya = std::max<int>(y0, clip.sYMin), yb = std::min<int>(y0 + img.height - 1, clip.sYMax);
            ASSERT_EQ(fb.touched_outside(xa, ya, xb, yb), 0);
            for (int y = ya; y <= yb; ++y)
                for (int x = xa; x <= xb; ++x)
                    ASSERT_EQ(fb.at(x, y), d.palette[d.index_at(x - x0, y - y0)])
                        << (clipped ? "clipped " : "") << "at " << x - x0 << "," << y - y0;
        }
    }
}

} // namespace
