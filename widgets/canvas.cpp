//*****************************************************************************
//
// canvas.cpp - Painting a canvas widget.
//
//*****************************************************************************

#include "widgets/canvas.h"

//*****************************************************************************
//
// Static functions.
//
//*****************************************************************************

//
// The clip for text and image inside an outline: the context's clip, which
// is already limited to the display, moved one pixel inward on every side.
// A canvas that reaches off the screen thus keeps its outline's inset on
// the screen's edge too.
//
static void
CanvasClipInset(tContext *pContext)
{
    // The limits are inclusive, so 0 to 239 becomes 1 to 238. Only this paint's context changes,
    // not the widget's position.
    pContext->sClipRegion.sXMin++;
    pContext->sClipRegion.sYMin++;
    pContext->sClipRegion.sXMax--;
    pContext->sClipRegion.sYMax--;
}

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
int32_t
CanvasMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
              uint32_t ulParam2)
{
    if(ulMsg == WMSG_PAINT)
    {
        CanvasPaint(pWidget);
        return 1;
    }
    return WidgetDefaultMsgProc(pWidget, ulMsg, ulParam1, ulParam2);
}

void
CanvasPaint(tWidget *pWidget)
{
    // The cast holds because the widget head is the record's first member, which canvas.h asserts.
    tCanvasWidget *pCanvas = (tCanvasWidget *)pWidget;
    const tRectangle *pPosition = &pWidget->sPosition;
    uint32_t ulStyle = pCanvas->ulStyle;
    tContext sContext;
    int32_t lX, lY, lWidth, lHeight;

    GrContextInit(&sContext, pWidget->pDisplay);
    // Everything below, the callback's drawing included, starts from this clip and so stays within
    // the widget unless the callback changes it.
    GrContextClipRegionSet(&sContext, pPosition);

    if(ulStyle & CANVAS_FILL)
    {
        GrContextForegroundSet(&sContext, pCanvas->ulFillColor);
        GrRectFill(&sContext, pPosition);
    }

    // The outline follows the fill because the fill covers the border pixels as well.
    if(ulStyle & CANVAS_OUTLINE)
    {
        GrContextForegroundSet(&sContext, pCanvas->ulOutlineColor);
        GrRectDraw(&sContext, pPosition);
    }

    if(ulStyle & (CANVAS_TEXT | CANVAS_IMAGE))
    {
        // The centre comes from the full position, not the clip, so a canvas partly off the screen
        // keeps its content in place. The + 1 counts the inclusive limit: 0 to 239 gives 120, and
        // a single row at 20 gives 20.
        lX = pPosition->sXMin + (pPosition->sXMax - pPosition->sXMin + 1) / 2;
        lY = pPosition->sYMin + (pPosition->sYMax - pPosition->sYMin + 1) / 2;

        if(ulStyle & CANVAS_OUTLINE)
        {
            CanvasClipInset(&sContext);
        }

        //
        // The image goes first, so that a text lies over it.
        //
        if(ulStyle & CANVAS_IMAGE)
        {
            GrContextForegroundSet(&sContext, pCanvas->ulTextColor);
            GrContextBackgroundSet(&sContext, pCanvas->ulFillColor);
            // The image is placed by its top left corner: one 100 pixels wide, centred on 120,
            // starts at 70.
            GrImageDraw(&sContext, pCanvas->pucImage,
                        lX - (GrImageWidthGet(pCanvas->pucImage) >> 1),
                        lY - (GrImageHeightGet(pCanvas->pucImage) >> 1));
        }

        if(ulStyle & CANVAS_TEXT)
        {
            // The font has to be set before the width is measured, as GrStringWidthGet uses the
            // context's font. The length -1 means the whole string up to its terminating zero.
            GrContextFontSet(&sContext, pCanvas->pFont);
            GrContextForegroundSet(&sContext, pCanvas->ulTextColor);
            GrContextBackgroundSet(&sContext, pCanvas->ulFillColor);

            lWidth = GrStringWidthGet(&sContext, pCanvas->pcText, -1);
            lHeight = GrFontHeightGet(pCanvas->pFont);

            if(ulStyle & CANVAS_TEXT_LEFT)
            {
                // Aligned text goes by the clip, unlike centred text. It therefore starts inside
                // the outline, and at the visible edge when the canvas reaches off the screen.
                lX = sContext.sClipRegion.sXMin;
            }
            else if(ulStyle & CANVAS_TEXT_RIGHT)
            {
                lX = sContext.sClipRegion.sXMax - lWidth;
            }
            else
            {
                // Text wider than the canvas loses both ends to the clip: 300 pixels centred on
                // 120 start at -30.
                lX -= lWidth / 2;
            }

            if(ulStyle & CANVAS_TEXT_TOP)
            {
                lY = sContext.sClipRegion.sYMin;
            }
            else if(ulStyle & CANVAS_TEXT_BOTTOM)
            {
                lY = sContext.sClipRegion.sYMax - lHeight;
            }
            else
            {
                lY -= lHeight / 2;
            }

            GrStringDraw(&sContext, pCanvas->pcText, -1, lX, lY,
                         (ulStyle & CANVAS_TEXT_OPAQUE) ? 1 : 0);
        }
    }

    // The callback runs whatever else was drawn, and a null pointer just skips it. The context
    // lives on this function's stack, so the callback must not keep its address.
    if((ulStyle & CANVAS_APP_DRAWN) && pCanvas->pfnOnPaint)
    {
        pCanvas->pfnOnPaint(pWidget, &sContext);
    }
}
