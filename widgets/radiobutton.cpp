//*****************************************************************************
//
// radiobutton.cpp - Painting and pointer handling of a radio button, and the
// deselection of its group.
//
//*****************************************************************************

#include "widgets/radiobutton.h"

//*****************************************************************************
//
// Defines.
//
//*****************************************************************************
static constexpr int32_t RADIO_CIRCLE_INSET = 2;
static constexpr int32_t RADIO_LABEL_GAP = 4;
// Taken off the circle's radius to get the dot's, so a ring stays free between the two.
static constexpr int32_t RADIO_DOT_GAP = 2;

//*****************************************************************************
//
// Static functions.
//
//*****************************************************************************
static void
RadioButtonLabelPaint(const tRadioButtonWidget *pRadio, tContext *pContext)
{
    tRectangle *pClip = &pContext->sClipRegion;
    int32_t lHeight, lItem;

    // With a left edge of 0 and a size of 16, the circle spans columns 2 to 18 and the label
    // starts at 20. The clip is narrowed in the caller's context and not restored, so the label
    // has to be painted last.
    pClip->sXMin = (int16_t)(pClip->sXMin + pRadio->usCircleSize +
                             RADIO_LABEL_GAP);
    if(pRadio->usStyle & RADIO_OUTLINE)
    {
        pClip->sYMin = (int16_t)(pClip->sYMin + 1);
        pClip->sXMax = (int16_t)(pClip->sXMax - 1);
        pClip->sYMax = (int16_t)(pClip->sYMax - 1);
    }
    // The row count less one. An item exactly as high as the clip therefore fails the lHeight >=
    // lItem test below, but gets offset 0, which is the right place for it anyway; a taller one
    // also starts at the top and loses its lower rows to the clip.
    lHeight = pClip->sYMax - pClip->sYMin;

    if(pRadio->usStyle & RADIO_IMAGE)
    {
        GrContextForegroundSet(pContext, pRadio->ulTextColor);
        GrContextBackgroundSet(pContext, pRadio->ulFillColor);
        lItem = GrImageHeightGet(pRadio->pucImage);
        GrImageDraw(pContext, pRadio->pucImage, pClip->sXMin,
                    pClip->sYMin +
                        ((lHeight >= lItem) ? (lHeight - lItem + 1) / 2 : 0));
    }

    if(pRadio->usStyle & RADIO_TEXT)
    {
        GrContextFontSet(pContext, pRadio->pFont);
        GrContextForegroundSet(pContext, pRadio->ulTextColor);
        GrContextBackgroundSet(pContext, pRadio->ulFillColor);
        lItem = GrFontHeightGet(pRadio->pFont);
        GrStringDraw(pContext, pRadio->pcText, -1, pClip->sXMin,
                     pClip->sYMin +
                         ((lHeight >= lItem) ? (lHeight - lItem + 1) / 2 : 0),
                     (pRadio->usStyle & RADIO_TEXT_OPAQUE) ? 1 : 0);
    }
}

//
// Clears every selected radio button among pWidget's siblings, with the
// quick redraw and the callback for each. Other kinds of widget in the same
// parent (lamps, captions) are passed over.
//
static void
RadioButtonSiblingsClear(tWidget *pWidget)
{
    tRadioButtonWidget *pSibling;
    tWidget *pChild;

    //
    // A button that was never added has no group: it only selects itself.
    //
    if(!pWidget->pParent)
    {
        return;
    }

    // The walk does not stop at the first selected button, so a group whose records start with
    // several selected is brought down to one by the first click on an unselected member. pNext is
    // read after the callback has run, so a callback must leave this sibling's link intact.
    for(pChild = pWidget->pParent->pChild; pChild; pChild = pChild->pNext)
    {
        // The message procedure serves as the type tag: only a widget that uses this one is known
        // to have a radio button record, so the test must come before the cast below.
        if((pChild == pWidget) || (pChild->pfnMsgProc != RadioButtonMsgProc))
        {
            continue;
        }
        pSibling = (tRadioButtonWidget *)pChild;
        if(pSibling->usStyle & RADIO_SELECTED)
        {
            pSibling->usStyle &= (uint16_t)~RADIO_SELECTED;
            // The bit is already clear here, so the quick redraw paints the dot in the fill
            // colour. The clicked button's own bit is not yet set while these callbacks run.
            RadioButtonPaint(pChild, 1);
            if(pSibling->pfnOnChange)
            {
                pSibling->pfnOnChange(pChild, 0);
            }
        }
    }
}

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
int32_t
RadioButtonMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
                   uint32_t ulParam2)
{
    switch(ulMsg)
    {
        case WMSG_PAINT:
            RadioButtonPaint(pWidget, 0);
            return 1;

        case WMSG_POINTER_DOWN:
        case WMSG_POINTER_MOVE:
        case WMSG_POINTER_UP:
            return RadioButtonClick(pWidget, ulMsg, (int32_t)ulParam1,
                                    (int32_t)ulParam2);

        default:
            return WidgetDefaultMsgProc(pWidget, ulMsg, ulParam1, ulParam2);
    }
}

