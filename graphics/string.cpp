//*****************************************************************************
//
// string.cpp - Font queries, string measuring and text drawing.
//
// Glyphs are never expanded into a buffer: their runs of unset and set
// pixels go straight to the driver, a run of two pixels or more within a row
// as one horizontal line. Transparent text spends nothing on unset runs.
//
//*****************************************************************************

#include <string.h>

#include "graphics/grlib.h"

//
// Characters tried, in order, when a font has no glyph for a character.
//
#define GLYPH_SUBSTITUTE_FIRST  0x2E // "."
#define GLYPH_SUBSTITUTE_SECOND 0x20 // " "

//
// Character range of a plain font.
//
#define FONT_PLAIN_FIRST 0x20
#define FONT_PLAIN_LAST  0x7E

//*****************************************************************************
//
// Font record forms. Every form but the wrapper starts with format, maximum
// width, height and baseline bytes, which are read as bytes so that any
// form can be passed as a tFont.
//
//*****************************************************************************
static const tFontWrapper *
FontWrapperGet(const tFont *pFont)
{
    return reinterpret_cast<const tFontWrapper *>(pFont);
}

static const unsigned char *
FontBytesGet(const tFont *pFont)
{
    return reinterpret_cast<const unsigned char *>(pFont);
}

//
// Glyph of a plain or extended font record, or null.
//
static const unsigned char *
FontGlyphDataGet(const tFont *pFont, uint32_t ulCodePoint,
                 unsigned char *pucWidth)
{
    const unsigned char *pucGlyph;
    const unsigned char *pucData;
    uint16_t usOffset;
    uint32_t ulFirst, ulLast;

    if(pFont->ucFormat & FONT_FMT_EX)
    {
        const tFontEx *pFontEx = reinterpret_cast<const tFontEx *>(pFont);

        ulFirst = pFontEx->ucFirst;
        ulLast = pFontEx->ucLast;
        if((ulCodePoint < ulFirst) || (ulCodePoint > ulLast))
        {
            return nullptr;
        }
        usOffset = pFontEx->pusOffset[ulCodePoint - ulFirst];
        pucData = pFontEx->pucData;
    }
    else
    {
        if((ulCodePoint < FONT_PLAIN_FIRST) || (ulCodePoint > FONT_PLAIN_LAST))
        {
            return nullptr;
        }
        usOffset = pFont->pusOffset[ulCodePoint - FONT_PLAIN_FIRST];
        pucData = pFont->pucData;
    }

    pucGlyph = pucData + usOffset;
    *pucWidth = pucGlyph[1];
    return pucGlyph;
}

//
// Glyph of a wide font record, or null. The block table and the glyph tables
// are read byte-wise: a wide font may sit at any address inside a blob.
//
static const unsigned char *
FontWideGlyphDataGet(const tFont *pFont, uint32_t ulCodePoint,
                     unsigned char *pucWidth)
{
    const unsigned char *pucFont = FontBytesGet(pFont);
    const unsigned char *pucTable;
    const unsigned char *pucGlyph;
    tFontWide sHeader;
    tFontBlock sBlock;
    uint32_t ulBlock, ulGlyphOffset;

    memcpy(&sHeader, pucFont, sizeof(sHeader));

    for(ulBlock = 0; ulBlock < sHeader.usNumBlocks; ulBlock++)
    {
        memcpy(&sBlock,
               pucFont + sizeof(tFontWide) + (ulBlock * sizeof(tFontBlock)),
               sizeof(sBlock));

        if((ulCodePoint >= sBlock.ulStartCodepoint) &&
           (ulCodePoint - sBlock.ulStartCodepoint < sBlock.ulNumCodepoints))
        {
            pucTable = pucFont + sBlock.ulGlyphTableOffset;
            memcpy(&ulGlyphOffset,
                   pucTable + ((ulCodePoint - sBlock.ulStartCodepoint) *
                               sizeof(uint32_t)),
                   sizeof(ulGlyphOffset));
            if(ulGlyphOffset == 0)
            {
                return nullptr;
            }
            pucGlyph = pucTable + ulGlyphOffset;
            *pucWidth = pucGlyph[1];
            return pucGlyph;
        }
    }

    return nullptr;
}

