//*****************************************************************************
//
// image.cpp - Palette images, plain or compressed, drawn in row pieces.
//
// Compressed pixel data is a sequence of groups: a flag byte, then up to
// eight items, flags read from bit 7 down. Flag 0: one literal byte. Flag 1:
// a match byte M that appends (M & 7) + 2 bytes, each copied from the output
// 32 - (M >> 3) bytes before it (M >> 3 = 31 repeats the previous byte).
// The history is a 32-byte ring that starts as zeros.
//
// The ring doubles as the drawing buffer: each time it fills, the row
// pieces it holds go to the driver and decoding wraps to its start. So no
// image needs more than 32 bytes of RAM, and palette translation is left to
// the driver, pixel by pixel.
//
//*****************************************************************************

#include <string.h>

#include "graphics/grlib.h"

//
// Size of the decompression window and history ring.
//
#define IMAGE_WINDOW_SIZE 32

//
// Format byte: bits per pixel and the compression flag.
//
#define IMAGE_FMT_BPP_MASK   0x7F
#define IMAGE_FMT_COMPRESSED 0x80

//
// The decompression window: history ring and drawing buffer at once. It is
// cleared at the start of every compressed image, which makes image drawing
// non re-entrant (it only ever runs in the main loop).
//
static unsigned char g_pucDictionary[IMAGE_WINDOW_SIZE];

//
// Everything the drawing needs after clipping.
//
typedef struct
{
    const tContext *pContext;
    const unsigned char *pucPalette;
    int32_t lX;      // screen column of image column 0
    int32_t lY;      // screen row of the current image row
    int32_t lBPP;
    int32_t lStride; // bytes per row
    int32_t lX0;     // first visible image column
    int32_t lX1;     // last visible image column
    int32_t lRows;   // rows still to go
    int32_t lRowByte; // byte of the current row that the window starts with
} tImageDraw;

//
// Where pixel lCol lies in the first byte handed to the driver.
//
static int32_t
ImagePixelPositionGet(int32_t lBPP, int32_t lCol)
{
    if(lBPP == 1)
    {
        return lCol & 7;
    }
    if(lBPP == 4)
    {
        return lCol & 1;
    }
    return 0;
}

//
// Rows of plain pixel data: one driver call per visible row.
//
static void
ImagePlainDraw(tImageDraw *psDraw, const unsigned char *pucData)
{
    const tDisplay *pDisplay = psDraw->pContext->pDisplay;
    const tRectangle *pClip = &psDraw->pContext->sClipRegion;
    int32_t lSkip;

    if(psDraw->lY < pClip->sYMin)
    {
        lSkip = pClip->sYMin - psDraw->lY;
        pucData += lSkip * psDraw->lStride;
        psDraw->lRows -= lSkip;
        psDraw->lY += lSkip;
    }

    pucData += (psDraw->lX0 * psDraw->lBPP) / 8;

    for(; psDraw->lRows > 0; psDraw->lRows--)
    {
        pDisplay->pfnPixelDrawMultiple(
            pDisplay->pvDisplayData, psDraw->lX + psDraw->lX0, psDraw->lY,
            ImagePixelPositionGet(psDraw->lBPP, psDraw->lX0),
            psDraw->lX1 - psDraw->lX0 + 1, psDraw->lBPP, pucData,
            psDraw->pucPalette);
        pucData += psDraw->lStride;
        psDraw->lY++;
    }
}

//
// Hands the first ulBytes of the window to the driver: for every row that
// has bytes in it, the visible columns among them as one piece. A row that
// runs past the window's end is carried over to the next window, so its two
// pieces meet without a gap. Rows above the clip region are walked over but
// not drawn.
//
static void
ImageWindowDraw(tImageDraw *psDraw, int32_t lBytes)
{
    const tDisplay *pDisplay = psDraw->pContext->pDisplay;
    const tRectangle *pClip = &psDraw->pContext->sClipRegion;
    int32_t lPos = 0, lAvail, lFirst, lLast, lByte;

    while((lPos < lBytes) && (psDraw->lRows > 0))
    {
        lAvail = psDraw->lStride - psDraw->lRowByte;
        if(lAvail > lBytes - lPos)
        {
            lAvail = lBytes - lPos;
        }

        if(psDraw->lY >= pClip->sYMin)
        {
            //
            // Image columns held by these bytes, cut to the visible ones.
            //
            lFirst = (psDraw->lRowByte * 8) / psDraw->lBPP;
            lLast = (((psDraw->lRowByte + lAvail) * 8) / psDraw->lBPP) - 1;
            if(lFirst < psDraw->lX0)
            {
                lFirst = psDraw->lX0;
            }
            if(lLast > psDraw->lX1)
            {
                lLast = psDraw->lX1;
            }

            if(lFirst <= lLast)
            {
                lByte = (lFirst * psDraw->lBPP) / 8 - psDraw->lRowByte;
                pDisplay->pfnPixelDrawMultiple(
                    pDisplay->pvDisplayData, psDraw->lX + lFirst, psDraw->lY,
                    ImagePixelPositionGet(psDraw->lBPP, lFirst),
                    lLast - lFirst + 1, psDraw->lBPP,
                    g_pucDictionary + lPos + lByte, psDraw->pucPalette);
            }
        }

        lPos += lAvail;
        psDraw->lRowByte += lAvail;
        if(psDraw->lRowByte == psDraw->lStride)
        {
            psDraw->lRowByte = 0;
            psDraw->lY++;
            psDraw->lRows--;
        }
    }
}

