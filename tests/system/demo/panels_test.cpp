// Each panel's picture, checked at the points that prove its layout: a few
// pixels per widget from the rectangles, colours and styles of its table.
#include <gtest/gtest.h>

#include "tests/system/demo/demo_panel.h"

using namespace demotest;

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kSilver = 0xC0C0C0;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kNavy = 0x191970;

// The panel's picture, taken after stepping to it.
Picture panel_picture(int index)
{
    DemoPanel demo;
    demo.go_to(index);
    return demo.screenshot();
}

#define EXPECT_GLASS(picture, x, y, rgb) \
    EXPECT_EQ((picture).at(x, y), glass(rgb)) << "at (" << (x) << ", " << (y) << ")"

bool reddish(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) > ((rgb >> 8) & 0xFF); }

}  // namespace

TEST(DemoIntroduction, TheTitleAndTenLinesOfSilverText)
{
    const Picture p = panel_picture(0);
    const int silver = count_glass(p, kPanelArea, kSilver);
    EXPECT_GT(silver, 2000);
    EXPECT_EQ(p.count_other_than(kPanelArea, kBlack), silver) << "transparent silver text, nothing else";

    // "Ostrel Graphics Library" at (0, 35), bold 20 (21 rows), then the
    // lines of roman 18 (20 rows) at their y.
    const Rect heading = p.extent({0, 24, 239, 67});
    EXPECT_GE(heading.y0, 35);
    EXPECT_LE(heading.y1, 55);
    EXPECT_LE(heading.x0, 3);
    for (int y : {68, 86, 104, 122, 140, 158, 186, 204, 222, 240}) {
        const Rect line = p.extent({0, y, 239, y + 17});
        EXPECT_LE(line.x0, 3) << "line at " << y;
        EXPECT_LE(line.y0, y + 6) << "line at " << y;
    }
    EXPECT_EQ(p.count_other_than({0, 24, 239, 34}, kBlack), 0);
    EXPECT_EQ(p.count_other_than({0, 178, 239, 185}, kBlack), 0) << "the gap before the second paragraph";
    EXPECT_EQ(p.count_other_than({0, 260, 239, 269}, kBlack), 0);
}

TEST(DemoPrimitives, LinesCirclesRectanglesStringsAndTheLogo)
{
    const Picture p = panel_picture(1);
    EXPECT_GLASS(p, 20, 139, 0xFF0000);   // the first line, pure red, level
    EXPECT_GLASS(p, 60, 84, 0x00FF00);    // the eleventh, pure green, the diagonal
    EXPECT_GLASS(p, 115, 40, 0x0000FF);   // the last, pure blue, straight up
    EXPECT_GLASS(p, 165, 69, 0xA52A2A);   // filled circle, centre
    EXPECT_GLASS(p, 235, 99, 0x87CEEB);   // circle outline, right end
    EXPECT_GLASS(p, 155, 99, 0x87CEEB);   // its left end, over the filled circle
    EXPECT_GLASS(p, 10, 155, 0x708090);   // filled rectangle
    EXPECT_GLASS(p, 45, 200, 0x6A5ACD);   // outlined rectangle over it
    EXPECT_GLASS(p, 115, 259, 0x6A5ACD);
    EXPECT_GLASS(p, 80, 230, kBlack);     // inside the outline
    for (int y : {149, 163, 181, 203, 229}) {
        EXPECT_GT(count_glass(p, {125, y, 189, y + 9}, kSilver), 10) << "\"Strings\" at " << y;
    }
    EXPECT_GT(p.count_other_than({190, 149, 239, 198}, kBlack), 800) << "the logo";
    EXPECT_EQ(p.count_other_than({190, 140, 239, 148}, kBlack), 0);
}

