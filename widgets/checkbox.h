//*****************************************************************************
//
// checkbox.h - The check box: a square indicator with a cross, followed by a
// text or an image, that toggles between selected and not selected on every
// release inside it.
//
// The box sits 2 pixels in from the left edge, centred vertically; the text
// or image starts usBoxSize + 4 pixels in from the left edge, which leaves
// two blank columns after the box. The selected state is the
// CHECKBOX_SELECTED bit of usStyle: the owner sets it in the static record
// to start selected, the widget toggles it on each pointer-up inside its
// rectangle. After a click only the cross is redrawn.
//
//     tCheckBoxWidget g_sOption = {
//         .sBase = {.lSize = sizeof(tCheckBoxWidget),
//                   .pDisplay = &g_sFormike240x320x16_ILI9320,
//                   .sPosition = {0, 30, 184, 79},
//                   .pfnMsgProc = CheckBoxMsgProc},
//         .usStyle = CHECKBOX_OUTLINE | CHECKBOX_TEXT,
//         .usBoxSize = 16,
//         ...
//         .pfnOnChange = OnOptionChange,
//     };
//
//*****************************************************************************

#ifndef KEYVANE_WIDGETS_CHECKBOX_H
#define KEYVANE_WIDGETS_CHECKBOX_H

#include <stdint.h>

#include "graphics/grlib.h"
#include "widgets/widget.h"

//*****************************************************************************
//
// Style bits. CHECKBOX_SELECTED is state.
//
//*****************************************************************************
#define CHECKBOX_OUTLINE        0x0001
#define CHECKBOX_FILL           0x0002
#define CHECKBOX_TEXT           0x0004  // right of the box
#define CHECKBOX_IMAGE          0x0008  // right of the box, under any text
#define CHECKBOX_TEXT_OPAQUE    0x0010
#define CHECKBOX_SELECTED       0x0020

typedef struct
{
    tWidget sBase;
    uint16_t usStyle;

    //
    // Side of the square box in pixels.
    //
    uint16_t usBoxSize;

    //
    // 24-bit 0x00RRGGBB colours. The fill colour also paints the cross away
    // when not selected and is the background of the text and of one-bit
    // images; the outline colour draws the widget's outline, the box and
    // the cross when selected.
    //
    uint32_t ulFillColor;
    uint32_t ulOutlineColor;
    uint32_t ulTextColor;

    const tFont *pFont;
    const char *pcText;
    const unsigned char *pucImage;

    //
    // Called after each toggle with the selected bit's value: 0x20 when
    // now selected, 0 when not.
    //
    void (*pfnOnChange)(tWidget *pWidget, uint32_t bSelected);
} tCheckBoxWidget;

static_assert(offsetof(tCheckBoxWidget, sBase) == 0,
              "a check box record must begin with its widget head");

int32_t CheckBoxMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
                        uint32_t ulParam2);

//
// bClick 0 paints the whole widget; non-zero only the cross, in the colour
// of the current state (the quick redraw after a pointer event).
//
void CheckBoxPaint(tWidget *pWidget, uint32_t bClick);

//
// 1 if (lX, lY) lies in the widget's rectangle, else 0.
//
int32_t CheckBoxClick(tWidget *pWidget, uint32_t ulMsg, int32_t lX,
                      int32_t lY);

#endif // KEYVANE_WIDGETS_CHECKBOX_H
