//*****************************************************************************
//
// container.h - The container: a rectangle that groups child widgets, like a
// group box, optionally filled and outlined, with a title set into the top
// edge of its outline.
//
// A container paints only itself; the pre-order paint reaches its children
// after it. Pointer messages return 0, so it never takes the pointer.
//
//*****************************************************************************

#ifndef KEYVANE_WIDGETS_CONTAINER_H
#define KEYVANE_WIDGETS_CONTAINER_H

#include <stdint.h>

#include "graphics/grlib.h"
#include "widgets/widget.h"

//*****************************************************************************
//
// Style bits.
//
//*****************************************************************************
#define CONTAINER_OUTLINE       0x00000001  // with a gap for the title
#define CONTAINER_FILL          0x00000002
#define CONTAINER_TEXT          0x00000004  // title at the top
#define CONTAINER_TEXT_OPAQUE   0x00000008  // title cells in ulFillColor
#define CONTAINER_TEXT_CENTER   0x00000010  // else 4 pixels from the left

typedef struct
{
    tWidget sBase;
    uint32_t ulStyle;

    //
    // 24-bit 0x00RRGGBB colours; the fill colour is also the background of
    // an opaque title.
    //
    uint32_t ulFillColor;
    uint32_t ulOutlineColor;
    uint32_t ulTextColor;

    const tFont *pFont;
    const char *pcText;
} tContainerWidget;

static_assert(offsetof(tContainerWidget, sBase) == 0,
              "a container record must begin with its widget head");

int32_t ContainerMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
                         uint32_t ulParam2);
void ContainerPaint(tWidget *pWidget);

#endif // KEYVANE_WIDGETS_CONTAINER_H
