//*****************************************************************************
//
// slider.cpp - Painting and pointer handling of a slider, and the mapping
// between its values and screen positions.
//
//*****************************************************************************

#include "widgets/slider.h"

//*****************************************************************************
//
// Static functions.
//
//*****************************************************************************

//
// The axis of the slider, a to b, and the outline's share o at each end.
//
typedef struct
{
    int32_t lA;
    int32_t lB;
    int32_t lO;
    tBoolean bVertical;
} tSliderAxis;

static tSliderAxis
SliderAxisGet(const tSliderWidget *pSlider)
{
    const tRectangle *pPosition = &pSlider->sBase.sPosition;
    tSliderAxis sAxis;

    sAxis.bVertical = (pSlider->ulStyle & SLIDER_VERTICAL) ? 1 : 0;
    sAxis.lA = sAxis.bVertical ? pPosition->sYMin : pPosition->sXMin;
    sAxis.lB = sAxis.bVertical ? pPosition->sYMax : pPosition->sXMax;
    sAxis.lO = (pSlider->ulStyle & SLIDER_OUTLINE) ? 1 : 0;
    return sAxis;
}

//
// The overlap of two inclusive rectangles, false when there is none. Unlike
// the library's intersection this keeps a result one pixel wide or high: a
// part or a redraw strip pulled in against the outline can be a single
// column, and that column must still be painted.
//
static tBoolean
SliderRectOverlap(const tRectangle *pA, const tRectangle *pB,
                  tRectangle *pOut)
{
    pOut->sXMin = (pA->sXMin > pB->sXMin) ? pA->sXMin : pB->sXMin;
    pOut->sYMin = (pA->sYMin > pB->sYMin) ? pA->sYMin : pB->sYMin;
    pOut->sXMax = (pA->sXMax < pB->sXMax) ? pA->sXMax : pB->sXMax;
    pOut->sYMax = (pA->sYMax < pB->sYMax) ? pA->sYMax : pB->sYMax;
    return ((pOut->sXMin <= pOut->sXMax) && (pOut->sYMin <= pOut->sYMax)) ? 1
                                                                         : 0;
}

//
// Text and image of one part, clipped by the context to that part and
// centred on the whole widget.
//
static void
SliderPartPaint(const tSliderWidget *pSlider, tContext *pContext,
                const tRectangle *pPart, uint32_t ulFillBit,
                uint32_t ulFillColor, uint32_t ulImageBit,
                const unsigned char *pucImage, uint32_t ulTextBit,
                uint32_t ulTextColor, uint32_t ulOpaqueBit)
{
    const tRectangle *pPosition = &pSlider->sBase.sPosition;
    uint32_t ulStyle = pSlider->ulStyle;
    int32_t lX, lY;

    lX = pPosition->sXMin + (pPosition->sXMax - pPosition->sXMin + 1) / 2;
    lY = pPosition->sYMin + (pPosition->sYMax - pPosition->sYMin + 1) / 2;

    if(ulStyle & ulFillBit)
    {
        GrContextForegroundSet(pContext, ulFillColor);
        GrRectFill(pContext, pPart);
    }

    if(ulStyle & ulImageBit)
    {
        GrContextForegroundSet(pContext, ulTextColor);
        GrContextBackgroundSet(pContext, ulFillColor);
        GrImageDraw(pContext, pucImage, lX - (GrImageWidthGet(pucImage) >> 1),
                    lY - (GrImageHeightGet(pucImage) >> 1));
    }

    //
    // Centred on half the baseline, as on a push button.
    //
    if(ulStyle & ulTextBit)
    {
        GrContextFontSet(pContext, pSlider->pFont);
        GrContextForegroundSet(pContext, ulTextColor);
        GrContextBackgroundSet(pContext, ulFillColor);
        GrStringDraw(pContext, pSlider->pcText, -1,
                     lX - GrStringWidthGet(pContext, pSlider->pcText, -1) / 2,
                     lY - GrFontBaselineGet(pSlider->pFont) / 2,
                     (ulStyle & ulOpaqueBit) ? 1 : 0);
    }
}

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
int32_t
SliderMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
              uint32_t ulParam2)
{
    switch(ulMsg)
    {
        case WMSG_PAINT:
            SliderPaint(pWidget, &pWidget->sPosition);
            return 1;

        case WMSG_POINTER_DOWN:
        case WMSG_POINTER_MOVE:
        case WMSG_POINTER_UP:
            return SliderClick(pWidget, ulMsg, (int32_t)ulParam1,
                               (int32_t)ulParam2);

        default:
            return WidgetDefaultMsgProc(pWidget, ulMsg, ulParam1, ulParam2);
    }
}

