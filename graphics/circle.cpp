//*****************************************************************************
//
// circle.cpp - Circle outlines and filled discs (midpoint method).
//
// The outline goes pixel by pixel, each point tested against the clip region
// on its own. The disc is drawn as horizontal spans, one per row.
//
//*****************************************************************************

#include "graphics/grlib.h"

//
// Plots one outline point if it lies inside the clip region.
//
static void
CirclePointDraw(const tContext *pContext, int32_t lX, int32_t lY)
{
    const tRectangle *pClip = &pContext->sClipRegion;

    if((lX >= pClip->sXMin) && (lX <= pClip->sXMax) &&
       (lY >= pClip->sYMin) && (lY <= pClip->sYMax))
    {
        pContext->pDisplay->pfnPixelDraw(pContext->pDisplay->pvDisplayData, lX,
                                         lY, pContext->ulForeground);
    }
}

//
// Draws one row of a disc, cut to the clip region.
//
static void
CircleSpanDraw(const tContext *pContext, int32_t lX1, int32_t lX2, int32_t lY)
{
    const tRectangle *pClip = &pContext->sClipRegion;

    if((lY < pClip->sYMin) || (lY > pClip->sYMax))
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

    if(lX2 >= lX1)
    {
        GrLineDrawH(pContext, lX1, lX2, lY);
    }
}

//*****************************************************************************
//
// Circle outline around (lX, lY). The tests on lA keep the points on the
// axes and on the diagonals from being plotted twice; a negative radius
// draws nothing.
//
//*****************************************************************************
void
GrCircleDraw(const tContext *pContext, int32_t lX, int32_t lY,
             int32_t lRadius)
{
    int32_t lA = 0, lB = lRadius, lD = 3 - (2 * lRadius);

    while(lA <= lB)
    {
        CirclePointDraw(pContext, lX - lB, lY - lA);
        CirclePointDraw(pContext, lX + lB, lY - lA);

        if(lA != 0)
        {
            CirclePointDraw(pContext, lX - lB, lY + lA);
            CirclePointDraw(pContext, lX + lB, lY + lA);
        }

        if(lA != lB)
        {
            CirclePointDraw(pContext, lX - lA, lY - lB);
            if(lA != 0)
            {
                CirclePointDraw(pContext, lX + lA, lY - lB);
            }
            CirclePointDraw(pContext, lX - lA, lY + lB);
            if(lA != 0)
            {
                CirclePointDraw(pContext, lX + lA, lY + lB);
            }
        }

        if(lD < 0)
        {
            lD += (4 * lA) + 6;
        }
        else
        {
            lD += (4 * (lA - lB)) + 10;
            lB -= 1;
        }
        lA++;
    }
}

//*****************************************************************************
//
// Filled disc around (lX, lY). The rows y +/- lB are drawn only on the
// iteration where lB is about to shrink, so every row is drawn exactly once.
//
//*****************************************************************************
void
GrCircleFill(const tContext *pContext, int32_t lX, int32_t lY,
             int32_t lRadius)
{
    int32_t lA = 0, lB = lRadius, lD = 3 - (2 * lRadius);

    while(lA <= lB)
    {
        CircleSpanDraw(pContext, lX - lB, lX + lB, lY - lA);
        if(lA != 0)
        {
            CircleSpanDraw(pContext, lX - lB, lX + lB, lY + lA);
        }

        if((lD >= 0) && (lA != lB))
        {
            CircleSpanDraw(pContext, lX - lA, lX + lA, lY - lB);
            CircleSpanDraw(pContext, lX - lA, lX + lA, lY + lB);
        }

        if(lD < 0)
        {
            lD += (4 * lA) + 6;
        }
        else
        {
            lD += (4 * (lA - lB)) + 10;
            lB -= 1;
        }
        lA++;
    }
}
