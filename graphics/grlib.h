//*****************************************************************************
//
// grlib.h - The graphics library: drawing contexts, lines, rectangles,
// circles, text in bitmap fonts and palette images.
//
// Everything is drawn through a display driver described by a constant
// tDisplay record and a drawing context (tContext) that binds that display to
// a clipping rectangle, two device colours and a font. The driver does no
// clipping of its own: every coordinate the library hands it lies inside the
// context's clipping rectangle.
//
// Colours given to the library are 24-bit 0x00RRGGBB values; a context holds
// them already translated to the device form (GrContextForegroundSet), so no
// primitive translates per pixel.
//
// Nothing here allocates or keeps state, except the 32-byte decompression
// window of the image code, which makes GrImageDraw non re-entrant. All
// drawing runs in the main loop.
//
//*****************************************************************************

#ifndef KEYVANE_GRAPHICS_GRLIB_H
#define KEYVANE_GRAPHICS_GRLIB_H

#include <stdint.h>

#include "platform/hw_types.h"

//*****************************************************************************
//
// Rectangles. Corners are inclusive: sXMin == sXMax is one pixel wide.
//
//*****************************************************************************
typedef struct
{
    int16_t sXMin;
    int16_t sYMin;
    int16_t sXMax;
    int16_t sYMax;
} tRectangle;

static_assert(sizeof(tRectangle) == 8, "tRectangle is four 16-bit values");

//*****************************************************************************
//
// The display driver record. Every operation gets pvDisplayData unchanged as
// its first argument.
//
// pfnPixelDrawMultiple draws lCount pixels of row lY from column lX to the
// right, from palette indices packed lBPP (1, 4 or 8) to a byte, leftmost
// pixel in the most significant bits. lX0 locates the first pixel in the
// first byte: the bit number from the top for 1 bpp, odd = low nibble for
// 4 bpp, ignored for 8 bpp. For 1 bpp pucPalette points to two 32-bit device
// colours (index 0, index 1); for 4 and 8 bpp to 3-byte entries stored blue,
// green, red, which the driver translates as pfnColorTranslate does.
//
// pfnLineDrawH and pfnLineDrawV draw nothing when the first end is beyond
// the second; the text renderer relies on that.
//
//*****************************************************************************
typedef struct
{
    int32_t lSize;
    void *pvDisplayData;
    uint16_t usWidth;
    uint16_t usHeight;
    void (*pfnPixelDraw)(void *pvDisplayData, int32_t lX, int32_t lY,
                         uint32_t ulValue);
    void (*pfnPixelDrawMultiple)(void *pvDisplayData, int32_t lX, int32_t lY,
                                 int32_t lX0, int32_t lCount, int32_t lBPP,
                                 const unsigned char *pucData,
                                 const unsigned char *pucPalette);
    void (*pfnLineDrawH)(void *pvDisplayData, int32_t lX1, int32_t lX2,
                         int32_t lY, uint32_t ulValue);
    void (*pfnLineDrawV)(void *pvDisplayData, int32_t lX, int32_t lY1,
                         int32_t lY2, uint32_t ulValue);
    void (*pfnRectFill)(void *pvDisplayData, const tRectangle *pRect,
                        uint32_t ulValue);
    uint32_t (*pfnColorTranslate)(void *pvDisplayData, uint32_t ulValue);
    void (*pfnFlush)(void *pvDisplayData);
} tDisplay;

//*****************************************************************************
//
// Fonts.
//
// Every font of the system is a plain tFont with format FONT_FMT_PIXEL_RLE.
// A glyph record is: byte 0 its total length (these two bytes included),
// byte 1 its width (which is also the advance), then the pixel data, rows
// from the top, each left to right, without breaks between rows.
//
// Run-length code: a byte B != 0 is (B >> 4) unset pixels then (B & 15) set
// pixels; 0x00 followed by N is (N & 0x7F) * 8 set pixels if N has bit 7
// set, otherwise N * 8 unset pixels. Runs continue across row ends.
//
//*****************************************************************************
#define FONT_FMT_UNCOMPRESSED   0x00
#define FONT_FMT_PIXEL_RLE      0x01
#define FONT_FMT_WRAPPED        0x20
#define FONT_FMT_WIDE           0x40
#define FONT_FMT_EX             0x80

//
// Code pages.
//
#define CODEPAGE_ISO8859_1      0x0000
#define CODEPAGE_UNICODE        0x000E

//
// The plain font record: glyphs for 0x20 (space) to 0x7E (tilde).
// pusOffset[i] is the offset from pucData of the glyph of 0x20 + i; entry 95
// is 0 and never read.
//
typedef struct
{
    unsigned char ucFormat;
    unsigned char ucMaxWidth;
    unsigned char ucHeight;
    unsigned char ucBaseline;
    uint16_t pusOffset[96];
    const unsigned char *pucData;
} tFont;