int16_t
SliderValueToPosition(const tSliderWidget *pSlider, int32_t lValue)
{
    tSliderAxis sAxis = SliderAxisGet(pSlider);
    uint16_t usSize;
    int64_t llPos;

    //
    // The ends are taken apart so that the maximum fills the whole span and
    // the minimum none of it, whatever the truncation below would give.
    //
    if(lValue >= pSlider->lMax)
    {
        return (int16_t)(sAxis.bVertical ? (sAxis.lA - 1 + sAxis.lO)
                                         : (sAxis.lB + 1 - sAxis.lO));
    }
    if(lValue <= pSlider->lMin)
    {
        return (int16_t)(sAxis.bVertical ? (sAxis.lB + 1 - sAxis.lO)
                                         : (sAxis.lA - 1 + sAxis.lO));
    }

    //
    // Here lMin < lValue < lMax. The products are taken in 64 bits so that
    // a wide range cannot overflow; for any range whose products fit in 32
    // bits the result is the same.
    //
    usSize = (uint16_t)((sAxis.lB - sAxis.lA + 1) - 2 * sAxis.lO);
    llPos = ((int64_t)lValue - pSlider->lMin) * usSize /
            ((int64_t)pSlider->lMax - pSlider->lMin + 1);
    if(llPos > (int64_t)usSize - 1)
    {
        llPos = (int64_t)usSize - 1;
    }
    if(llPos < 0)
    {
        llPos = 0;
    }

    return (int16_t)(sAxis.bVertical ? (sAxis.lB - sAxis.lO - llPos)
                                     : (sAxis.lA + sAxis.lO + llPos));
}

int32_t
SliderPositionToValue(const tSliderWidget *pSlider, int16_t sPos)
{
    tSliderAxis sAxis = SliderAxisGet(pSlider);
    int16_t sMin = (int16_t)(sAxis.lA + sAxis.lO);
    int16_t sMax = (int16_t)(sAxis.lB - sAxis.lO);
    int32_t lOffset;

    if(sMin >= sMax)
    {
        return pSlider->lMin;
    }

    if(sPos < sMin)
    {
        sPos = sMin;
    }
    if(sPos > sMax)
    {
        sPos = sMax;
    }
    lOffset = sAxis.bVertical ? (sMax - sPos) : (sPos - sMin);

    return (int32_t)(pSlider->lMin +
                     (int64_t)lOffset *
                         ((int64_t)pSlider->lMax - pSlider->lMin + 1) /
                         (sMax - sMin + 1));
}

