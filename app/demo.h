//*****************************************************************************
//
// demo.h - The demonstration screens behind the keypad: eight panels that
// each show one feature of the graphics library or the widgets, stepped
// through with "-" and "+" at the bottom of the screen, left with "X".
//
// All widgets are static, fully initialised records; only a few fields
// change at run time (button texts, lamp images, read-out texts, the title,
// one slider's value). Everything runs in the main loop.
//
//*****************************************************************************

#ifndef KEYVANE_APP_DEMO_H
#define KEYVANE_APP_DEMO_H

#include <stdint.h>

#include "widgets/canvas.h"
#include "widgets/checkbox.h"
#include "widgets/container.h"
#include "widgets/pushbutton.h"
#include "widgets/radiobutton.h"
#include "widgets/slider.h"

#define NUM_PANELS 8

//
// Index of the panel shown, and the lamp states of panel 5's push buttons
// (bit i for button i).
//
extern uint32_t g_ulPanel;
extern uint32_t g_ulButtonState;
extern const char *const g_pcPanelNames[NUM_PANELS];

//
// The frame, present on every panel.
//
extern tCanvasWidget g_sDemoBackground;
extern tCanvasWidget g_sDemoBanner;
extern tCanvasWidget g_sTopLine;
extern tPushButtonWidget g_sPrevious;
extern tCanvasWidget g_sTitle;
extern tPushButtonWidget g_sNext;

//
// The panels and what they hold.
//
extern tCanvasWidget g_psPanels[NUM_PANELS];

extern tCanvasWidget g_sIntroduction;
extern tCanvasWidget g_sPrimitives;
extern tCanvasWidget g_sCanvas1;
extern tCanvasWidget g_sCanvas2;
extern tCanvasWidget g_sCanvas3;
extern tCheckBoxWidget g_psCheckBoxes[4];
extern tCanvasWidget g_psCheckBoxIndicators[4];
extern tContainerWidget g_sContainer1;
extern tContainerWidget g_sContainer2;
extern tContainerWidget g_sContainer3;
extern tPushButtonWidget g_psPushButtons[6];
extern tCanvasWidget g_psPushButtonIndicators[10];
extern tContainerWidget g_psRadioContainers[2];
extern tRadioButtonWidget g_psRadioButtons1[4];
extern tRadioButtonWidget g_psRadioButtons2[4];
extern tCanvasWidget g_psRadioButtonIndicators[8];
extern tSliderWidget g_psSliders[6];
extern tCanvasWidget g_sSliderValueCanvas;

//
// Opens the demonstration on panel 0 in place of the keypad screen, and
// hands the keypad screen back as it was left.
//
void GraphicsDemoShow(void);
void GraphicsDemoHide(void);

//
// The widgets' callbacks and the three panels drawn by the application.
//
void OnPrevious(tWidget *pWidget);
void OnNext(tWidget *pWidget);
void OnButtonPress(tWidget *pWidget);
void OnCheckChange(tWidget *pWidget, uint32_t bSelected);
void OnRadioChange(tWidget *pWidget, uint32_t bSelected);
void OnSliderChange(tWidget *pWidget, int32_t lValue);
void OnIntroPaint(tWidget *pWidget, tContext *pContext);
void OnPrimitivePaint(tWidget *pWidget, tContext *pContext);
void OnCanvasPaint(tWidget *pWidget, tContext *pContext);

#endif // KEYVANE_APP_DEMO_H
