//*****************************************************************************
//
// rectangle.cpp - Rectangle outlines and fills, overlap and intersection.
//
//*****************************************************************************

#include "graphics/grlib.h"

//*****************************************************************************
//
// Draws the one-pixel outline clockwise from the top-left corner. Every
// outline pixel is drawn once, so a display that blends or counts writes
// sees each exactly once; degenerate (one pixel high or wide) rectangles
// stop as soon as their outline is complete.
//
//*****************************************************************************
void
GrRectDraw(const tContext *pContext, const tRectangle *pRect)
{
    GrLineDrawH(pContext, pRect->sXMin, pRect->sXMax, pRect->sYMin);

    if(pRect->sYMin == pRect->sYMax)
    {
        return;
    }

    GrLineDrawV(pContext, pRect->sXMax, pRect->sYMin + 1, pRect->sYMax);

    if(pRect->sXMin == pRect->sXMax)
    {
        return;
    }

    GrLineDrawH(pContext, pRect->sXMax - 1, pRect->sXMin, pRect->sYMax);

    if(pRect->sYMin + 1 == pRect->sYMax)
    {
        return;
    }

    GrLineDrawV(pContext, pRect->sXMin, pRect->sYMax - 1, pRect->sYMin + 1);
}

//*****************************************************************************
//
// Fills the rectangle, corners in either order, with one driver call for the
// whole clipped area.
//
//*****************************************************************************
void
GrRectFill(const tContext *pContext, const tRectangle *pRect)
{
    const tRectangle *pClip = &pContext->sClipRegion;
    tRectangle sTemp;

    if(pRect->sXMin < pRect->sXMax)
    {
        sTemp.sXMin = pRect->sXMin;
        sTemp.sXMax = pRect->sXMax;
    }
    else
    {
        sTemp.sXMin = pRect->sXMax;
        sTemp.sXMax = pRect->sXMin;
    }

    if(pRect->sYMin < pRect->sYMax)
    {
        sTemp.sYMin = pRect->sYMin;
        sTemp.sYMax = pRect->sYMax;
    }
    else
    {
        sTemp.sYMin = pRect->sYMax;
        sTemp.sYMax = pRect->sYMin;
    }

    if((sTemp.sXMin > pClip->sXMax) || (sTemp.sXMax < pClip->sXMin) ||
       (sTemp.sYMin > pClip->sYMax) || (sTemp.sYMax < pClip->sYMin))
    {
        return;
    }

    if(sTemp.sXMin < pClip->sXMin)
    {
        sTemp.sXMin = pClip->sXMin;
    }
    if(sTemp.sYMin < pClip->sYMin)
    {
        sTemp.sYMin = pClip->sYMin;
    }
    if(sTemp.sXMax > pClip->sXMax)
    {
        sTemp.sXMax = pClip->sXMax;
    }
    if(sTemp.sYMax > pClip->sYMax)
    {
        sTemp.sYMax = pClip->sYMax;
    }

    pContext->pDisplay->pfnRectFill(pContext->pDisplay->pvDisplayData, &sTemp,
                                    pContext->ulForeground);
}

//*****************************************************************************
//
// Returns 1 when the two rectangles share at least one pixel.
//
//*****************************************************************************
int32_t
GrRectOverlapCheck(const tRectangle *psRect1, const tRectangle *psRect2)
{
    if((psRect1->sXMax < psRect2->sXMin) ||
       (psRect2->sXMax < psRect1->sXMin) ||
       (psRect1->sYMax < psRect2->sYMin) ||
       (psRect2->sYMax < psRect1->sYMin))
    {
        return 0;
    }
    return 1;
}

//*****************************************************************************
//
// Writes the common part of two rectangles and returns 1, or returns 0.
// A rectangle one pixel wide or high never intersects anything here, though
// GrRectOverlapCheck finds that it overlaps; callers rely on both answers.
//
//*****************************************************************************
int32_t
GrRectIntersectGet(const tRectangle *psRect1, const tRectangle *psRect2,
                   tRectangle *psIntersect)
{
    if((psRect1->sXMin >= psRect1->sXMax) ||
       (psRect1->sYMin >= psRect1->sYMax) ||
       (psRect2->sXMin >= psRect2->sXMax) ||
       (psRect2->sYMin >= psRect2->sYMax))
    {
        return 0;
    }

    if(!GrRectOverlapCheck(psRect1, psRect2))
    {
        return 0;
    }

    psIntersect->sXMin = (psRect1->sXMin > psRect2->sXMin) ? psRect1->sXMin
                                                            : psRect2->sXMin;
    psIntersect->sYMin = (psRect1->sYMin > psRect2->sYMin) ? psRect1->sYMin
                                                            : psRect2->sYMin;
    psIntersect->sXMax = (psRect1->sXMax < psRect2->sXMax) ? psRect1->sXMax
                                                            : psRect2->sXMax;
    psIntersect->sYMax = (psRect1->sYMax < psRect2->sYMax) ? psRect1->sYMax
                                                            : psRect2->sYMax;
    return 1;
}
