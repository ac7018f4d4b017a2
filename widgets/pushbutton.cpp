//*****************************************************************************
//
// pushbutton.cpp - Painting and pointer handling of rectangular and circular
// push buttons.
//
//*****************************************************************************

#include "widgets/pushbutton.h"

//*****************************************************************************
//
// Types.
//
//*****************************************************************************
typedef enum
{
    PUSHBTN_SHAPE_RECTANGLE,
    PUSHBTN_SHAPE_CIRCLE,
} tPushButtonShape;

//*****************************************************************************
//
// Static functions.
//
//*****************************************************************************

//
// The circle's radius and centre: inscribed in the top-left square of the
// rectangle, whose height plays no part.
//
static int32_t
CircleRadius(const tRectangle *pPosition)
{
    return (pPosition->sXMax - pPosition->sXMin + 1) / 2;
}

static int32_t
PushButtonContains(const tWidget *pWidget, tPushButtonShape eShape,
                   int32_t lX, int32_t lY)
{
    const tRectangle *pPosition = &pWidget->sPosition;
    int64_t llDX, llDY, llRadius;

    if(eShape == PUSHBTN_SHAPE_RECTANGLE)
    {
        return (lX >= pPosition->sXMin) && (lX <= pPosition->sXMax) &&
               (lY >= pPosition->sYMin) && (lY <= pPosition->sYMax);
    }

    //
    // The touch driver does not clamp, so the squares are taken wide.
    //
    llRadius = CircleRadius(pPosition);
    llDX = (int64_t)lX - (pPosition->sXMin + llRadius);
    llDY = (int64_t)lY - (pPosition->sYMin + llRadius);
    return (llDX * llDX + llDY * llDY) <= (llRadius * llRadius);
}

//
// The pressed state changes the look only through the fill colour or a
// pressed image; other buttons are not redrawn on press and release.
//
static tBoolean
PushButtonLookChanges(const tPushButtonWidget *pButton)
{
    return (pButton->ulStyle & PUSHBTN_FILL) ||
           ((pButton->ulStyle & PUSHBTN_IMAGE) && pButton->pucPressImage);
}

static void
PushButtonPaint(tWidget *pWidget, tPushButtonShape eShape)
{
    tPushButtonWidget *pButton = (tPushButtonWidget *)pWidget;
    const tRectangle *pPosition = &pWidget->sPosition;
    uint32_t ulStyle = pButton->ulStyle;
    const unsigned char *pucImage;
    tContext sContext;
    uint32_t ulFill;
    int32_t lX, lY, lRadius = 0;

    GrContextInit(&sContext, pWidget->pDisplay);
    GrContextClipRegionSet(&sContext, pPosition);

    ulFill = (ulStyle & PUSHBTN_PRESSED) ? pButton->ulPressFillColor
                                         : pButton->ulFillColor;

    if(eShape == PUSHBTN_SHAPE_CIRCLE)
    {
        lRadius = CircleRadius(pPosition);
        lX = pPosition->sXMin + lRadius;
        lY = pPosition->sYMin + lRadius;
    }
    else
    {
        lX = pPosition->sXMin + (pPosition->sXMax - pPosition->sXMin + 1) / 2;
        lY = pPosition->sYMin + (pPosition->sYMax - pPosition->sYMin + 1) / 2;
    }

    if(ulStyle & PUSHBTN_FILL)
    {
        GrContextForegroundSet(&sContext, ulFill);
        if(eShape == PUSHBTN_SHAPE_CIRCLE)
        {
            GrCircleFill(&sContext, lX, lY, lRadius);
        }
        else
        {
            GrRectFill(&sContext, pPosition);
        }
    }

    if(ulStyle & PUSHBTN_OUTLINE)
    {
        GrContextForegroundSet(&sContext, pButton->ulOutlineColor);
        if(eShape == PUSHBTN_SHAPE_CIRCLE)
        {
            GrCircleDraw(&sContext, lX, lY, lRadius);
        }
        else
        {
            GrRectDraw(&sContext, pPosition);
        }
    }

    if(!(ulStyle & (PUSHBTN_TEXT | PUSHBTN_IMAGE)))
    {
        return;
    }

    //
    // The clip, already limited to the display, moves one pixel inward, as
    // a canvas's does; the circular button insets its rectangular clip too.
    //
    if(ulStyle & PUSHBTN_OUTLINE)
    {
        sContext.sClipRegion.sXMin++;
        sContext.sClipRegion.sYMin++;
        sContext.sClipRegion.sXMax--;
        sContext.sClipRegion.sYMax--;
    }

    if(ulStyle & PUSHBTN_IMAGE)
    {
        pucImage = ((ulStyle & PUSHBTN_PRESSED) && pButton->pucPressImage)
                       ? pButton->pucPressImage
                       : pButton->pucImage;
        GrContextForegroundSet(&sContext, pButton->ulTextColor);
        GrContextBackgroundSet(&sContext, ulFill);
        GrImageDraw(&sContext, pucImage, lX - (GrImageWidthGet(pucImage) >> 1),
                    lY - (GrImageHeightGet(pucImage) >> 1));
    }

    //
    // After the image, so that a label lies over it. A button centres on
    // half the baseline, not on half the cell height as a canvas does.
    //
    if(ulStyle & PUSHBTN_TEXT)
    {
        GrContextFontSet(&sContext, pButton->pFont);
        GrContextForegroundSet(&sContext, pButton->ulTextColor);
        GrContextBackgroundSet(&sContext, ulFill);
        GrStringDraw(&sContext, pButton->pcText, -1,
                     lX - GrStringWidthGet(&sContext, pButton->pcText, -1) / 2,
                     lY - GrFontBaselineGet(pButton->pFont) / 2,
                     (ulStyle & PUSHBTN_TEXT_OPAQUE) ? 1 : 0);
    }
}