//
// The extended record: any contiguous range ucFirst to ucLast.
//
typedef struct
{
    unsigned char ucFormat;
    unsigned char ucMaxWidth;
    unsigned char ucHeight;
    unsigned char ucBaseline;
    unsigned char ucFirst;
    unsigned char ucLast;
    const uint16_t *pusOffset;
    const unsigned char *pucData;
} tFontEx;

//
// One block of consecutive code points of a wide font. The glyph table lies
// ulGlyphTableOffset bytes after the start of the font record and holds one
// 32-bit offset per code point, relative to the start of the table; 0 means
// that the code point has no glyph.
//
typedef struct
{
    uint32_t ulStartCodepoint;
    uint32_t ulNumCodepoints;
    uint32_t ulGlyphTableOffset;
} tFontBlock;

//
// The wide record, immediately followed by usNumBlocks tFontBlock records.
//
typedef struct
{
    unsigned char ucFormat;
    unsigned char ucMaxWidth;
    unsigned char ucHeight;
    unsigned char ucBaseline;
    uint16_t usCodepage;
    uint16_t usNumBlocks;
} tFontWide;

// The blocks follow the header directly, on a 32-bit boundary.
static_assert(sizeof(tFontWide) == 8, "tFontWide header must be 8 bytes");

//
// Access to a font that is not in memory in one of the forms above.
// The library calls only the first three operations.
//
typedef struct
{
    void (*pfnFontInfoGet)(const unsigned char *pucFontId,
                           unsigned char *pucFormat,
                           unsigned char *pucMaxWidth,
                           unsigned char *pucHeight,
                           unsigned char *pucBaseline);
    const unsigned char *(*pfnFontGlyphDataGet)(const unsigned char *pucFontId,
                                                uint32_t ulCodePoint,
                                                unsigned char *pucWidth);
    uint16_t (*pfnFontCodepageGet)(const unsigned char *pucFontId);
    uint16_t (*pfnFontNumBlocksGet)(const unsigned char *pucFontId);
    uint32_t (*pfnFontBlockCodepointsGet)(const unsigned char *pucFontId,
                                          uint16_t usBlockIndex,
                                          uint32_t *pulStart);
} tFontAccessFuncs;

//
// The wrapper record (format exactly FONT_FMT_WRAPPED).
//
typedef struct
{
    unsigned char ucFormat;
    const unsigned char *pucFontId;
    const tFontAccessFuncs *pFuncs;
} tFontWrapper;

//*****************************************************************************
//
// Code point mapping: how the bytes of a string become the code points
// looked up in a font. pfnMapChar gets the next string byte and the number
// of bytes left, stores the bytes it consumed and returns the code point,
// 0 for the end of the string.
//
//*****************************************************************************
typedef uint32_t (*tMapChar)(const char *pcSrcChar, uint32_t ulCount,
                             uint32_t *pulSkip);

typedef struct
{
    uint16_t usSrcCodepage;
    uint16_t usFontCodepage;
    tMapChar pfnMapChar;
} tCodePointMap;

//*****************************************************************************
//
// The drawing context: a plain value owned by the painting code. The display
// and font it points to are constant and outlive it. Primitives never change
// it.
//
//*****************************************************************************
typedef struct tContext tContext;

typedef void (*tStringRenderer)(const tContext *pContext,
                                const char *pcString, int32_t lLength,
                                int32_t lX, int32_t lY, uint32_t bOpaque);

struct tContext
{
    int32_t lSize;
    const tDisplay *pDisplay;
    tRectangle sClipRegion;
    uint32_t ulForeground;
    uint32_t ulBackground;
    const tFont *pFont;
    tStringRenderer pfnStringRenderer;
    const tCodePointMap *pCodePointMapTable;
    uint16_t usCodepage;
    unsigned char ucNumCodePointMaps;
    unsigned char ucCodePointMap;
    unsigned char ucReserved;
};

//
// Library-wide settings copied into every context by GrContextInit when
// g_psGraphicsDefaults is set. Nothing in the system sets it.
//
typedef struct
{
    tStringRenderer pfnStringRenderer;
    const tCodePointMap *pCodePointMapTable;
    uint16_t usCodepage;
    unsigned char ucNumCodePointMaps;
    unsigned char ucReserved;
} tGraphicsDefaults;

extern const tGraphicsDefaults *g_psGraphicsDefaults;

//
// The map table that GrContextInit installs: ISO 8859-1 strings onto a
// Unicode font (entry 0) or onto an ISO 8859-1 font (entry 1).
//
#define GR_DEFAULT_CODE_POINT_MAPS 2
extern const tCodePointMap g_psDefaultCodePointMapTable[GR_DEFAULT_CODE_POINT_MAPS];

