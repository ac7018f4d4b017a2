//*****************************************************************************
//
// checkbox.cpp - Painting and pointer handling of a check box.
//
//*****************************************************************************

#include "widgets/checkbox.h"

//*****************************************************************************
//
// Defines.
//
//*****************************************************************************

//
// The box's distance from the widget's left edge, and how far beyond the
// box's size the text or image starts from that edge.
//
static constexpr int32_t CHECKBOX_BOX_INSET = 2;
static constexpr int32_t CHECKBOX_LABEL_GAP = 4;

//*****************************************************************************
//
// Static functions.
//
//*****************************************************************************

//
// The text and image right of the box, each centred vertically in what is
// left of the clip, or at its top when they do not fit.
//
static void
CheckBoxLabelPaint(const tCheckBoxWidget *pCheck, tContext *pContext)
{
    // This edits the clip inside the caller's context and does not put it back, so anything drawn
    // through the same context afterwards stays confined to the label area. That is why the label
    // is the last step of a paint.
    tRectangle *pClip = &pContext->sClipRegion;
    int32_t lHeight, lItem;

    pClip->sXMin = (int16_t)(pClip->sXMin + pCheck->usBoxSize +
                             CHECKBOX_LABEL_GAP);
    if(pCheck->usStyle & CHECKBOX_OUTLINE)
    {
        // Takes the one-pixel outline out of the clip so that an image or opaque text cannot
        // overwrite it. The left edge needs no such step, as it has already moved past the box.
        pClip->sYMin = (int16_t)(pClip->sYMin + 1);
        pClip->sXMax = (int16_t)(pClip->sXMax - 1);
        pClip->sYMax = (int16_t)(pClip->sYMax - 1);
    }
    // One less than the number of rows, since both edges are inclusive; the + 1 in the centring
    // below makes up for it. Rows 31 to 78 give 47, and an item 16 high is offset by (47 - 16 + 1)
    // / 2 = 16, leaving 16 rows free above and below.
    lHeight = pClip->sYMax - pClip->sYMin;

    if(pCheck->usStyle & CHECKBOX_IMAGE)
    {
        GrContextForegroundSet(pContext, pCheck->ulTextColor);
        GrContextBackgroundSet(pContext, pCheck->ulFillColor);
        lItem = GrImageHeightGet(pCheck->pucImage);
        GrImageDraw(pContext, pCheck->pucImage, pClip->sXMin,
                    pClip->sYMin +
                        ((lHeight >= lItem) ? (lHeight - lItem + 1) / 2 : 0));
    }

    if(pCheck->usStyle & CHECKBOX_TEXT)
    {
        GrContextFontSet(pContext, pCheck->pFont);
        GrContextForegroundSet(pContext, pCheck->ulTextColor);
        GrContextBackgroundSet(pContext, pCheck->ulFillColor);
        lItem = GrFontHeightGet(pCheck->pFont);
        GrStringDraw(pContext, pCheck->pcText, -1, pClip->sXMin,
                     pClip->sYMin +
                         ((lHeight >= lItem) ? (lHeight - lItem + 1) / 2 : 0),
                     (pCheck->usStyle & CHECKBOX_TEXT_OPAQUE) ? 1 : 0);
    }
}

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
int32_t
CheckBoxMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
                uint32_t ulParam2)
{
    switch(ulMsg)
    {
        case WMSG_PAINT:
            CheckBoxPaint(pWidget, 0);
            return 1;

        case WMSG_POINTER_DOWN:
        case WMSG_POINTER_MOVE:
        case WMSG_POINTER_UP:
            // The casts back to signed matter: a negative coordinate must compare as less than the
            // left or top edge, not as a huge positive number.
            return CheckBoxClick(pWidget, ulMsg, (int32_t)ulParam1,
                                 (int32_t)ulParam2);

        default:
            return WidgetDefaultMsgProc(pWidget, ulMsg, ulParam1, ulParam2);
    }
}

