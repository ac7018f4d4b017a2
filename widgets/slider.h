//*****************************************************************************
//
// slider.h - The slider: a value between a minimum and a maximum shown as a
// bar split at a position proportional to the value.
//
// The part from the low end up to the split is the value part, the rest the
// empty part; each has its own fill, text colour and image, and the one
// text, centred on the whole widget, is clipped by each part, so it changes
// colour where the bar ends. A horizontal slider grows to the right, a
// vertical one upward. Dragging changes the value, reports it, and repaints
// only the strip between the old and the new split.
//
// The owner changes the value from code by writing lValue and queuing a
// paint request; the callback fires only for changes made by the pointer.
//
//*****************************************************************************

#ifndef KEYVANE_WIDGETS_SLIDER_H
#define KEYVANE_WIDGETS_SLIDER_H

#include <stdint.h>

#include "graphics/grlib.h"
#include "widgets/widget.h"

//*****************************************************************************
//
// Style bits.
//
//*****************************************************************************
#define SLIDER_OUTLINE                  0x00000001  // the bar lies inside it
#define SLIDER_FILL                     0x00000002  // value part
#define SLIDER_BACKGROUND_FILL          0x00000004  // empty part
#define SLIDER_TEXT                     0x00000008
#define SLIDER_BACKGROUND_TEXT          0x00000010
#define SLIDER_IMAGE                    0x00000020
#define SLIDER_BACKGROUND_IMAGE         0x00000040
#define SLIDER_TEXT_OPAQUE              0x00000080
#define SLIDER_BACKGROUND_TEXT_OPAQUE   0x00000100
#define SLIDER_VERTICAL                 0x00000200  // low end at the bottom
#define SLIDER_LOCKED                   0x00000400  // ignores the pointer

typedef struct
{
    tWidget sBase;
    uint32_t ulStyle;

    //
    // 24-bit 0x00RRGGBB colours, one set for each part. A part's fill is the
    // background of its text and one-bit image, its text colour their
    // foreground.
    //
    uint32_t ulFillColor;
    uint32_t ulBackgroundFillColor;
    uint32_t ulOutlineColor;
    uint32_t ulTextColor;
    uint32_t ulBackgroundTextColor;

    const tFont *pFont;
    const char *pcText;
    const unsigned char *pucImage;
    const unsigned char *pucBackgroundImage;

    //
    // Called with the new value before the record takes it, so lValue and
    // sPos still hold the old state during the call.
    //
    void (*pfnOnChange)(tWidget *pWidget, int32_t lValue);

    //
    // lMin < lMax is the filler's duty; with any other range a value at or
    // above lMax shows a full bar and anything smaller an empty one.
    //
    int32_t lMin;
    int32_t lMax;
    int32_t lValue;

    //
    // Screen coordinate of the split (x, or y when vertical), as last
    // computed from lValue.
    //
    int16_t sPos;
} tSliderWidget;

static_assert(offsetof(tSliderWidget, sBase) == 0,
              "a slider record must begin with its widget head");

int32_t SliderMsgProc(tWidget *pWidget, uint32_t ulMsg, uint32_t ulParam1,
                      uint32_t ulParam2);

//
// Paints the part of the slider that lies in pDirty; a dirty area or a
// slider only one pixel wide or high paints nothing.
//
void SliderPaint(tWidget *pWidget, const tRectangle *pDirty);

int32_t SliderClick(tWidget *pWidget, uint32_t ulMsg, int32_t lX, int32_t lY);

//
// The split for a value: the last pixel of the value part. The maximum (and
// above) gives one step beyond the usable span at the high end, the minimum
// (and below) one step beyond it at the low end.
//
int16_t SliderValueToPosition(const tSliderWidget *pSlider, int32_t lValue);

//
// The value for a pointer coordinate along the slider's axis, pinned at the
// ends; a usable span of one pixel or less gives lMin.
//
int32_t SliderPositionToValue(const tSliderWidget *pSlider, int16_t sPos);

#endif // KEYVANE_WIDGETS_SLIDER_H
