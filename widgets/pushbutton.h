//*****************************************************************************
//
// pushbutton.h - Push buttons: rectangular and circular.
//
// A push button shows a pressed look while it is held and calls its click
// callback on press (or on a release inside it, with PUSHBTN_RELEASE_NOTIFY)
// and, with PUSHBTN_AUTO_REPEAT, repeatedly while held. Both shapes share one
// record and one set of style bits; they differ in how they paint and in
// their hit test. The circle is inscribed in the top-left square of the
// rectangle: radius (width / 2), centre (sXMin + radius, sYMin + radius).
//
// Rectangular buttons are set up either as static records or with
// RectangularButtonInit and then field by field; circular buttons exist only
// as static records:
//
//     tPushButtonWidget g_sOk = {
//         .sBase = {.lSize = sizeof(tPushButtonWidget),
//                   .pDisplay = &g_sFormike240x320x16_ILI9320,
//                   .sPosition = {10, 10, 59, 59},
//                   .pfnMsgProc = CircularButtonMsgProc},
//         .ulStyle = PUSHBTN_FILL | PUSHBTN_TEXT,
//         ...
//         .pfnOnClick = OnOk,
//     };
//
//*****************************************************************************

#ifndef KEYVANE_WIDGETS_PUSHBUTTON_H
#define KEYVANE_WIDGETS_PUSHBUTTON_H

#include <stdint.h>

#include "graphics/grlib.h"
#include "widgets/widget.h"

//*****************************************************************************
//
// Style bits. PUSHBTN_PRESSED is state, set and cleared by the button.
//
//*****************************************************************************
#define PUSHBTN_OUTLINE         0x00000001  // outline; text, image clipped inside
#define PUSHBTN_FILL            0x00000002  // fill, or press fill while pressed
#define PUSHBTN_TEXT            0x00000004  // centred
#define PUSHBTN_IMAGE           0x00000008  // centred
#define PUSHBTN_TEXT_OPAQUE     0x00000010  // text cells in the current fill
#define PUSHBTN_AUTO_REPEAT     0x00000020
#define PUSHBTN_PRESSED         0x00000040
#define PUSHBTN_RELEASE_NOTIFY  0x00000080  // click on a release inside

typedef struct
{
    tWidget sBase;
    uint32_t ulStyle;

    //
    // 24-bit 0x00RRGGBB colours. The text colour is also the foreground of
    // one-bit images, whose background is the current fill colour.
    //
    uint32_t ulFillColor;
    uint32_t ulPressFillColor;
    uint32_t ulOutlineColor;
    uint32_t ulTextColor;

    const tFont *pFont;
    const char *pcText;

    //
    // Shown released, and pressed when pucPressImage is null.
    //
    const unsigned char *pucImage;
    const unsigned char *pucPressImage;

    //
    // Auto-repeat counts the pointer-moves that reach the button while the
    // touch is on it: the first repeat on the move that makes the count
    // equal to the delay, then one every rate moves. A rate of 0 gives the
    // one repeat at the delay and no more.
    //
    uint16_t usAutoRepeatDelay;
    uint16_t usAutoRepeatRate;
    uint32_t ulAutoRepeatCount;

    void (*pfnOnClick)(tWidget *pWidget);
} tPushButtonWidget;

static_assert(offsetof(tPushButtonWidget, sBase) == 0,
              "a push button record must begin with its widget head");

//*****************************************************************************
//
// Message procedures: WMSG_PAINT paints and returns 1; the pointer messages
// go to the click handler, which returns 1 when the point is on the button
// (a pointer-down on it captures the pointer); anything else returns 0.
//
//*****************************************************************************
int32_t RectangularButtonMsgProc(tWidget *pWidget, uint32_t ulMsg,
                                 uint32_t ulParam1, uint32_t ulParam2);
int32_t CircularButtonMsgProc(tWidget *pWidget, uint32_t ulMsg,
                              uint32_t ulParam1, uint32_t ulParam2);

void RectangularButtonPaint(tWidget *pWidget);
void CircularButtonPaint(tWidget *pWidget);

int32_t RectangularButtonClick(tWidget *pWidget, uint32_t ulMsg, int32_t lX,
                               int32_t lY);
int32_t CircularButtonClick(tWidget *pWidget, uint32_t ulMsg, int32_t lX,
                            int32_t lY);

//
// Sets up a rectangular button lWidth x lHeight with its top-left corner at
// (lX, lY): everything else zero, so it draws nothing and calls nothing
// until the caller sets the fields it wants.
//
void RectangularButtonInit(tPushButtonWidget *pWidget,
                           const tDisplay *pDisplay, int32_t lX, int32_t lY,
                           int32_t lWidth, int32_t lHeight);

#endif // KEYVANE_WIDGETS_PUSHBUTTON_H