static int32_t
PushButtonClick(tWidget *pWidget, tPushButtonShape eShape, uint32_t ulMsg,
                int32_t lX, int32_t lY)
{
    tPushButtonWidget *pButton = (tPushButtonWidget *)pWidget;
    int32_t bInside;
    uint32_t ulCount;

    bInside = PushButtonContains(pWidget, eShape, lX, lY);

    //
    // The up clears the pressed state wherever it happens: the capture
    // brings it here even when the touch was dragged off.
    //
    if(ulMsg == WMSG_POINTER_UP)
    {
        pButton->ulStyle &= ~PUSHBTN_PRESSED;
        if(PushButtonLookChanges(pButton))
        {
            PushButtonPaint(pWidget, eShape);
        }
        if(bInside && (pButton->ulStyle & PUSHBTN_RELEASE_NOTIFY) &&
           pButton->pfnOnClick)
        {
            pButton->pfnOnClick(pWidget);
        }
    }

    //
    // A pointer-down outside is not taken, so the walk goes on; a move
    // outside leaves the button pressed and does not count for repeats.
    //
    if(!bInside)
    {
        return 0;
    }

    if(ulMsg == WMSG_POINTER_DOWN)
    {
        pButton->ulStyle |= PUSHBTN_PRESSED;
        if(PushButtonLookChanges(pButton))
        {
            PushButtonPaint(pWidget, eShape);
        }
    }

    if(pButton->pfnOnClick)
    {
        if((ulMsg == WMSG_POINTER_DOWN) &&
           !(pButton->ulStyle & PUSHBTN_RELEASE_NOTIFY))
        {
            pButton->pfnOnClick(pWidget);
        }

        if(pButton->ulStyle & PUSHBTN_AUTO_REPEAT)
        {
            if(ulMsg == WMSG_POINTER_DOWN)
            {
                pButton->ulAutoRepeatCount = 0;
            }
            else if(ulMsg == WMSG_POINTER_MOVE)
            {
                //
                // A rate of 0 would divide by zero; it is taken as "no
                // repeats after the first".
                //
                ulCount = ++pButton->ulAutoRepeatCount;
                if((ulCount >= pButton->usAutoRepeatDelay) &&
                   (pButton->usAutoRepeatRate
                        ? (((ulCount - pButton->usAutoRepeatDelay) %
                            pButton->usAutoRepeatRate) == 0)
                        : (ulCount == pButton->usAutoRepeatDelay)))
                {
                    pButton->pfnOnClick(pWidget);
                }
            }
        }
    }

    return 1;
}

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
int32_t
RectangularButtonMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
                         uint32_t ulParam2)
{
    switch(ulMsg)
    {
        case WMSG_PAINT:
            RectangularButtonPaint(pWidget);
            return 1;

        case WMSG_POINTER_DOWN:
        case WMSG_POINTER_MOVE:
        case WMSG_POINTER_UP:
            return RectangularButtonClick(pWidget, ulMsg, (int32_t)ulParam1,
                                          (int32_t)ulParam2);

        default:
            return WidgetDefaultMsgProc(pWidget, ulMsg, ulParam1, ulParam2);
    }
}

int32_t
CircularButtonMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
                      uint32_t ulParam2)
{
    switch(ulMsg)
    {
        case WMSG_PAINT:
            CircularButtonPaint(pWidget);
            return 1;

        case WMSG_POINTER_DOWN:
        case WMSG_POINTER_MOVE:
        case WMSG_POINTER_UP:
            return CircularButtonClick(pWidget, ulMsg, (int32_t)ulParam1,
                                       (int32_t)ulParam2);

        default:
            return WidgetDefaultMsgProc(pWidget, ulMsg, ulParam1, ulParam2);
    }
}

void
RectangularButtonPaint(tWidget *pWidget)
{
    PushButtonPaint(pWidget, PUSHBTN_SHAPE_RECTANGLE);
}

void
CircularButtonPaint(tWidget *pWidget)
{
    PushButtonPaint(pWidget, PUSHBTN_SHAPE_CIRCLE);
}

int32_t
RectangularButtonClick(tWidget *pWidget, uint32_t ulMsg, int32_t lX,
                       int32_t lY)
{
    return PushButtonClick(pWidget, PUSHBTN_SHAPE_RECTANGLE, ulMsg, lX, lY);
}

int32_t
CircularButtonClick(tWidget *pWidget, uint32_t ulMsg, int32_t lX, int32_t lY)
{
    return PushButtonClick(pWidget, PUSHBTN_SHAPE_CIRCLE, ulMsg, lX, lY);
}

void
RectangularButtonInit(tPushButtonWidget *pWidget, const tDisplay *pDisplay,
                      int32_t lX, int32_t lY, int32_t lWidth, int32_t lHeight)
{
    //
    // Value-initialising the record zeroes every field, pointers included,
    // without calling on a runtime library.
    //
    *pWidget = tPushButtonWidget{};

    pWidget->sBase.lSize = sizeof(tPushButtonWidget);
    pWidget->sBase.pParent = nullptr;
    pWidget->sBase.pNext = nullptr;
    pWidget->sBase.pChild = nullptr;
    pWidget->sBase.pDisplay = pDisplay;
    pWidget->sBase.sPosition.sXMin = (int16_t)lX;
    pWidget->sBase.sPosition.sYMin = (int16_t)lY;
    pWidget->sBase.sPosition.sXMax = (int16_t)(lX + lWidth - 1);
    pWidget->sBase.sPosition.sYMax = (int16_t)(lY + lHeight - 1);
    pWidget->sBase.pfnMsgProc = RectangularButtonMsgProc;
}