//
// Decodes compressed pixel data into the window until every row to be
// drawn is complete, drawing whenever the window is full. Bytes a final
// match produces beyond the end are never written, and the rows below the
// clip region are never decoded.
//
static void
ImageCompressedDraw(tImageDraw *psDraw, const unsigned char *pucData)
{
    uint32_t ulTotal, ulDone = 0, ulWrite = 0, ulFlags, ulBit, ulMatch;
    uint32_t ulCopy, ulBack;

    memset(g_pucDictionary, 0, sizeof(g_pucDictionary));

    ulTotal = (uint32_t)(psDraw->lStride * psDraw->lRows);
    psDraw->lRowByte = 0;

    while(ulDone < ulTotal)
    {
        ulFlags = *pucData++;

        for(ulBit = 0x80; ulBit && (ulDone < ulTotal); ulBit >>= 1)
        {
            if(ulFlags & ulBit)
            {
                ulMatch = *pucData++;
                ulCopy = (ulMatch & 7) + 2;
                ulBack = ulMatch >> 3;
            }
            else
            {
                ulCopy = 1;
                ulBack = 0;
            }

            for(; ulCopy && (ulDone < ulTotal); ulCopy--)
            {
                if(ulBit & ulFlags)
                {
                    //
                    // 32 - back bytes behind the write position, around the
                    // ring.
                    //
                    g_pucDictionary[ulWrite] =
                        g_pucDictionary[(ulWrite + ulBack) %
                                        IMAGE_WINDOW_SIZE];
                }
                else
                {
                    g_pucDictionary[ulWrite] = *pucData++;
                }

                ulWrite++;
                ulDone++;

                if((ulWrite == IMAGE_WINDOW_SIZE) || (ulDone == ulTotal))
                {
                    ImageWindowDraw(psDraw, (int32_t)ulWrite);
                    ulWrite = 0;
                }
            }
        }
    }
}

//*****************************************************************************
//
// The body of GrImageDraw: clip, pick the palette, then draw plain or
// compressed data.
//
//*****************************************************************************
static void
InternalImageDraw(const tContext *pContext, const unsigned char *pucImage,
                  int32_t lX, int32_t lY)
{
    const tRectangle *pClip = &pContext->sClipRegion;
    const unsigned char *pucData;
    uint32_t pulMonoPalette[2];
    int32_t lFormat, lWidth, lHeight;
    tImageDraw sDraw;

    lFormat = pucImage[0];
    lWidth = GrImageWidthGet(pucImage);
    lHeight = GrImageHeightGet(pucImage);
    sDraw.lBPP = lFormat & IMAGE_FMT_BPP_MASK;

    //
    // The driver knows only these depths, and an empty image has nothing to
    // draw; either would otherwise upset the row arithmetic below.
    //
    if(((sDraw.lBPP != 1) && (sDraw.lBPP != 4) && (sDraw.lBPP != 8)) ||
       (lWidth == 0) || (lHeight == 0))
    {
        return;
    }

    if((pClip->sXMax < lX) || (lX + lWidth - 1 < pClip->sXMin) ||
       (pClip->sYMax < lY) || (lY + lHeight - 1 < pClip->sYMin))
    {
        return;
    }

    sDraw.pContext = pContext;
    sDraw.lX = lX;
    sDraw.lY = lY;
    sDraw.lStride = ((lWidth * sDraw.lBPP) + 7) / 8;
    sDraw.lX0 = (lX < pClip->sXMin) ? (pClip->sXMin - lX) : 0;
    sDraw.lX1 = (pClip->sXMax < lX + lWidth - 1) ? (pClip->sXMax - lX)
                                                 : (lWidth - 1);

    if(lY + lHeight - 1 > pClip->sYMax)
    {
        lHeight = pClip->sYMax - lY + 1;
    }
    sDraw.lRows = lHeight;

    if(sDraw.lBPP == 1)
    {
        pulMonoPalette[0] = pContext->ulBackground;
        pulMonoPalette[1] = pContext->ulForeground;
        sDraw.pucPalette =
            reinterpret_cast<const unsigned char *>(pulMonoPalette);
        pucData = pucImage + 5;
    }
    else
    {
        sDraw.pucPalette = pucImage + 6;
        pucData = pucImage + 6 + (3 * (pucImage[5] + 1));
    }

    if(lFormat & IMAGE_FMT_COMPRESSED)
    {
        ImageCompressedDraw(&sDraw, pucData);
    }
    else
    {
        ImagePlainDraw(&sDraw, pucData);
    }
}

//*****************************************************************************
//
// Draws an image with its top-left pixel at (lX, lY), clipped to the
// context's clip region.
//
//*****************************************************************************
void
GrImageDraw(const tContext *pContext, const unsigned char *pucImage,
            int32_t lX, int32_t lY)
{
    InternalImageDraw(pContext, pucImage, lX, lY);
}
