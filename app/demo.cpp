//*****************************************************************************
//
// demo.cpp - Opening and leaving the demonstration screens, stepping
// between the panels, what each control does, and the three panels drawn by
// the application.
//
// Everything here runs in the main loop: the callbacks are called by the
// widget framework while it drains the queue, GraphicsDemoShow by the
// keypad's click handler. The system tick sees MODE_DEMO and leaves the
// keypad's timekeeping alone until GraphicsDemoHide.
//
//*****************************************************************************

#include <stdint.h>

#include "app/access.h"
#include "app/demo.h"
#include "app/screen.h"
#include "drivers/sound.h"
#include "graphics/grlib.h"
#include "support/ustdlib.h"
#include "widgets/widget.h"

#define COLOR_SILVER 0xC0C0C0

uint32_t g_ulPanel;
uint32_t g_ulButtonState;

//*****************************************************************************
//
// Static functions.
//
//*****************************************************************************
static void
QueuePaint(tWidget *pWidget)
{
    WidgetMessageQueueAdd(pWidget, WMSG_PAINT, 0, 0, 0, 0);
}

static void
Click(void)
{
    SoundPlay(g_pusKeyClick, 4);
}

//
// A button whose own press takes it out of the tree never sees its release,
// so it would keep its pressed look until it is pressed again: the keypad's
// `*` after `*` `*`, and the demonstration's "X". The screen that comes
// back shows them released, as the user left them.
//
static void
ButtonReleasedShow(tPushButtonWidget *pButton)
{
    pButton->ulStyle &= ~PUSHBTN_PRESSED;
}

static void
LampSet(tCanvasWidget *pLamp, uint32_t bOn)
{
    pLamp->pucImage = bOn ? g_pucLightOn : g_pucLightOff;
    QueuePaint(&pLamp->sBase);
}

//
// Puts panel ulPanel in place of the one shown, with its title.
//
static void
PanelSwitch(uint32_t ulPanel)
{
    WidgetRemove(&g_psPanels[g_ulPanel].sBase);
    g_ulPanel = ulPanel;
    WidgetAdd(&g_sDemoBackground.sBase, &g_psPanels[g_ulPanel].sBase);
    QueuePaint(&g_psPanels[g_ulPanel].sBase);

    g_sTitle.pcText = g_pcPanelNames[g_ulPanel];
    QueuePaint(&g_sTitle.sBase);
}

static void
NextTextSet(void)
{
    g_sNext.pcText = (g_ulPanel == NUM_PANELS - 1) ? "X" : "+";
    QueuePaint(&g_sNext.sBase);
}

static void
PreviousTextSet(void)
{
    g_sPrevious.pcText = (g_ulPanel == 0) ? "X" : "-";
    QueuePaint(&g_sPrevious.sBase);
}

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
void
GraphicsDemoShow(void)
{
    //
    // The keypad's whole screen leaves the tree intact, keys and all.
    //
    WidgetRemove(&g_sBlackBackground.sBase);
    g_ulMode = MODE_DEMO;

    g_sNext.pcText = "+";
    g_sPrevious.pcText = "X";
    ButtonReleasedShow(&g_sNext);
    ButtonReleasedShow(&g_sPrevious);
    WidgetAdd(&g_sRoot, &g_sDemoBackground.sBase);

    g_ulPanel = 0;
    WidgetAdd(&g_sDemoBackground.sBase, &g_psPanels[0].sBase);
    g_sTitle.pcText = g_pcPanelNames[0];

    QueuePaint(&g_sRoot);
}

void
GraphicsDemoHide(void)
{
    WidgetRemove(&g_psPanels[g_ulPanel].sBase);
    WidgetRemove(&g_sDemoBackground.sBase);

    for(int32_t i = 0; i < NUM_KEYS; i++)
    {
        ButtonReleasedShow(&g_pPB[i]);
    }
    WidgetAdd(&g_sRoot, &g_sBlackBackground.sBase);
    QueuePaint(&g_sRoot);

    //
    // Last, so that the tick resumes the keypad's timeout only once its
    // screen is back.
    //
    g_ulMode = MODE_KEYPAD;
}

void
OnNext(tWidget *pWidget)
{
    (void)pWidget;

    if(g_ulPanel == NUM_PANELS - 1)
    {
        Click();
        GraphicsDemoHide();
        return;
    }

    PanelSwitch(g_ulPanel + 1);
    NextTextSet();
    PreviousTextSet();
    Click();
}

void
OnPrevious(tWidget *pWidget)
{
    (void)pWidget;

    if(g_ulPanel == 0)
    {
        Click();
        GraphicsDemoHide();
        return;
    }

    PanelSwitch(g_ulPanel - 1);
    PreviousTextSet();
    NextTextSet();
    Click();
}

//
// Called on the press and on every auto-repeat, so a held auto-repeating
// button makes its lamp blink.
//
void
OnButtonPress(tWidget *pWidget)
{
    for(uint32_t i = 0; i < 6; i++)
    {
        if(pWidget == &g_psPushButtons[i].sBase)
        {
            g_ulButtonState ^= 1u << i;
            LampSet(&g_psPushButtonIndicators[i], (g_ulButtonState >> i) & 1);
            Click();
            return;
        }
    }
}

void
OnCheckChange(tWidget *pWidget, uint32_t bSelected)
{
    for(uint32_t i = 0; i < 4; i++)
    {
        if(pWidget == &g_psCheckBoxes[i].sBase)
        {
            LampSet(&g_psCheckBoxIndicators[i], bSelected != 0);
            Click();
            return;
        }
    }
}