// With bClick non-zero only the dot is redrawn, in the colour of the current state, so callers
// change RADIO_SELECTED before calling.
void
RadioButtonPaint(tWidget *pWidget, uint32_t bClick)
{
    tRadioButtonWidget *pRadio = (tRadioButtonWidget *)pWidget;
    const tRectangle *pPosition = &pWidget->sPosition;
    uint16_t usStyle = pRadio->usStyle;
    int32_t lX, lY, lRadius;
    tContext sContext;

    GrContextInit(&sContext, pWidget->pDisplay);
    GrContextClipRegionSet(&sContext, pPosition);

    if((usStyle & RADIO_FILL) && !bClick)
    {
        GrContextForegroundSet(&sContext, pRadio->ulFillColor);
        GrRectFill(&sContext, pPosition);
    }

    if((usStyle & RADIO_OUTLINE) && !bClick)
    {
        GrContextForegroundSet(&sContext, pRadio->ulOutlineColor);
        GrRectDraw(&sContext, pPosition);
    }

    // An odd size loses its last pixel: 16 and 17 both give radius 8.
    lRadius = pRadio->usCircleSize >> 1;
    lX = pPosition->sXMin + lRadius + RADIO_CIRCLE_INSET;
    // With an even number of rows the centre is the upper of the two middle ones: rows 30 to 79
    // give 30 + 49 / 2 = 54.
    lY = pPosition->sYMin + (pPosition->sYMax - pPosition->sYMin) / 2;

    if(!bClick)
    {
        GrContextForegroundSet(&sContext, pRadio->ulOutlineColor);
        GrCircleDraw(&sContext, lX, lY, lRadius);
    }

    GrContextForegroundSet(&sContext, (usStyle & RADIO_SELECTED)
                                          ? pRadio->ulOutlineColor
                                          : pRadio->ulFillColor);
    // A size of 16 gives a dot of radius 6 inside the circle of radius 8, so repainting it never
    // touches the circle. The same disc in the fill colour wipes out an earlier dot. The size must
    // be at least 4 to keep this radius from going negative.
    GrCircleFill(&sContext, lX, lY, lRadius - RADIO_DOT_GAP);

    if((usStyle & (RADIO_TEXT | RADIO_IMAGE)) && !bClick)
    {
        RadioButtonLabelPaint(pRadio, &sContext);
    }
}

// Unlike a check box, a release on a button that is already selected changes nothing and calls
// nothing; it loses its selection only when another button in the group is clicked. The return
// value is still 1 for any point inside.
int32_t
RadioButtonClick(tWidget *pWidget, uint32_t ulMsg, int32_t lX, int32_t lY)
{
    tRadioButtonWidget *pRadio = (tRadioButtonWidget *)pWidget;
    const tRectangle *pPosition = &pWidget->sPosition;

    if((lX < pPosition->sXMin) || (lX > pPosition->sXMax) ||
       (lY < pPosition->sYMin) || (lY > pPosition->sYMax))
    {
        return 0;
    }

    //
    // The others go first, so that their callbacks (off) come before this
    // button's (on).
    //
    if((ulMsg == WMSG_POINTER_UP) && !(pRadio->usStyle & RADIO_SELECTED))
    {
        RadioButtonSiblingsClear(pWidget);
        pRadio->usStyle |= RADIO_SELECTED;
        RadioButtonPaint(pWidget, 1);
        if(pRadio->pfnOnChange)
        {
            // The argument is a plain 1, matching the 0 sent to deselected siblings, not the value
            // of the style bit as a check box passes.
            pRadio->pfnOnChange(pWidget, 1);
        }
    }

    return 1;
}