// Paints from the back forwards: fill, outline, box, cross, label. The state is read from usStyle,
// so a caller that changes the selected bit must do so before calling.
void
CheckBoxPaint(tWidget *pWidget, uint32_t bClick)
{
    tCheckBoxWidget *pCheck = (tCheckBoxWidget *)pWidget;
    const tRectangle *pPosition = &pWidget->sPosition;
    uint16_t usStyle = pCheck->usStyle;
    tContext sContext;
    tRectangle sBox;

    GrContextInit(&sContext, pWidget->pDisplay);
    GrContextClipRegionSet(&sContext, pPosition);

    if((usStyle & CHECKBOX_FILL) && !bClick)
    {
        GrContextForegroundSet(&sContext, pCheck->ulFillColor);
        GrRectFill(&sContext, pPosition);
    }

    if((usStyle & CHECKBOX_OUTLINE) && !bClick)
    {
        GrContextForegroundSet(&sContext, pCheck->ulOutlineColor);
        GrRectDraw(&sContext, pPosition);
    }

    sBox.sXMin = (int16_t)(pPosition->sXMin + CHECKBOX_BOX_INSET);
    // For a widget with rows 30 to 79 and a box of 16, the offset is (49 - 16 + 1) / 2 = 17, so
    // the box takes rows 47 to 62 with 17 rows on either side.
    sBox.sYMin = (int16_t)(pPosition->sYMin +
                           ((pPosition->sYMax - pPosition->sYMin) -
                            pCheck->usBoxSize + 1) / 2);
    sBox.sXMax = (int16_t)(sBox.sXMin + pCheck->usBoxSize - 1);
    sBox.sYMax = (int16_t)(sBox.sYMin + pCheck->usBoxSize - 1);

    if(!bClick)
    {
        GrContextForegroundSet(&sContext, pCheck->ulOutlineColor);
        GrRectDraw(&sContext, &sBox);
    }

    //
    // The cross in the fill colour paints a previous cross away.
    //
    GrContextForegroundSet(&sContext, (usStyle & CHECKBOX_SELECTED)
                                          ? pCheck->ulOutlineColor
                                          : pCheck->ulFillColor);
    // Both diagonals stay one pixel inside the box, so redrawing them in either colour leaves its
    // border intact; the click redraw relies on this, as it does not draw the border again. The
    // fill colour is used for an unselected cross even when CHECKBOX_FILL is not set.
    GrLineDraw(&sContext, sBox.sXMin + 1, sBox.sYMin + 1, sBox.sXMax - 1,
               sBox.sYMax - 1);
    GrLineDraw(&sContext, sBox.sXMin + 1, sBox.sYMax - 1, sBox.sXMax - 1,
               sBox.sYMin + 1);

    if((usStyle & (CHECKBOX_TEXT | CHECKBOX_IMAGE)) && !bClick)
    {
        CheckBoxLabelPaint(pCheck, &sContext);
    }
}

int32_t
CheckBoxClick(tWidget *pWidget, uint32_t ulMsg, int32_t lX, int32_t lY)
{
    tCheckBoxWidget *pCheck = (tCheckBoxWidget *)pWidget;
    const tRectangle *pPosition = &pWidget->sPosition;

    //
    // An up outside, after a drag off the box, changes nothing: the capture
    // brings it here but it fails this test.
    //
    if((lX < pPosition->sXMin) || (lX > pPosition->sXMax) ||
       (lY < pPosition->sYMin) || (lY > pPosition->sYMax))
    {
        return 0;
    }

    // Only the release acts. A press or move inside just reports 1, so the state stays as it was
    // until the pointer comes up.
    if(ulMsg == WMSG_POINTER_UP)
    {
        pCheck->usStyle ^= CHECKBOX_SELECTED;
        // The bit is flipped first, because the paint picks the cross colour from it, and the
        // callback comes last, so it finds both the record and the drawing up to date.
        CheckBoxPaint(pWidget, 1);
        if(pCheck->pfnOnChange)
        {
            pCheck->pfnOnChange(pWidget, pCheck->usStyle & CHECKBOX_SELECTED);
        }
    }

    return 1;
}