TEST(DemoCanvas, FilledTextCanvasImageCanvasAndAppDrawnCanvas)
{
    const Picture p = panel_picture(2);
    // Canvas 1: navy, grey outline, silver "Text" in the middle.
    EXPECT_GLASS(p, 5, 27, kGrey);
    EXPECT_GLASS(p, 234, 102, kGrey);
    EXPECT_GLASS(p, 10, 35, kNavy);
    const Rect inner1{6, 28, 233, 101};
    const int text = count_glass(p, inner1, kSilver);
    EXPECT_GT(text, 50);
    EXPECT_EQ(count_glass(p, inner1, kNavy) + text, 228 * 74);
    EXPECT_GT(count_glass(p, {100, 50, 140, 80}, kSilver), 50) << "centred";

    // Canvas 2: outline, the logo centred at (95, 122), black around it.
    EXPECT_GLASS(p, 5, 109, kGrey);
    EXPECT_GLASS(p, 234, 184, kGrey);
    EXPECT_GT(p.count_other_than({95, 122, 144, 171}, kBlack), 800);
    EXPECT_EQ(p.count_other_than({6, 110, 94, 183}, kBlack), 0);

    // Canvas 3: 23 goldenrod lines through the centre and "App Drawn".
    EXPECT_GLASS(p, 5, 191, kGrey);
    EXPECT_GLASS(p, 10, 196, 0xDAA520);
    EXPECT_GLASS(p, 230, 196, 0xDAA520);
    EXPECT_GLASS(p, 120, 228, 0xDAA520);
    EXPECT_GT(count_glass(p, {10, 223, 80, 235}, 0xDAA520), 40) << "the caption";
}

TEST(DemoCheckbox, FourBoxesAndFourDarkLamps)
{
    const Picture p = panel_picture(3);
    // [0]: navy, grey outline, box 16 at (2, 47), silver "Select".
    EXPECT_GLASS(p, 0, 30, kGrey);
    EXPECT_GLASS(p, 184, 79, kGrey);
    EXPECT_GLASS(p, 100, 35, kNavy);
    EXPECT_GLASS(p, 2, 47, kGrey);
    EXPECT_GLASS(p, 17, 62, kGrey);
    EXPECT_GLASS(p, 10, 55, kNavy) << "no cross";
    EXPECT_GT(count_glass(p, {22, 31, 183, 78}, kSilver), 100);
    // [1]: no outline, box 16 at (2, 107), the logo from x 22.
    EXPECT_GLASS(p, 0, 90, kBlack);
    EXPECT_GLASS(p, 2, 107, kGrey);
    EXPECT_GLASS(p, 17, 122, kGrey);
    EXPECT_GT(p.count_other_than({22, 90, 71, 139}, kBlack), 800);
    // [2]: green outline and box 32 at (2, 159), spring-green text from x 38.
    EXPECT_GLASS(p, 0, 150, 0x008000);
    EXPECT_GLASS(p, 2, 159, 0x008000);
    EXPECT_GLASS(p, 33, 190, 0x008000);
    EXPECT_GT(count_glass(p, {38, 151, 183, 198}, 0x00FF7F), 100);
    // [3]: dark red box 32 at (2, 219), the logo from x 38.
    EXPECT_GLASS(p, 2, 219, 0x8B0000);
    EXPECT_GLASS(p, 33, 250, 0x8B0000);
    EXPECT_GLASS(p, 0, 210, kBlack);
    EXPECT_GT(p.count_other_than({38, 210, 87, 259}, kBlack), 800);
    // The lamps, all off and alike, centred in their 50 x 50 canvases.
    const Rect lamp0 = lamp_area(190, 30, 239, 79);
    EXPECT_GT(p.count_other_than(lamp0, kBlack), 100);
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(same_pixels(p, lamp0, p, lamp_area(190, 30 + 60 * i, 239, 79 + 60 * i))) << i;
    }
    EXPECT_EQ(p.count_other_than({190, 30, 204, 79}, kBlack), 0);
}