//*****************************************************************************
//
// The glyph record of a code point, or null when the font has none.
//
//*****************************************************************************
const unsigned char *
GrFontGlyphDataGet(const tFont *pFont, uint32_t ulCodePoint,
                   unsigned char *pucWidth)
{
    if(pFont->ucFormat == FONT_FMT_WRAPPED)
    {
        const tFontWrapper *pWrap = FontWrapperGet(pFont);

        return pWrap->pFuncs->pfnFontGlyphDataGet(pWrap->pucFontId,
                                                  ulCodePoint, pucWidth);
    }

    if(pFont->ucFormat & FONT_FMT_WIDE)
    {
        return FontWideGlyphDataGet(pFont, ulCodePoint, pucWidth);
    }

    return FontGlyphDataGet(pFont, ulCodePoint, pucWidth);
}

void
GrFontInfoGet(const tFont *pFont, unsigned char *pucFormat,
              unsigned char *pucMaxWidth, unsigned char *pucHeight,
              unsigned char *pucBaseline)
{
    if(pFont->ucFormat & FONT_FMT_WRAPPED)
    {
        const tFontWrapper *pWrap = FontWrapperGet(pFont);

        pWrap->pFuncs->pfnFontInfoGet(pWrap->pucFontId, pucFormat,
                                      pucMaxWidth, pucHeight, pucBaseline);
        return;
    }

    *pucFormat = FontBytesGet(pFont)[0];
    *pucMaxWidth = FontBytesGet(pFont)[1];
    *pucHeight = FontBytesGet(pFont)[2];
    *pucBaseline = FontBytesGet(pFont)[3];
}

unsigned char
GrFontHeightGet(const tFont *pFont)
{
    if(pFont->ucFormat == FONT_FMT_WRAPPED)
    {
        unsigned char ucFormat, ucMaxWidth, ucHeight, ucBaseline;

        GrFontInfoGet(pFont, &ucFormat, &ucMaxWidth, &ucHeight, &ucBaseline);
        return ucHeight;
    }

    return FontBytesGet(pFont)[2];
}

unsigned char
GrFontBaselineGet(const tFont *pFont)
{
    if(pFont->ucFormat == FONT_FMT_WRAPPED)
    {
        unsigned char ucFormat, ucMaxWidth, ucHeight, ucBaseline;

        GrFontInfoGet(pFont, &ucFormat, &ucMaxWidth, &ucHeight, &ucBaseline);
        return ucBaseline;
    }

    return FontBytesGet(pFont)[3];
}

uint16_t
GrFontCodepageGet(const tFont *pFont)
{
    if(pFont->ucFormat & FONT_FMT_WIDE)
    {
        tFontWide sHeader;

        memcpy(&sHeader, FontBytesGet(pFont), sizeof(sHeader));
        return sHeader.usCodepage;
    }

    if(pFont->ucFormat & FONT_FMT_WRAPPED)
    {
        const tFontWrapper *pWrap = FontWrapperGet(pFont);

        return pWrap->pFuncs->pfnFontCodepageGet(pWrap->pucFontId);
    }

    return CODEPAGE_ISO8859_1;
}

//*****************************************************************************
//
// The glyph that stands for a code point: its own, else the full stop's,
// else the space's; null if the font has none of them.
//
//*****************************************************************************
static const unsigned char *
StringGlyphFind(const tFont *pFont, uint32_t ulCodePoint,
                unsigned char *pucWidth)
{
    const unsigned char *pucGlyph;

    pucGlyph = GrFontGlyphDataGet(pFont, ulCodePoint, pucWidth);
    if(!pucGlyph)
    {
        pucGlyph = GrFontGlyphDataGet(pFont, GLYPH_SUBSTITUTE_FIRST, pucWidth);
    }
    if(!pucGlyph)
    {
        pucGlyph = GrFontGlyphDataGet(pFont, GLYPH_SUBSTITUTE_SECOND,
                                      pucWidth);
    }
    return pucGlyph;
}

//
// A byte count of -1 (or any negative one) means: up to the zero byte.
//
static uint32_t
StringCountGet(int32_t lLength)
{
    return (lLength < 0) ? 0xFFFFFFFFu : (uint32_t)lLength;
}