void
SliderPaint(tWidget *pWidget, const tRectangle *pDirty)
{
    tSliderWidget *pSlider = (tSliderWidget *)pWidget;
    const tRectangle *pPosition = &pWidget->sPosition;
    tRectangle sClip, sValuePart, sEmptyPart, sPart;
    tContext sContext;

    GrContextInit(&sContext, pWidget->pDisplay);
    if(!GrRectIntersectGet(pDirty, pPosition, &sClip))
    {
        return;
    }
    GrContextClipRegionSet(&sContext, &sClip);
    sClip = sContext.sClipRegion;

    //
    // Only the clip edges that lie on the widget's edges are pulled in; an
    // edge of a dirty strip inside the widget stays where it is.
    //
    if(pSlider->ulStyle & SLIDER_OUTLINE)
    {
        GrContextForegroundSet(&sContext, pSlider->ulOutlineColor);
        GrRectDraw(&sContext, pPosition);

        if(sClip.sXMin == pPosition->sXMin)
        {
            sClip.sXMin++;
        }
        if(sClip.sYMin == pPosition->sYMin)
        {
            sClip.sYMin++;
        }
        if(sClip.sXMax == pPosition->sXMax)
        {
            sClip.sXMax--;
        }
        if(sClip.sYMax == pPosition->sYMax)
        {
            sClip.sYMax--;
        }
    }

    pSlider->sPos = SliderValueToPosition(pSlider, pSlider->lValue);

    //
    // The parts meet at the split and never overlap: with the split on the
    // last pixel (or beyond it) the other part is empty rather than a
    // column of the value part painted over again.
    //
    sValuePart = *pPosition;
    sEmptyPart = *pPosition;
    if(pSlider->ulStyle & SLIDER_VERTICAL)
    {
        sValuePart.sYMin = pSlider->sPos;
        sEmptyPart.sYMax = (int16_t)(pSlider->sPos - 1);
    }
    else
    {
        sValuePart.sXMax = pSlider->sPos;
        sEmptyPart.sXMin = (int16_t)(pSlider->sPos + 1);
    }

    if(SliderRectOverlap(&sClip, &sValuePart, &sPart))
    {
        sContext.sClipRegion = sPart;
        SliderPartPaint(pSlider, &sContext, &sValuePart, SLIDER_FILL,
                        pSlider->ulFillColor, SLIDER_IMAGE, pSlider->pucImage,
                        SLIDER_TEXT, pSlider->ulTextColor, SLIDER_TEXT_OPAQUE);
    }

    if(SliderRectOverlap(&sClip, &sEmptyPart, &sPart))
    {
        sContext.sClipRegion = sPart;
        SliderPartPaint(pSlider, &sContext, &sEmptyPart,
                        SLIDER_BACKGROUND_FILL, pSlider->ulBackgroundFillColor,
                        SLIDER_BACKGROUND_IMAGE, pSlider->pucBackgroundImage,
                        SLIDER_BACKGROUND_TEXT, pSlider->ulBackgroundTextColor,
                        SLIDER_BACKGROUND_TEXT_OPAQUE);
    }
}

int32_t
SliderClick(tWidget *pWidget, uint32_t ulMsg, int32_t lX, int32_t lY)
{
    tSliderWidget *pSlider = (tSliderWidget *)pWidget;
    const tRectangle *pPosition = &pWidget->sPosition;
    tBoolean bVertical = (pSlider->ulStyle & SLIDER_VERTICAL) ? 1 : 0;
    int32_t lCoordinate, lValue;
    int16_t sPos;
    tRectangle sStrip;

    //
    // A locked slider never takes the pointer: the walk goes on to the
    // widgets after it.
    //
    if(pSlider->ulStyle & SLIDER_LOCKED)
    {
        return 0;
    }

    if((ulMsg == WMSG_POINTER_DOWN) &&
       ((lX < pPosition->sXMin) || (lX > pPosition->sXMax) ||
        (lY < pPosition->sYMin) || (lY > pPosition->sYMax)))
    {
        return 0;
    }

    if((ulMsg != WMSG_POINTER_DOWN) && (ulMsg != WMSG_POINTER_MOVE))
    {
        return 0;
    }

    //
    // A move needs no hit test: dragging beyond an end pins the value
    // there. The touch driver does not clamp, so the coordinate is limited
    // to what a 16-bit position holds before it is narrowed.
    //
    lCoordinate = bVertical ? lY : lX;
    if(lCoordinate < INT16_MIN)
    {
        lCoordinate = INT16_MIN;
    }
    if(lCoordinate > INT16_MAX)
    {
        lCoordinate = INT16_MAX;
    }
    lValue = SliderPositionToValue(pSlider, (int16_t)lCoordinate);
    sPos = SliderValueToPosition(pSlider, lValue);

    if(lValue == pSlider->lValue)
    {
        return 1;
    }

    if(pSlider->pfnOnChange)
    {
        pSlider->pfnOnChange(pWidget, lValue);
    }

    sStrip = *pPosition;
    if(bVertical)
    {
        sStrip.sYMin = (pSlider->sPos < sPos) ? pSlider->sPos : sPos;
        sStrip.sYMax = (pSlider->sPos > sPos) ? pSlider->sPos : sPos;
    }
    else
    {
        sStrip.sXMin = (pSlider->sPos < sPos) ? pSlider->sPos : sPos;
        sStrip.sXMax = (pSlider->sPos > sPos) ? pSlider->sPos : sPos;
    }

    pSlider->lValue = lValue;
    pSlider->sPos = sPos;
    SliderPaint(pWidget, &sStrip);

    return 1;
}