TEST(DemoContainer, TitledGroupsAndAPlainOne)
{
    const Picture p = panel_picture(4);
    // Group1: the top edge at 27 + 17 / 2 = 35, open from x 9 across the title.
    EXPECT_GLASS(p, 5, 35, kGrey);
    EXPECT_GLASS(p, 9, 35, kGrey);
    EXPECT_GLASS(p, 10, 35, kNavy);
    EXPECT_GLASS(p, 200, 35, kGrey);
    EXPECT_GLASS(p, 5, 27, kNavy);
    EXPECT_GLASS(p, 5, 102, kGrey);
    EXPECT_GLASS(p, 234, 102, kGrey);
    EXPECT_GLASS(p, 100, 70, kNavy);
    const Rect title1 = {13, 27, 120, 49};
    EXPECT_GT(count_glass(p, title1, kSilver), 50);
    EXPECT_EQ(count_glass(p, {121, 27, 233, 49}, kSilver), 0) << "at the left";
    // Group2: centred title, so the edge runs near both ends and not in the middle.
    EXPECT_GLASS(p, 10, 117, kGrey);
    EXPECT_GLASS(p, 230, 117, kGrey);
    EXPECT_GLASS(p, 120, 117, kNavy);
    EXPECT_GT(count_glass(p, {90, 109, 150, 131}, kSilver), 50);
    // The third: a plain outline on its rectangle.
    EXPECT_GLASS(p, 5, 191, kGrey);
    EXPECT_GLASS(p, 120, 191, kGrey);
    EXPECT_GLASS(p, 234, 266, kGrey);
    EXPECT_GLASS(p, 120, 230, kNavy);
    EXPECT_EQ(count_glass(p, {6, 192, 233, 265}, kNavy), 228 * 74);
}

TEST(DemoPushButtons, SixButtonsSixLampsAndTheCaptions)
{
    const Picture p = panel_picture(5);
    // Rectangular [0] and [1]: navy, grey outline, silver digit.
    for (int x0 : {30, 150}) {
        EXPECT_GLASS(p, x0, 30, kGrey);
        EXPECT_GLASS(p, x0 + 49, 79, kGrey);
        EXPECT_GLASS(p, x0 + 10, 40, kNavy);
        EXPECT_GT(count_glass(p, {x0 + 1, 31, x0 + 48, 78}, kSilver), 20);
    }
    // Circular [2] and [3]: radius 25 about (x0 + 25, 115).
    for (int x0 : {30, 150}) {
        EXPECT_GLASS(p, x0 + 25, 90, kGrey);
        EXPECT_GLASS(p, x0 + 25, 140, kGrey);
        EXPECT_GLASS(p, x0 + 10, 115, kNavy);
        EXPECT_GLASS(p, x0 + 2, 92, kBlack) << "outside the circle";
    }
    // [4] and [5]: the blue image with the digit.
    EXPECT_GT(p.count_other_than({30, 150, 79, 199}, kBlack), 2000);
    EXPECT_FALSE(same_pixels(p, {30, 150, 79, 199}, p, {150, 150, 199, 199})) << "\"5\" and \"6\"";
    // Six lamps, off.
    const Rect lamps[6] = {{5, 45, 24, 64},    {125, 45, 144, 64},  {5, 105, 24, 124},
                           {125, 105, 144, 124}, {5, 165, 24, 184}, {125, 165, 144, 184}};
    EXPECT_GT(p.count_other_than(lamps[0], kBlack), 100);
    for (const Rect& lamp : lamps) {
        EXPECT_TRUE(same_pixels(p, lamps[0], p, lamp));
    }
    // "Non-auto repeat" and "Auto repeat", silver.
    for (int x0 : {5, 125}) {
        EXPECT_GT(count_glass(p, {x0, 205, x0 + 109, 224}, kSilver), 50);
        EXPECT_GT(count_glass(p, {x0, 225, x0 + 109, 248}, kSilver), 50);
    }
    EXPECT_EQ(p.count_other_than({0, 250, 239, 269}, kBlack), 0);
}

