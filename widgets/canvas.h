//*****************************************************************************
//
// canvas.h - The canvas: a passive rectangle that may be filled, outlined,
// and show a text, an image or drawing done by an application callback.
//
// A canvas takes no part in pointer handling: pointer messages return 0, so
// a touch on it goes on to the next widget of the post-order walk. Its owner
// changes it by writing its fields and queuing a paint request.
//
// Records are static, initialised data, for example:
//
//     tCanvasWidget g_sLine = {
//         .sBase = {.lSize = sizeof(tCanvasWidget),
//                   .pDisplay = &g_sFormike240x320x16_ILI9320,
//                   .sPosition = {0, 20, 239, 20},
//                   .pfnMsgProc = CanvasMsgProc},
//         .ulStyle = CANVAS_FILL,
//         .ulFillColor = 0x00C0C0C0,
//     };
//
//*****************************************************************************

#ifndef KEYVANE_WIDGETS_CANVAS_H
#define KEYVANE_WIDGETS_CANVAS_H

#include <stdint.h>

#include "graphics/grlib.h"
#include "widgets/widget.h"

//*****************************************************************************
//
// Style bits. Without a horizontal (vertical) alignment bit the text is
// centred in that direction; LEFT wins over RIGHT and TOP over BOTTOM.
//
//*****************************************************************************
#define CANVAS_OUTLINE          0x00000001  // outline; text, image clipped inside
#define CANVAS_FILL             0x00000002
#define CANVAS_TEXT             0x00000004
#define CANVAS_IMAGE            0x00000008  // centred
#define CANVAS_APP_DRAWN        0x00000010  // pfnOnPaint, last
#define CANVAS_TEXT_OPAQUE      0x00000020  // text cells in ulFillColor
#define CANVAS_TEXT_LEFT        0x00000040
#define CANVAS_TEXT_RIGHT       0x00000080
#define CANVAS_TEXT_TOP         0x00000100
#define CANVAS_TEXT_BOTTOM      0x00000200

typedef struct
{
    tWidget sBase;
    uint32_t ulStyle;

    //
    // Colours are 24-bit 0x00RRGGBB. The fill colour is also the background
    // of opaque text and of one-bit images, the text colour their
    // foreground.
    //
    uint32_t ulFillColor;
    uint32_t ulOutlineColor;
    uint32_t ulTextColor;

    const tFont *pFont;
    const char *pcText;
    const unsigned char *pucImage;

    //
    // Called last with the paint's context as the earlier steps left it
    // (clip inset by one pixel only if an outlined text or image was drawn).
    //
    void (*pfnOnPaint)(tWidget *pWidget, tContext *pContext);
} tCanvasWidget;

static_assert(offsetof(tCanvasWidget, sBase) == 0,
              "a canvas record must begin with its widget head");

int32_t CanvasMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
                      uint32_t ulParam2);
void CanvasPaint(tWidget *pWidget);

#endif // KEYVANE_WIDGETS_CANVAS_H
