//*****************************************************************************
//
// line.cpp - Horizontal, vertical and arbitrary straight lines.
//
// Horizontal and vertical lines are clipped once and handed to the driver
// as one call. Other lines are clipped up front with outcodes and then
// plotted pixel by pixel without further tests.
//
//*****************************************************************************

#include "graphics/grlib.h"

//
// Outcode bits of a point against the clip region.
//
#define CLIP_ABOVE 1
#define CLIP_BELOW 2
#define CLIP_LEFT  4
#define CLIP_RIGHT 8

//*****************************************************************************
//
// Horizontal line from lX1 to lX2 (either order), both ends included.
//
//*****************************************************************************
void
GrLineDrawH(const tContext *pContext, int32_t lX1, int32_t lX2, int32_t lY)
{
    const tRectangle *pClip = &pContext->sClipRegion;

    if((lY < pClip->sYMin) || (lY > pClip->sYMax))
    {
        return;
    }

    if(lX2 < lX1)
    {
        int32_t lTemp = lX1;
        lX1 = lX2;
        lX2 = lTemp;
    }

    if((lX1 > pClip->sXMax) || (lX2 < pClip->sXMin))
    {
        return;
    }

    if(lX1 < pClip->sXMin)
    {
        lX1 = pClip->sXMin;
    }
    if(lX2 > pClip->sXMax)
    {
        lX2 = pClip->sXMax;
    }

    pContext->pDisplay->pfnLineDrawH(pContext->pDisplay->pvDisplayData, lX1,
                                     lX2, lY, pContext->ulForeground);
}

//*****************************************************************************
//
// Vertical line from lY1 to lY2 (either order), both ends included.
//
//*****************************************************************************
void
GrLineDrawV(const tContext *pContext, int32_t lX, int32_t lY1, int32_t lY2)
{
    const tRectangle *pClip = &pContext->sClipRegion;

    if((lX < pClip->sXMin) || (lX > pClip->sXMax))
    {
        return;
    }

    if(lY2 < lY1)
    {
        int32_t lTemp = lY1;
        lY1 = lY2;
        lY2 = lTemp;
    }

    if((lY1 > pClip->sYMax) || (lY2 < pClip->sYMin))
    {
        return;
    }

    if(lY1 < pClip->sYMin)
    {
        lY1 = pClip->sYMin;
    }
    if(lY2 > pClip->sYMax)
    {
        lY2 = pClip->sYMax;
    }

    pContext->pDisplay->pfnLineDrawV(pContext->pDisplay->pvDisplayData, lX,
                                     lY1, lY2, pContext->ulForeground);
}

//*****************************************************************************
//
// The outcode of a point: which sides of the clip region it lies beyond.
//
//*****************************************************************************
static int32_t
GrClipCodeGet(const tContext *pContext, int32_t lX, int32_t lY)
{
    int32_t lCode = 0;

    if(lY < pContext->sClipRegion.sYMin)
    {
        lCode |= CLIP_ABOVE;
    }
    if(lY > pContext->sClipRegion.sYMax)
    {
        lCode |= CLIP_BELOW;
    }
    if(lX < pContext->sClipRegion.sXMin)
    {
        lCode |= CLIP_LEFT;
    }
    if(lX > pContext->sClipRegion.sXMax)
    {
        lCode |= CLIP_RIGHT;
    }

    return lCode;
}

//
// The crossing of the segment with a clip edge: multiply first, then divide
// truncating toward zero. The product is taken in 64 bits so that distant
// end points cannot overflow it; for on-screen coordinates the result is the
// same as in 32 bits.
//
static int32_t
LineCrossingGet(int32_t lStart, int32_t lAlong, int32_t lDeltaNum,
                int32_t lDeltaDen)
{
    return lStart + (int32_t)(((int64_t)lAlong * lDeltaNum) / lDeltaDen);
}

