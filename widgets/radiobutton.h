//*****************************************************************************
//
// radiobutton.h - The radio button: a circular indicator with a dot,
// followed by a text or an image. Selecting one deselects every other radio
// button under the same parent, so a parent (usually a container) forms a
// group.
//
// The circle's left edge sits 2 pixels in from the widget's; its centre is
// (sYMax - sYMin) / 2 below the top, one pixel higher than half the height
// for an even height. The text or image starts usCircleSize + 4 pixels in
// from the widget's left edge.
// A radio button is never deselected by tapping it again; nothing enforces
// that exactly one of a group starts selected, the static records decide.
//
//*****************************************************************************

#ifndef KEYVANE_WIDGETS_RADIOBUTTON_H
#define KEYVANE_WIDGETS_RADIOBUTTON_H

#include <stdint.h>

#include "graphics/grlib.h"
#include "widgets/widget.h"

//*****************************************************************************
//
// Style bits, the same values as the check box's. RADIO_SELECTED is state.
//
//*****************************************************************************
#define RADIO_OUTLINE           0x0001
#define RADIO_FILL              0x0002
#define RADIO_TEXT              0x0004
#define RADIO_IMAGE             0x0008
#define RADIO_TEXT_OPAQUE       0x0010
#define RADIO_SELECTED          0x0020

typedef struct
{
    tWidget sBase;
    uint16_t usStyle;

    //
    // Diameter of the circle in pixels; the dot's radius is two less than
    // the circle's.
    //
    uint16_t usCircleSize;

    //
    // As for the check box: the fill colour paints the dot away, the
    // outline colour draws outline, circle and the dot when selected.
    //
    uint32_t ulFillColor;
    uint32_t ulOutlineColor;
    uint32_t ulTextColor;

    const tFont *pFont;
    const char *pcText;
    const unsigned char *pucImage;

    //
    // Called with 1 when the button becomes selected and with 0 when a
    // sibling's selection takes it away.
    //
    void (*pfnOnChange)(tWidget *pWidget, uint32_t bSelected);
} tRadioButtonWidget;

static_assert(offsetof(tRadioButtonWidget, sBase) == 0,
              "a radio button record must begin with its widget head");

int32_t RadioButtonMsgProc(tWidget *pWidget, uint32_t ulMsg,
                           uint32_t ulParam1, uint32_t ulParam2);
void RadioButtonPaint(tWidget *pWidget, uint32_t bClick);
int32_t RadioButtonClick(tWidget *pWidget, uint32_t ulMsg, int32_t lX,
                         int32_t lY);

#endif // KEYVANE_WIDGETS_RADIOBUTTON_H