TEST(DemoRadioButtons, TwoGroupsOfFourWithTheirLamps)
{
    const Picture p = panel_picture(6);
    // Group One: top edge at 30 + 17 / 2 = 38, silver title.
    EXPECT_GLASS(p, 5, 38, kGrey);
    EXPECT_GLASS(p, 5, 140, kGrey);
    EXPECT_GLASS(p, 234, 140, kGrey);
    EXPECT_GT(count_glass(p, {13, 30, 120, 50}, kSilver), 50);
    // "One": circle 16 about (20, 72), empty; "Three": circle 24 about (139, 72).
    EXPECT_GLASS(p, 20, 64, kSilver);
    EXPECT_GLASS(p, 12, 72, kSilver);
    EXPECT_GLASS(p, 20, 72, kBlack);
    EXPECT_GLASS(p, 139, 60, kSilver);
    EXPECT_GLASS(p, 139, 72, kBlack);
    EXPECT_GT(count_glass(p, {30, 51, 89, 93}, kSilver), 50) << "\"One\" from x 30";
    // Group Two: image buttons, the logo from x 30 at the top of the button.
    EXPECT_GLASS(p, 5, 153, kGrey);
    EXPECT_GLASS(p, 20, 179, kSilver);  // circle 16 about (20, 187)
    EXPECT_GT(p.count_other_than({30, 165, 79, 209}, kBlack), 700);
    // Eight dark lamps.
    const Rect lamp0{95, 62, 114, 81};
    const Rect lamps[8] = {lamp0,           {95, 107, 114, 126}, {210, 62, 229, 81}, {210, 107, 229, 126},
                           {95, 177, 114, 196}, {95, 222, 114, 241}, {210, 177, 229, 196}, {210, 222, 229, 241}};
    EXPECT_GT(p.count_other_than(lamp0, kBlack), 100);
    for (const Rect& lamp : lamps) {
        EXPECT_TRUE(same_pixels(p, lamp0, p, lamp));
    }
}

TEST(DemoSliders, SixSlidersAtTheirValuesAndTheReadout)
{
    const Picture p = panel_picture(7);
    // [0]: outline, value 25 splits at 6 + 25 * 148 / 101 = 42; white "25%"
    // in the empty part.
    EXPECT_GLASS(p, 5, 153, kSilver);
    EXPECT_GLASS(p, 20, 157, kGrey);
    EXPECT_GLASS(p, 42, 157, kGrey);
    EXPECT_GLASS(p, 43, 157, kBlack);
    EXPECT_GT(count_glass(p, {43, 154, 153, 181}, 0xFFFFFF), 30);
    // [1]: white up to 42, violet after, black "Foreground" only in the white.
    EXPECT_GLASS(p, 10, 214, 0xFFFFFF);
    EXPECT_EQ(count_glass(p, {43, 211, 153, 238}, 0x8A2BE2), 111 * 28);
    EXPECT_GT(count_glass(p, {6, 211, 42, 238}, kBlack), 20);
    // [2]: locked, value 50: 248 - 50 * 158 / 101 = 170.
    EXPECT_GLASS(p, 205, 90, kSilver);
    EXPECT_GLASS(p, 220, 170, 0x006400);
    EXPECT_GLASS(p, 220, 169, 0x8B0000);
    EXPECT_GLASS(p, 220, 248, 0x006400);
    EXPECT_GLASS(p, 220, 91, 0x8B0000);
    // [3]: outlined image bar.
    EXPECT_GLASS(p, 165, 90, kSilver);
    EXPECT_GLASS(p, 194, 251, kSilver);
    EXPECT_GT(p.count_other_than({166, 91, 193, 250}, kBlack), 3000);
    // [4]: green image up to 50 * 195 / 101 = 96, red after.
    EXPECT_FALSE(reddish(p.at(96, 58)));
    EXPECT_TRUE(reddish(p.at(97, 58)));
    // [5]: blue up to 5 + 50 * 150 / 101 = 79 with yellow text, yellow after
    // with blue text, both opaque.
    EXPECT_GLASS(p, 6, 97, 0x0000FF);
    EXPECT_GLASS(p, 153, 97, 0xFFFF00);
    const Rect value5{5, 96, 79, 125}, empty5{80, 96, 154, 125};
    EXPECT_EQ(count_glass(p, value5, 0x0000FF) + count_glass(p, value5, 0xFFFF00), 75 * 30);
    EXPECT_GT(count_glass(p, value5, 0xFFFF00), 50);
    EXPECT_EQ(count_glass(p, empty5, 0x0000FF) + count_glass(p, empty5, 0xFFFF00), 75 * 30);
    EXPECT_GT(count_glass(p, empty5, 0x0000FF), 50);
    // The read-out "50%".
    EXPECT_GT(count_glass(p, {200, 40, 239, 69}, kSilver), 30);
}
