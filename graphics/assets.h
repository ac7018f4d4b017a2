//*****************************************************************************
//
// assets.h - The fonts and images carried by the firmware, generated into
// graphics/fonts/ and graphics/images/ by tools/fontgen and tools/imagegen.
//
// Declared here, ahead of their data, so that the generated definitions get
// external linkage and every user compiles against the same names.
//
//*****************************************************************************

#ifndef KEYVANE_GRAPHICS_ASSETS_H
#define KEYVANE_GRAPHICS_ASSETS_H

#include "graphics/grlib.h"

//
// Fonts: plain run-length coded records, glyphs 0x20 to 0x7E.
//
extern const tFont g_sFontCm12;    // roman 12: cell 13 rows, baseline 10
extern const tFont g_sFontCm14;    // roman 14: cell 14, baseline 11
extern const tFont g_sFontCm18;    // roman 18: cell 20, baseline 15
extern const tFont g_sFontCm20;    // roman 20: cell 22, baseline 17
extern const tFont g_sFontCm20b;   // bold 20: cell 21, baseline 16
extern const tFont g_sFontCm22;    // roman 22: cell 22, baseline 17
extern const tFont g_sFontCm26;    // roman 26: cell 27, baseline 20
extern const tFont g_sFontCm30;    // roman 30: cell 31, baseline 23
extern const tFont g_sFontCmss18i; // sans-serif italic 18: cell 20, base 15
extern const tFont g_sFontCmss48;  // sans-serif 48: cell 49, baseline 37

//
// Images, all compressed.
//
//
// The maker's name is copied into a fixed RAM buffer by the start-up
// splash, so its size is declared here, where its generated definition and
// the splash both see it: a regenerated image of another size fails to
// compile instead of being copied short.
//
#define MORVITH_NAME_BYTES 764
extern const unsigned char g_pucMorvithName[MORVITH_NAME_BYTES]; // 240 x 13
extern const uint32_t g_ulMorvithNameSize;               // its size in bytes
extern const unsigned char g_pucLogo[];                    // 50 x 50, 0x84
extern const unsigned char g_pucBlue70x60[];               // 70 x 60, 0x84
extern const unsigned char g_pucBlue70x60Press[];          // 70 x 60, 0x84
extern const unsigned char g_pucBlue50x50[];               // 50 x 50, 0x84
extern const unsigned char g_pucBlue50x50Press[];          // 50 x 50, 0x84
extern const unsigned char g_pucLightOff[];                // 20 x 20, 0x84
extern const unsigned char g_pucLightOn[];                 // 20 x 20, 0x84
extern const unsigned char g_pucGettingHotter28x160[];     // 28 x 160, 0x88
extern const unsigned char g_pucGettingHotter28x160Mono[]; // 28 x 160, 0x84
extern const unsigned char g_pucGreenSlider195x37[];       // 195 x 37, 0x88
extern const unsigned char g_pucRedSlider195x37[];         // 195 x 37, 0x88

#endif // KEYVANE_GRAPHICS_ASSETS_H