//*****************************************************************************
//
// Images. Byte 0 is the format: bits 0-6 bits per pixel (1, 4 or 8), bit 7
// compressed. Bytes 1-2 width, 3-4 height (little-endian). For 4 and 8 bpp,
// byte 5 is the number of palette entries minus one and the palette follows
// (3 bytes per entry: blue, green, red), then the pixel data; for 1 bpp the
// pixel data starts at byte 5 and draws 0 bits in the context background, 1
// bits in its foreground.
//
//*****************************************************************************
#define IMAGE_FMT_1BPP_UNCOMP   0x01
#define IMAGE_FMT_4BPP_UNCOMP   0x04
#define IMAGE_FMT_8BPP_UNCOMP   0x08
#define IMAGE_FMT_1BPP_COMP     0x81
#define IMAGE_FMT_4BPP_COMP     0x84
#define IMAGE_FMT_8BPP_COMP     0x88

//*****************************************************************************
//
// Context set-up.
//
//*****************************************************************************
void GrContextInit(tContext *pContext, const tDisplay *pDisplay);
void GrContextClipRegionSet(tContext *pContext, const tRectangle *pRect);
void GrContextFontSet(tContext *pContext, const tFont *pFont);

//
// Colours are translated once, here, so that drawing never translates.
//
inline void
GrContextForegroundSet(tContext *pContext, uint32_t ulValue)
{
    pContext->ulForeground = pContext->pDisplay->pfnColorTranslate(
        pContext->pDisplay->pvDisplayData, ulValue);
}

inline void
GrContextBackgroundSet(tContext *pContext, uint32_t ulValue)
{
    pContext->ulBackground = pContext->pDisplay->pfnColorTranslate(
        pContext->pDisplay->pvDisplayData, ulValue);
}

//*****************************************************************************
//
// Rectangles, lines and circles, drawn in the context foreground and
// clipped to its clipping rectangle.
//
//*****************************************************************************
void GrRectDraw(const tContext *pContext, const tRectangle *pRect);
void GrRectFill(const tContext *pContext, const tRectangle *pRect);
int32_t GrRectOverlapCheck(const tRectangle *psRect1,
                           const tRectangle *psRect2);
int32_t GrRectIntersectGet(const tRectangle *psRect1,
                           const tRectangle *psRect2,
                           tRectangle *psIntersect);

void GrLineDrawH(const tContext *pContext, int32_t lX1, int32_t lX2,
                 int32_t lY);
void GrLineDrawV(const tContext *pContext, int32_t lX, int32_t lY1,
                 int32_t lY2);
void GrLineDraw(const tContext *pContext, int32_t lX1, int32_t lY1,
                int32_t lX2, int32_t lY2);

void GrCircleDraw(const tContext *pContext, int32_t lX, int32_t lY,
                  int32_t lRadius);
void GrCircleFill(const tContext *pContext, int32_t lX, int32_t lY,
                  int32_t lRadius);

//*****************************************************************************
//
// Text. (lX, lY) is the top-left corner of the first character cell.
// lLength is a byte count, -1 for the whole string; a zero byte always ends
// the string.
//
//*****************************************************************************
void GrStringDraw(const tContext *pContext, const char *pcString,
                  int32_t lLength, int32_t lX, int32_t lY, uint32_t bOpaque);
void GrDefaultStringRenderer(const tContext *pContext, const char *pcString,
                             int32_t lLength, int32_t lX, int32_t lY,
                             uint32_t bOpaque);
int32_t GrStringWidthGet(const tContext *pContext, const char *pcString,
                         int32_t lLength);
uint32_t GrStringNextCharGet(const tContext *pContext, const char *pcString,
                             uint32_t ulCount, uint32_t *pulSkip);
void GrFontGlyphRender(const tContext *pContext, const unsigned char *pucData,
                       int32_t lX, int32_t lY, uint32_t bCompressed,
                       uint32_t bOpaque);

const unsigned char *GrFontGlyphDataGet(const tFont *pFont,
                                        uint32_t ulCodePoint,
                                        unsigned char *pucWidth);
void GrFontInfoGet(const tFont *pFont, unsigned char *pucFormat,
                   unsigned char *pucMaxWidth, unsigned char *pucHeight,
                   unsigned char *pucBaseline);
unsigned char GrFontHeightGet(const tFont *pFont);
unsigned char GrFontBaselineGet(const tFont *pFont);
uint16_t GrFontCodepageGet(const tFont *pFont);

uint32_t GrMapISO8859_1_Unicode(const char *pcSrcChar, uint32_t ulCount,
                                uint32_t *pulSkip);

//*****************************************************************************
//
// Images.
//
//*****************************************************************************
void GrImageDraw(const tContext *pContext, const unsigned char *pucImage,
                 int32_t lX, int32_t lY);

inline int32_t
GrImageWidthGet(const unsigned char *pucImage)
{
    return (int32_t)(pucImage[1] | (pucImage[2] << 8));
}

inline int32_t
GrImageHeightGet(const unsigned char *pucImage)
{
    return (int32_t)(pucImage[3] | (pucImage[4] << 8));
}

//*****************************************************************************
//
// The fonts and images carried by the firmware (graphics/fonts/ and
// graphics/images/).
//
//*****************************************************************************
#include "graphics/assets.h"

#endif // KEYVANE_GRAPHICS_GRLIB_H