//*****************************************************************************
//
// Cuts the segment to the clip region, rewriting the end points. Returns 1
// when something is left to draw.
//
//*****************************************************************************
static int32_t
GrLineClip(const tContext *pContext, int32_t *plX1, int32_t *plY1,
           int32_t *plX2, int32_t *plY2)
{
    const tRectangle *pClip = &pContext->sClipRegion;
    int32_t lCode, lCode1, lCode2, lX, lY;

    lCode1 = GrClipCodeGet(pContext, *plX1, *plY1);
    lCode2 = GrClipCodeGet(pContext, *plX2, *plY2);

    while(1)
    {
        if((lCode1 | lCode2) == 0)
        {
            return 1;
        }

        if((lCode1 & lCode2) != 0)
        {
            return 0;
        }

        lCode = lCode1 ? lCode1 : lCode2;

        //
        // A segment with both ends on one row or column never gets here with
        // that axis to cut: both ends would share the outcode bit.
        //
        if(lCode & CLIP_ABOVE)
        {
            lY = pClip->sYMin;
            lX = LineCrossingGet(*plX1, lY - *plY1, *plX2 - *plX1,
                                 *plY2 - *plY1);
        }
        else if(lCode & CLIP_BELOW)
        {
            lY = pClip->sYMax;
            lX = LineCrossingGet(*plX1, lY - *plY1, *plX2 - *plX1,
                                 *plY2 - *plY1);
        }
        else if(lCode & CLIP_LEFT)
        {
            lX = pClip->sXMin;
            lY = LineCrossingGet(*plY1, lX - *plX1, *plY2 - *plY1,
                                 *plX2 - *plX1);
        }
        else
        {
            lX = pClip->sXMax;
            lY = LineCrossingGet(*plY1, lX - *plX1, *plY2 - *plY1,
                                 *plX2 - *plX1);
        }

        if(lCode1)
        {
            *plX1 = lX;
            *plY1 = lY;
            lCode1 = GrClipCodeGet(pContext, lX, lY);
        }
        else
        {
            *plX2 = lX;
            *plY2 = lY;
            lCode2 = GrClipCodeGet(pContext, lX, lY);
        }
    }
}

//*****************************************************************************
//
// Straight line between two points, both included (Bresenham).
//
//*****************************************************************************
void
GrLineDraw(const tContext *pContext, int32_t lX1, int32_t lY1, int32_t lX2,
           int32_t lY2)
{
    int32_t lError, lDeltaX, lDeltaY, lYStep, lTemp;
    tBoolean bSteep;

    //
    // Lines along an axis go to the driver in one call; this also turns
    // identical end points into a single pixel.
    //
    if(lX1 == lX2)
    {
        GrLineDrawV(pContext, lX1, lY1, lY2);
        return;
    }

    if(lY1 == lY2)
    {
        GrLineDrawH(pContext, lX1, lX2, lY1);
        return;
    }

    if(!GrLineClip(pContext, &lX1, &lY1, &lX2, &lY2))
    {
        return;
    }

    //
    // Step along the longer axis; a 45-degree line steps along x.
    //
    lDeltaX = (lX1 > lX2) ? (lX1 - lX2) : (lX2 - lX1);
    lDeltaY = (lY1 > lY2) ? (lY1 - lY2) : (lY2 - lY1);
    bSteep = (lDeltaX < lDeltaY) ? 1 : 0;

    if(bSteep)
    {
        lTemp = lX1;
        lX1 = lY1;
        lY1 = lTemp;
        lTemp = lX2;
        lX2 = lY2;
        lY2 = lTemp;
    }

    if(lX2 < lX1)
    {
        lTemp = lX1;
        lX1 = lX2;
        lX2 = lTemp;
        lTemp = lY1;
        lY1 = lY2;
        lY2 = lTemp;
    }

    lDeltaX = lX2 - lX1;
    lDeltaY = (lY2 > lY1) ? (lY2 - lY1) : (lY1 - lY2);
    lError = -(lDeltaX / 2);
    lYStep = (lY1 < lY2) ? 1 : -1;

    for(; lX1 <= lX2; lX1++)
    {
        if(bSteep)
        {
            pContext->pDisplay->pfnPixelDraw(pContext->pDisplay->pvDisplayData,
                                             lY1, lX1, pContext->ulForeground);
        }
        else
        {
            pContext->pDisplay->pfnPixelDraw(pContext->pDisplay->pvDisplayData,
                                             lX1, lY1, pContext->ulForeground);
        }

        lError += lDeltaY;
        if(lError > 0)
        {
            lY1 += lYStep;
            lError -= lDeltaX;
        }
    }
}