//*****************************************************************************
//
// The width in pixels of a string: the sum of its glyph widths, with the
// same substitutes as drawing uses. Clipping plays no part.
//
//*****************************************************************************
int32_t
GrStringWidthGet(const tContext *pContext, const char *pcString,
                 int32_t lLength)
{
    const tFont *pFont = pContext->pFont;
    unsigned char ucFormat, ucMaxWidth, ucHeight, ucBaseline, ucWidth;
    uint32_t ulCount = StringCountGet(lLength);
    uint32_t ulCodePoint, ulSkip;
    int32_t lWidth = 0;

    GrFontInfoGet(pFont, &ucFormat, &ucMaxWidth, &ucHeight, &ucBaseline);

    while(ulCount)
    {
        ulCodePoint = GrStringNextCharGet(pContext, pcString, ulCount,
                                          &ulSkip);
        if(ulCodePoint == 0)
        {
            break;
        }

        if(StringGlyphFind(pFont, ulCodePoint, &ucWidth))
        {
            lWidth += ucWidth;
        }
        else
        {
            lWidth += ucMaxWidth;
        }

        pcString += ulSkip;
        ulCount = (ulSkip < ulCount) ? (ulCount - ulSkip) : 0;
    }

    return lWidth;
}

//*****************************************************************************
//
// Draws a string through the context's renderer.
//
//*****************************************************************************
void
GrStringDraw(const tContext *pContext, const char *pcString, int32_t lLength,
             int32_t lX, int32_t lY, uint32_t bOpaque)
{
    pContext->pfnStringRenderer(pContext, pcString, lLength, lX, lY, bOpaque);
}

//*****************************************************************************
//
// Draws the characters of a string one after the other from (lX, lY), the
// top-left corner of the first cell, until the string ends or the pen
// reaches the right edge of the clip region.
//
//*****************************************************************************
void
GrDefaultStringRenderer(const tContext *pContext, const char *pcString,
                        int32_t lLength, int32_t lX, int32_t lY,
                        uint32_t bOpaque)
{
    const tFont *pFont = pContext->pFont;
    const tRectangle *pClip = &pContext->sClipRegion;
    const unsigned char *pucGlyph;
    unsigned char ucFormat, ucMaxWidth, ucHeight, ucBaseline, ucWidth;
    uint32_t ulCount = StringCountGet(lLength);
    uint32_t ulCodePoint, ulSkip;

    GrFontInfoGet(pFont, &ucFormat, &ucMaxWidth, &ucHeight, &ucBaseline);

    if((lY > pClip->sYMax) || (lY + ucHeight < pClip->sYMin))
    {
        return;
    }

    while(ulCount)
    {
        ulCodePoint = GrStringNextCharGet(pContext, pcString, ulCount,
                                          &ulSkip);
        if(ulCodePoint == 0)
        {
            break;
        }

        //
        // A character starting at the last column would show at most one
        // column, and nothing after it could show at all.
        //
        if(lX >= pClip->sXMax)
        {
            break;
        }

        pucGlyph = StringGlyphFind(pFont, ulCodePoint, &ucWidth);
        if(pucGlyph)
        {
            GrFontGlyphRender(pContext, pucGlyph, lX, lY,
                              ucFormat & FONT_FMT_PIXEL_RLE, bOpaque);
            lX += ucWidth;
        }
        else
        {
            lX += ucMaxWidth;
        }

        pcString += ulSkip;
        ulCount = (ulSkip < ulCount) ? (ulCount - ulSkip) : 0;
    }
}

//*****************************************************************************
//
// Glyph rendering.
//
//*****************************************************************************

//
// Where the next piece of a glyph goes: cell origin and width, the current
// column and row within the cell.
//
typedef struct
{
    const tContext *pContext;
    int32_t lX;
    int32_t lY;
    int32_t lWidth;
    int32_t lX0;
    int32_t lY0;
    uint32_t bOpaque;
} tGlyphPen;

//
// Draws a run of unset or set pixels, in pieces that never cross a row end.
// Returns 0 once the pen has passed the bottom of the clip region, which
// finishes the glyph.
//
static tBoolean
GlyphRunDraw(tGlyphPen *psPen, int32_t lRun, tBoolean bSet)
{
    const tContext *pContext = psPen->pContext;
    const tRectangle *pClip = &pContext->sClipRegion;
    const tDisplay *pDisplay = pContext->pDisplay;
    uint32_t ulValue = bSet ? pContext->ulForeground : pContext->ulBackground;
    tBoolean bDraw = (bSet || psPen->bOpaque) ? 1 : 0;
    int32_t lPiece, lCol, lRow, lX1, lX2;

    while(lRun > 0)
    {
        lPiece = psPen->lWidth - psPen->lX0;
        if(lRun < lPiece)
        {
            lPiece = lRun;
        }

        if(bDraw)
        {
            lCol = psPen->lX + psPen->lX0;
            lRow = psPen->lY + psPen->lY0;

            if(lPiece == 1)
            {
                if((lCol >= pClip->sXMin) && (lCol <= pClip->sXMax) &&
                   (lRow >= pClip->sYMin) && (lRow <= pClip->sYMax))
                {
                    pDisplay->pfnPixelDraw(pDisplay->pvDisplayData, lCol, lRow,
                                           ulValue);
                }
            }
            else if(lRow >= pClip->sYMin)
            {
                //
                // A piece wholly left or right of the clip columns gives
                // crossed ends, which the driver draws as nothing.
                //
                lX1 = (lCol < pClip->sXMin) ? pClip->sXMin : lCol;
                lX2 = lCol + lPiece - 1;
                if(lX2 > pClip->sXMax)
                {
                    lX2 = pClip->sXMax;
                }
                pDisplay->pfnLineDrawH(pDisplay->pvDisplayData, lX1, lX2, lRow,
                                       ulValue);
            }
        }

        lRun -= lPiece;
        psPen->lX0 += lPiece;
        if(psPen->lX0 == psPen->lWidth)
        {
            psPen->lX0 = 0;
            psPen->lY0++;
            if(psPen->lY + psPen->lY0 > pClip->sYMax)
            {
                return 0;
            }
        }
    }

    return 1;
}

