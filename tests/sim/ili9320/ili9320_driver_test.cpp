// The panel's driver and the LCD model together: whichever controller the
// module carries, the picture comes out the same way up.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drivers/formike240x320x16_ili9320.h"
#include "tests/unit/display/lcd_rig.h"

namespace {

// An asymmetric picture: a red block at the top left, a green line along
// the bottom row, a blue column at x = 200 in the top half, one white pixel
// at (230, 10).
std::vector<std::uint8_t> paint_on(std::uint16_t id)
{
    lcdtest::LcdRig rig(id);
    Formike240x320x16_ILI9320Init();
    Formike240x320x16_ILI9320BacklightOn();
    const tDisplay& display = g_sFormike240x320x16_ILI9320;
    const tRectangle block{0, 0, 39, 19};
    display.pfnRectFill(nullptr, &block, display.pfnColorTranslate(nullptr, 0xFF0000));
    display.pfnLineDrawH(nullptr, 0, 239, 319, display.pfnColorTranslate(nullptr, 0x00FF00));
    display.pfnLineDrawV(nullptr, 200, 0, 159, display.pfnColorTranslate(nullptr, 0x0000FF));
    display.pfnPixelDraw(nullptr, 230, 10, display.pfnColorTranslate(nullptr, 0xFFFFFF));

    EXPECT_EQ(rig.lcd.view_rgb(0, 0), 0xFF0000u);
    EXPECT_EQ(rig.lcd.view_rgb(39, 19), 0xFF0000u);
    EXPECT_EQ(rig.lcd.view_rgb(40, 0), 0u);
    EXPECT_EQ(rig.lcd.view_rgb(120, 319), 0x00FF00u);
    EXPECT_EQ(rig.lcd.view_rgb(200, 100), 0x0000FFu);
    EXPECT_EQ(rig.lcd.view_rgb(200, 200), 0u);
    EXPECT_EQ(rig.lcd.view_rgb(230, 10), 0xFFFFFFu);
    return rig.lcd.view_rgb888();
}

TEST(Ili9320WithDriver, OtherControllerShowsThePictureTheSameWayUp)
{
    const auto ili9320 = paint_on(0x9320);
    const auto other = paint_on(0x9325);
    ASSERT_EQ(ili9320.size(), other.size());
    EXPECT_TRUE(ili9320 == other) << "the two controllers' pictures differ";
}

TEST(Ili9320WithDriver, OrangeWrittenThroughTheDriverReadsBackOrange)
{
    lcdtest::LcdRig rig;
    Formike240x320x16_ILI9320Init();
    Formike240x320x16_ILI9320BacklightOn();
    const tDisplay& display = g_sFormike240x320x16_ILI9320;
    display.pfnPixelDraw(nullptr, 17, 301, display.pfnColorTranslate(nullptr, 0x00FFA500));
    const std::uint32_t rgb = rig.lcd.view_rgb(17, 301);
    // Within 5-6-5 rounding: at most 7 off in red and blue, 3 in green.
    EXPECT_NEAR(static_cast<int>(rgb >> 16), 0xFF, 7);
    EXPECT_NEAR(static_cast<int>((rgb >> 8) & 0xFF), 0xA5, 3);
    EXPECT_NEAR(static_cast<int>(rgb & 0xFF), 0x00, 7);
    EXPECT_EQ(rig.lcd.gram(17, 301), 0x053F) << "held blue-high as the controller keeps it";
}

}  // namespace