//
// Selecting a button of a group where another is selected comes here
// twice, the other one off first, so two clicks sound.
//
void
OnRadioChange(tWidget *pWidget, uint32_t bSelected)
{
    for(uint32_t i = 0; i < 4; i++)
    {
        if((pWidget == &g_psRadioButtons1[i].sBase) ||
           (pWidget == &g_psRadioButtons2[i].sBase))
        {
            uint32_t ulLamp =
                (pWidget == &g_psRadioButtons1[i].sBase) ? i : 4 + i;
            LampSet(&g_psRadioButtonIndicators[ulLamp], bSelected != 0);
            Click();
            return;
        }
    }
}

//
// The sliders of the panel range from 0 to 100, so "%3d%%" needs at most
// four characters and the terminating zero.
//
void
OnSliderChange(tWidget *pWidget, int32_t lValue)
{
    static char pcCanvasText[5];
    static char pcSliderText[5];

    if(pWidget == &g_psSliders[4].sBase)
    {
        usprintf(pcCanvasText, "%3d%%", (int)lValue);
        g_sSliderValueCanvas.pcText = pcCanvasText;
        QueuePaint(&g_sSliderValueCanvas.sBase);

        //
        // The locked vertical bar follows the image slider.
        //
        g_psSliders[2].lValue = lValue;
        QueuePaint(&g_psSliders[2].sBase);
    }
    else if(pWidget == &g_psSliders[0].sBase)
    {
        usprintf(pcSliderText, "%3d%%", (int)lValue);
        g_psSliders[0].pcText = pcSliderText;
        QueuePaint(&g_psSliders[0].sBase);
    }
}

void
OnIntroPaint(tWidget *pWidget, tContext *pContext)
{
    static const struct
    {
        int16_t sY;
        const char *pcText;
    } psLines[] = {
        {68, "Each panel shows a different"},
        {86, "feature of the graphics library."},
        {104, "Widgets on the panels are fully"},
        {122, "operational; pressing them will"},
        {140, "result in visible feedback of"},
        {158, "some kind."},
        {186, "Press the + and - buttons at"},
        {204, "the bottom of the screen to"},
        {222, "move between the panels and"},
        {240, "X to return to the keypad."},
    };

    (void)pWidget;

    GrContextFontSet(pContext, &g_sFontCm20b);
    GrContextForegroundSet(pContext, COLOR_SILVER);
    GrStringDraw(pContext, "Ostrel Graphics Library", -1, 0, 35, 0);

    GrContextFontSet(pContext, &g_sFontCm18);
    for(uint32_t i = 0; i < sizeof(psLines) / sizeof(psLines[0]); i++)
    {
        GrStringDraw(pContext, psLines[i].pcText, -1, 0, psLines[i].sY, 0);
    }
}

void
OnPrimitivePaint(tWidget *pWidget, tContext *pContext)
{
    tRectangle sRect;

    (void)pWidget;

    //
    // A fan of lines from one point: red fading to green up the left edge,
    // then green fading to blue along the top.
    //
    for(int32_t i = 0; i <= 10; i++)
    {
        GrContextForegroundSet(pContext,
                               (((10 - i) * 255 / 10) << 16) |
                                   ((i * 255 / 10) << 8));
        GrLineDraw(pContext, 115, 139, 5, 139 - 11 * i);
    }
    for(int32_t i = 1; i <= 10; i++)
    {
        GrContextForegroundSet(pContext,
                               (((10 - i) * 255 / 10) << 8) | (i * 255 / 10));
        GrLineDraw(pContext, 115, 139, 5 + 11 * i, 29);
    }

    GrContextForegroundSet(pContext, 0xA52A2A);
    GrCircleFill(pContext, 165, 69, 40);

    GrContextForegroundSet(pContext, 0x87CEEB);
    GrCircleDraw(pContext, 195, 99, 40);

    GrContextForegroundSet(pContext, 0x708090);
    sRect = {5, 149, 75, 219};
    GrRectFill(pContext, &sRect);

    GrContextForegroundSet(pContext, 0x6A5ACD);
    sRect = {45, 189, 115, 259};
    GrRectDraw(pContext, &sRect);

    GrContextForegroundSet(pContext, COLOR_SILVER);
    GrContextFontSet(pContext, &g_sFontCm14);
    GrStringDraw(pContext, "Strings", -1, 125, 149, 0);
    GrContextFontSet(pContext, &g_sFontCm18);
    GrStringDraw(pContext, "Strings", -1, 125, 163, 0);
    GrContextFontSet(pContext, &g_sFontCm22);
    GrStringDraw(pContext, "Strings", -1, 125, 181, 0);
    GrContextFontSet(pContext, &g_sFontCm26);
    GrStringDraw(pContext, "Strings", -1, 125, 203, 0);
    GrContextFontSet(pContext, &g_sFontCm30);
    GrStringDraw(pContext, "Strings", -1, 125, 229, 0);

    GrImageDraw(pContext, g_pucLogo, 190, 149);
}

//
// The canvas sets no background, so the opaque caption's cells cover the
// lines in the context's black.
//
void
OnCanvasPaint(tWidget *pWidget, tContext *pContext)
{
    (void)pWidget;

    GrContextForegroundSet(pContext, 0xDAA520);
    for(int32_t lX = 10; lX <= 230; lX += 10)
    {
        GrLineDraw(pContext, lX, 196, 240 - lX, 261);
    }

    GrContextFontSet(pContext, &g_sFontCm12);
    GrStringDraw(pContext, "App Drawn", -1, 10, 223, 1);
}