//
// Counts the bits equal to bSet from the current bit of a plain bitmap
// onward, across byte ends, and moves past them.
//
static int32_t
GlyphBitsCount(const unsigned char *pucData, int32_t lLen, int32_t *plIdx,
               int32_t *plBit, tBoolean bSet)
{
    int32_t lCount = 0;
    uint32_t ulByte;

    while(*plIdx < lLen)
    {
        ulByte = pucData[*plIdx];
        if(bSet)
        {
            ulByte = ~ulByte;
        }
        ulByte = (ulByte << *plBit) & 0xFF;

        if(ulByte == 0)
        {
            lCount += 8 - *plBit;
            *plBit = 0;
            (*plIdx)++;
        }
        else
        {
            //
            // The run ends inside this byte, at its first differing bit.
            //
            int32_t lLead = __builtin_clz(ulByte) - 24;

            lCount += lLead;
            *plBit += lLead;
            break;
        }
    }

    return lCount;
}

//*****************************************************************************
//
// Renders one glyph record with its cell's top-left corner at (lX, lY).
// Set pixels are drawn in the foreground; unset ones in the background, and
// only when bOpaque is not 0. Pixels after the last one coded are left alone.
//
//*****************************************************************************
void
GrFontGlyphRender(const tContext *pContext, const unsigned char *pucData,
                  int32_t lX, int32_t lY, uint32_t bCompressed,
                  uint32_t bOpaque)
{
    const tRectangle *pClip = &pContext->sClipRegion;
    int32_t lLen = pucData[0];
    int32_t lIdx, lBit, lOff, lOn;
    tGlyphPen sPen;

    sPen.pContext = pContext;
    sPen.lX = lX;
    sPen.lY = lY;
    sPen.lWidth = pucData[1];
    sPen.lX0 = 0;
    sPen.lY0 = 0;
    sPen.bOpaque = bOpaque;

    if((pClip->sXMax < lX) || (lX + sPen.lWidth < pClip->sXMin))
    {
        return;
    }

    //
    // A glyph without columns has nothing to show, and its runs could never
    // be used up.
    //
    if(sPen.lWidth == 0)
    {
        return;
    }

    lIdx = 2;
    lBit = 0;

    while((lIdx < lLen) && (lY + sPen.lY0 <= pClip->sYMax))
    {
        if(bCompressed)
        {
            uint32_t ulCode = pucData[lIdx++];

            if(ulCode != 0)
            {
                lOff = (int32_t)(ulCode >> 4);
                lOn = (int32_t)(ulCode & 0x0F);
            }
            else
            {
                //
                // The long form needs its count byte; a record cut after the
                // escape ends here.
                //
                if(lIdx >= lLen)
                {
                    break;
                }
                ulCode = pucData[lIdx++];
                if(ulCode & 0x80)
                {
                    lOff = 0;
                    lOn = (int32_t)(ulCode & 0x7F) * 8;
                }
                else
                {
                    lOff = (int32_t)ulCode * 8;
                    lOn = 0;
                }
            }
        }
        else
        {
            lOff = GlyphBitsCount(pucData, lLen, &lIdx, &lBit, 0);
            lOn = GlyphBitsCount(pucData, lLen, &lIdx, &lBit, 1);
        }

        if(!GlyphRunDraw(&sPen, lOff, 0) || !GlyphRunDraw(&sPen, lOn, 1))
        {
            break;
        }
    }
}
