//*****************************************************************************
//
// container.cpp - Painting a container widget.
//
//*****************************************************************************

#include "widgets/container.h"

//*****************************************************************************
//
// Defines.
//
//*****************************************************************************

//
// The title box is the title with this much room on either side; the
// outline stops at the box.
//
static constexpr int32_t CONTAINER_TITLE_PAD = 4;

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
int32_t
ContainerMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
                 uint32_t ulParam2)
{
    if(ulMsg == WMSG_PAINT)
    {
        ContainerPaint(pWidget);
        return 1;
    }
    return WidgetDefaultMsgProc(pWidget, ulMsg, ulParam1, ulParam2);
}

void
ContainerPaint(tWidget *pWidget)
{
    tContainerWidget *pContainer = (tContainerWidget *)pWidget;
    const tRectangle *pPosition = &pWidget->sPosition;
    uint32_t ulStyle = pContainer->ulStyle;
    tContext sContext;
    int32_t lX1, lY, lWidth, lBoxEnd;

    GrContextInit(&sContext, pWidget->pDisplay);
    GrContextClipRegionSet(&sContext, pPosition);

    if(ulStyle & CONTAINER_FILL)
    {
        GrContextForegroundSet(&sContext, pContainer->ulFillColor);
        GrRectFill(&sContext, pPosition);
    }

    if(ulStyle & CONTAINER_TEXT)
    {
        GrContextFontSet(&sContext, pContainer->pFont);
        GrContextForegroundSet(&sContext, pContainer->ulTextColor);
        GrContextBackgroundSet(&sContext, pContainer->ulFillColor);
        lWidth = GrStringWidthGet(&sContext, pContainer->pcText, -1);

        //
        // A title wider than the container starts left of it when centred;
        // the clip cuts it.
        //
        if(ulStyle & CONTAINER_TEXT_CENTER)
        {
            lX1 = pPosition->sXMin +
                  ((pPosition->sXMax - pPosition->sXMin + 1) - lWidth -
                   2 * CONTAINER_TITLE_PAD) / 2;
        }
        else
        {
            lX1 = pPosition->sXMin + CONTAINER_TITLE_PAD;
        }

        GrStringDraw(&sContext, pContainer->pcText, -1,
                     lX1 + CONTAINER_TITLE_PAD, pPosition->sYMin,
                     (ulStyle & CONTAINER_TEXT_OPAQUE) ? 1 : 0);

        //
        // The top edge runs through the middle of the title's capitals and
        // is open across the title box, from the box's left end round the
        // rectangle to its right end.
        //
        if(ulStyle & CONTAINER_OUTLINE)
        {
            lY = pPosition->sYMin + GrFontBaselineGet(pContainer->pFont) / 2;
            lBoxEnd = lX1 + lWidth + 2 * CONTAINER_TITLE_PAD;

            GrContextForegroundSet(&sContext, pContainer->ulOutlineColor);
            GrLineDraw(&sContext, lX1, lY, pPosition->sXMin, lY);
            GrLineDraw(&sContext, pPosition->sXMin, lY, pPosition->sXMin,
                       pPosition->sYMax);
            GrLineDraw(&sContext, pPosition->sXMin, pPosition->sYMax,
                       pPosition->sXMax, pPosition->sYMax);
            GrLineDraw(&sContext, pPosition->sXMax, pPosition->sYMax,
                       pPosition->sXMax, lY);
            GrLineDraw(&sContext, pPosition->sXMax, lY, lBoxEnd, lY);
        }
    }
    else if(ulStyle & CONTAINER_OUTLINE)
    {
        GrContextForegroundSet(&sContext, pContainer->ulOutlineColor);
        GrRectDraw(&sContext, pPosition);
    }
}
