//*****************************************************************************
//
// demo_widgets.cpp - The widget records of the demonstration screens: the
// frame and the eight panels, each already chained to its parent and its
// siblings, so that adding the first record of a chain hangs all of it.
//
//*****************************************************************************

#include <stdint.h>

#include "app/demo.h"
#include "drivers/formike240x320x16_ili9320.h"
#include "graphics/grlib.h"

// Statically initialised widget trees for the graphics library; nothing here runs until the
// library sends messages to the records. Parent, sibling and child pointers are fixed at build
// time, and each record carries the message procedure, style bits and callbacks that decide how it
// paints and reacts. The frame is one tree under g_sDemoBackground, and each panel is a separate
// tree whose root starts with no parent and no sibling. A panel's root names just the first of its
// children, and the rest are reached through the pNext links. Those links often cross from one
// array into another, such as from buttons to their lamps, so array order and chain order must be
// changed together.
#define DISPLAY (&g_sFormike240x320x16_ILI9320)

// Colours are 24-bit values, red in the top byte, then green, then blue: COLOR_NAVY 0x191970 is
// red 0x19, green 0x19, blue 0x70. Black equals a plain 0, so a 0 in a colour field means black if
// the style bits use that field and nothing at all if they do not.
#define COLOR_BLACK      0x000000
#define COLOR_WHITE      0xFFFFFF
#define COLOR_SILVER     0xC0C0C0
#define COLOR_GREY       0x808080
#define COLOR_NAVY       0x191970
#define COLOR_BLUE       0x0000FF
#define COLOR_YELLOW     0xFFFF00
#define COLOR_GREEN      0x008000
#define COLOR_SPRING     0x00FF7F
#define COLOR_DARK_RED   0x8B0000
#define COLOR_DARK_GREEN 0x006400
#define COLOR_VIOLET     0x8A2BE2

//
// The demonstration's push buttons with auto-repeat: the first repeat on
// the 125th pointer move while held, then one every 25th.
//
#define REPEAT_DELAY 125
// With a delay of 125 and a rate of 25, a held button repeats on moves 125, 150, 175 and so on.
// Both numbers matter just for records that also set PUSHBTN_AUTO_REPEAT; the other buttons pass 0
// for them.
#define REPEAT_RATE  25

//
// The title the frame starts with, the name of panel 0.
//
#define INTRODUCTION_NAME "     Introduction     "

// Turns a record of whichever widget type into the generic widget pointer that the link fields
// hold. The result is an address constant, so it can stand in a static initialiser, even for a
// record defined further down, as long as its declaration is already visible.
#define W(sRecord) (&(sRecord).sBase)

// The common head of each record. tType must be the type of the record being filled, since lSize
// is taken from it. Both corners of the rectangle are inclusive: 0 to 239 is 240 pixels wide. The
// parameters end in an underscore because a parameter spelled pParent would also be substituted
// inside the designator .pParent. The designators must stay in the order in which the structure
// declares its members, as C++ requires.
#define HEAD(tType, pParent_, pNext_, pChild_, lX0, lY0, lX1, lY1, pfnProc) \
    {.lSize = sizeof(tType),                                                \
     .pParent = (pParent_),                                                 \
     .pNext = (pNext_),                                                     \
     .pChild = (pChild_),                                                   \
     .pDisplay = DISPLAY,                                                   \
     .sPosition = {lX0, lY0, lX1, lY1},                                     \
     .pfnMsgProc = (pfnProc)}

// The style bits select which of the other arguments count, so callers pass 0 for the unused ones.
// The text colour, font and string belong to CANVAS_TEXT, the image to CANVAS_IMAGE and the paint
// callback to CANVAS_APP_DRAWN. ulFill has two uses: the area with CANVAS_FILL, and the background
// behind the letters with CANVAS_TEXT_OPAQUE.
#define CANVAS(pParent_, pNext_, pChild_, lX0, lY0, lX1, lY1, ulStyle_,      \
               ulFill, ulOutline, ulText, pFont_, pcText_, pucImage_,         \
               pfnPaint)                                                      \
    {.sBase = HEAD(tCanvasWidget, pParent_, pNext_, pChild_, lX0, lY0, lX1,   \
                   lY1, CanvasMsgProc),                                       \
     .ulStyle = (ulStyle_),                                                   \
     .ulFillColor = (ulFill),                                                 \
     .ulOutlineColor = (ulOutline),                                           \
     .ulTextColor = (ulText),                                                 \
     .pFont = (pFont_),                                                       \
     .pcText = (pcText_),                                                     \
     .pucImage = (pucImage_),                                                 \
     .pfnOnPaint = (pfnPaint)}

//
// A lamp: a 20 x 20 canvas that shows the off or on light.
//
#define LAMP(pParent_, pNext_, lX0, lY0, lX1, lY1)                            \
    CANVAS(pParent_, pNext_, 0, lX0, lY0, lX1, lY1, CANVAS_IMAGE, 0, 0, 0, 0, \
           0, g_pucLightOff, 0)

// The message procedure is an argument because it decides the shape: the rectangular and circular
// buttons share one record type. Buttons have no children, so the child link is fixed at 0.
// ulAutoRepeatCount is the widget's own running count while it is held, which is one reason these
// records cannot be const.
#define BUTTON(pParent_, pNext_, lX0, lY0, lX1, lY1, pfnProc, ulStyle_,       \
               ulFill, ulPressFill, ulOutline, pFont_, pcText_, pucImage_,    \
               pucPressImage_, usDelay, usRate, pfnClick)                     \
    {.sBase = HEAD(tPushButtonWidget, pParent_, pNext_, 0, lX0, lY0, lX1,     \
                   lY1, pfnProc),                                             \
     .ulStyle = (ulStyle_),                                                   \
     .ulFillColor = (ulFill),                                                 \
     .ulPressFillColor = (ulPressFill),                                       \
     .ulOutlineColor = (ulOutline),                                           \
     .ulTextColor = COLOR_SILVER,                                             \
     .pFont = (pFont_),                                                       \
     .pcText = (pcText_),                                                     \
     .pucImage = (pucImage_),                                                 \
     .pucPressImage = (pucPressImage_),                                       \
     .usAutoRepeatDelay = (usDelay),                                          \
     .usAutoRepeatRate = (usRate),                                            \
     .ulAutoRepeatCount = 0,                                                  \
     .pfnOnClick = (pfnClick)}

// Takes a child pointer, unlike the button, check box, radio and slider macros, because a
// container can be the parent of a group. The grey outline and silver text are fixed here for all
// containers; the fill colour has an effect just with CONTAINER_FILL.
#define CONTAINER(pParent_, pNext_, pChild_, lX0, lY0, lX1, lY1, ulStyle_,   \
                  ulFill, pFont_, pcText_)                                    \
    {.sBase = HEAD(tContainerWidget, pParent_, pNext_, pChild_, lX0, lY0,     \
                   lX1, lY1, ContainerMsgProc),                               \
     .ulStyle = (ulStyle_),                                                   \
     .ulFillColor = (ulFill),                                                 \
     .ulOutlineColor = COLOR_GREY,                                            \
     .ulTextColor = COLOR_SILVER,                                             \
     .pFont = (pFont_),                                                       \
     .pcText = (pcText_)}

// The parent, panel 3, and the x range 0 to 184 are built in, so a caller gives just the rows. The
// lamps start at x 190, which keeps them clear of the box's touch area. All check boxes report to
// the same handler.
#define CHECKBOX(pNext_, lY0, lY1, usStyle_, usSize, ulFill, ulOutline,       \
                 ulText, pFont_, pcText_, pucImage_)                          \
    {.sBase = HEAD(tCheckBoxWidget, W(g_psPanels[3]), pNext_, 0, 0, lY0, 184, \
                   lY1, CheckBoxMsgProc),                                     \
     .usStyle = (usStyle_),                                                   \
     .usBoxSize = (usSize),                                                   \
     .ulFillColor = (ulFill),                                                 \
     .ulOutlineColor = (ulOutline),                                           \
     .ulTextColor = (ulText),                                                 \
     .pFont = (pFont_),                                                       \
     .pcText = (pcText_),                                                     \
     .pucImage = (pucImage_),                                                 \
     .pfnOnChange = OnCheckChange}

// The parent is an argument because it defines the group: selecting a button deselects the other
// radio buttons under the same parent. Two groups therefore need two parents, even on one panel.
#define RADIO(pParent_, pNext_, lX0, lY0, lX1, lY1, usStyle_, usSize,         \
              pcText_, pucImage_)                                             \
    {.sBase = HEAD(tRadioButtonWidget, pParent_, pNext_, 0, lX0, lY0, lX1,    \
                   lY1, RadioButtonMsgProc),                                  \
     .usStyle = (usStyle_),                                                   \
     .usCircleSize = (usSize),                                                \
     .ulFillColor = COLOR_BLACK,                                              \
     .ulOutlineColor = COLOR_SILVER,                                          \
     .ulTextColor = COLOR_SILVER,                                             \
     .pFont = &g_sFontCm20,                                                   \
     .pcText = (pcText_),                                                     \
     .pucImage = (pucImage_),                                                 \
     .pfnOnChange = OnRadioChange}

// The fill arguments describe the part up to the current value and the background arguments the
// rest, for colour, text and image alike. An outline takes one pixel from each edge, so the
// outlined image slider at x 165 to 194, y 90 to 251 has 28 by 160 pixels left for its picture.
// sPos is 0 whatever lValue is, so it is not a valid position at start. Sliders 2 and 4 both start
// at 50, so the follower agrees with its leader before the first move.
#define SLIDER(pNext_, lX0, lY0, lX1, lY1, ulStyle_, ulFill, ulBackFill,      \
               ulOutline, ulText, ulBackText, pFont_, pcText_, pucImage_,     \
               pucBackImage, lValue_)                                         \
    {.sBase = HEAD(tSliderWidget, W(g_psPanels[7]), pNext_, 0, lX0, lY0, lX1, \
                   lY1, SliderMsgProc),                                       \
     .ulStyle = (ulStyle_),                                                   \
     .ulFillColor = (ulFill),                                                 \
     .ulBackgroundFillColor = (ulBackFill),                                   \
     .ulOutlineColor = (ulOutline),                                           \
     .ulTextColor = (ulText),                                                 \
     .ulBackgroundTextColor = (ulBackText),                                   \
     .pFont = (pFont_),                                                       \
     .pcText = (pcText_),                                                     \
     .pucImage = (pucImage_),                                                 \
     .pucBackgroundImage = (pucBackImage),                                    \
     .pfnOnChange = OnSliderChange,                                           \
     .lMin = 0,                                                               \
     .lMax = 100,                                                             \
     .lValue = (lValue_),                                                     \
     .sPos = 0}

//*****************************************************************************
//
// The frame. The panel shown is appended after g_sNext.
//
//*****************************************************************************
tCanvasWidget g_sDemoBackground =
    CANVAS(0, 0, W(g_sDemoBanner), 0, 0, 239, 319, CANVAS_FILL, COLOR_BLACK, 0,
           0, 0, 0, 0, 0);

// First child of the background. Its top row, y 4, is where the start-up splash in main leaves the
// same image.
tCanvasWidget g_sDemoBanner =
    CANVAS(W(g_sDemoBackground), W(g_sTopLine), 0, 0, 4, 239, 16,
           CANVAS_IMAGE, 0, 0, 0, 0, 0, g_pucMorvithName, 0);

// A line made from a filled canvas: top and bottom are both y 20, which gives one row, 240 pixels
// wide. Panels start at y 24, so showing one does not paint over it.
tCanvasWidget g_sTopLine =
    CANVAS(W(g_sDemoBackground), W(g_sPrevious), 0, 0, 20, 239, 20,
           CANVAS_FILL, COLOR_SILVER, 0, 0, 0, 0, 0, 0);

// A 50 by 50 square in the bottom left corner. The fill colours stay 0 because PUSHBTN_FILL is not
// set; the second image gives the pressed look instead.
tPushButtonWidget g_sPrevious =
    BUTTON(W(g_sDemoBackground), W(g_sTitle), 0, 270, 49, 319,
           RectangularButtonMsgProc, PUSHBTN_TEXT | PUSHBTN_IMAGE, 0, 0, 0,
           &g_sFontCm20, "X", g_pucBlue50x50, g_pucBlue50x50Press, 0, 0,
           OnPrevious);

// Fills the 140 pixels between the two buttons, x 50 to 189. COLOR_BLACK is needed although
// CANVAS_FILL is absent: opaque text paints the background of its letters in the fill colour, and
// that is what covers the previous title.
tCanvasWidget g_sTitle =
    CANVAS(W(g_sDemoBackground), W(g_sNext), 0, 50, 270, 189, 319,
           CANVAS_TEXT | CANVAS_TEXT_OPAQUE, COLOR_BLACK, 0, COLOR_SILVER,
           &g_sFontCm20, INTRODUCTION_NAME, 0, 0);

// The 0 in pNext marks the end of the frame's own children. It is the place where a shown panel is
// linked in, so a new frame widget belongs before this record, not after it.
tPushButtonWidget g_sNext =
    BUTTON(W(g_sDemoBackground), 0, 190, 270, 239, 319,
           RectangularButtonMsgProc, PUSHBTN_TEXT | PUSHBTN_IMAGE, 0, 0, 0,
           &g_sFontCm20, "+", g_pucBlue50x50, g_pucBlue50x50Press, 0, 0,
           OnNext);

//*****************************************************************************
//
// The panels: black canvases below the banner and above the buttons, each
// holding its own widgets and hung under g_sDemoBackground only while shown.
//
//*****************************************************************************
#define PANEL(pChild_)                                                        \
    CANVAS(0, 0, pChild_, 0, 24, 239, 269, CANVAS_FILL, COLOR_BLACK, 0, 0, 0,  \
           0, 0, 0)

// The index is the panel's identity: the children name their parent by it, g_pcPanelNames is
// ordered by it, and CHECKBOX and SLIDER have 3 and 7 built in. Moving a panel means changing all
// of these. The rectangle, y 24 to 269, ends just above the buttons at y 270. As an example of a
// chain, panel 5 runs through six buttons, then the ten records of g_psPushButtonIndicators, and
// ends at 0.
tCanvasWidget g_psPanels[NUM_PANELS] = {
    PANEL(W(g_sIntroduction)),       PANEL(W(g_sPrimitives)),
    PANEL(W(g_sCanvas1)),            PANEL(W(g_psCheckBoxes[0])),
    PANEL(W(g_sContainer1)),         PANEL(W(g_psPushButtons[0])),
    PANEL(W(g_psRadioContainers[0])), PANEL(W(g_psSliders[0])),
};

//
// Padded on both sides, so that a shorter title painted over a longer one
// (the title is opaque text without a fill) leaves nothing of it behind.
//
const char *const g_pcPanelNames[NUM_PANELS] = {
    INTRODUCTION_NAME,        "     Primitives     ",
    "     Canvas     ",       "     Checkbox     ",
    "     Container     ",    "     Push Buttons     ",
    "     Radio Buttons     ", "     Sliders     ",
};

//*****************************************************************************
//
// Panels 0 and 1: drawn by the application.
//
//*****************************************************************************
tCanvasWidget g_sIntroduction =
    CANVAS(W(g_psPanels[0]), 0, 0, 0, 24, 239, 269, CANVAS_APP_DRAWN, 0, 0, 0,
           0, 0, 0, OnIntroPaint);

// Covers exactly the same rectangle as its panel. The parent is painted first, so OnPrimitivePaint
// draws on an already black area.
tCanvasWidget g_sPrimitives =
    CANVAS(W(g_psPanels[1]), 0, 0, 0, 24, 239, 269, CANVAS_APP_DRAWN, 0, 0, 0,
           0, 0, 0, OnPrimitivePaint);

//*****************************************************************************
//
// Panel 2: canvases.
//
//*****************************************************************************
tCanvasWidget g_sCanvas1 =
    CANVAS(W(g_psPanels[2]), W(g_sCanvas2), 0, 5, 27, 234, 102,
           CANVAS_OUTLINE | CANVAS_FILL | CANVAS_TEXT, COLOR_NAVY, COLOR_GREY,
           COLOR_SILVER, &g_sFontCm22, "Text", 0, 0);

// No fill bit, so the image lies on the black that the panel has painted. The three canvases of
// this panel are 76 rows high and 82 apart: y 27, 109 and 191.
tCanvasWidget g_sCanvas2 =
    CANVAS(W(g_psPanels[2]), W(g_sCanvas3), 0, 5, 109, 234, 184,
           CANVAS_OUTLINE | CANVAS_IMAGE, 0, COLOR_GREY, 0, 0, 0, g_pucLogo, 0);

// The widget draws the outline and the callback draws the content. Drawing that stays within x 6
// to 233 and y 192 to 265 leaves the outline intact.
tCanvasWidget g_sCanvas3 =
    CANVAS(W(g_psPanels[2]), 0, 0, 5, 191, 234, 266,
           CANVAS_OUTLINE | CANVAS_APP_DRAWN, 0, COLOR_GREY, 0, 0, 0, 0,
           OnCanvasPaint);

//*****************************************************************************
//
// Panel 3: check boxes, none selected at start, and their lamps.
//
//*****************************************************************************
tCheckBoxWidget g_psCheckBoxes[4] = {
    CHECKBOX(W(g_psCheckBoxes[1]), 30, 79,
             CHECKBOX_OUTLINE | CHECKBOX_FILL | CHECKBOX_TEXT, 16, COLOR_NAVY,
             COLOR_GREY, COLOR_SILVER, &g_sFontCm22, "Select", 0),
    CHECKBOX(W(g_psCheckBoxes[2]), 90, 139, CHECKBOX_IMAGE, 16, 0, COLOR_GREY,
             0, 0, 0, g_pucLogo),
    CHECKBOX(W(g_psCheckBoxes[3]), 150, 199, CHECKBOX_OUTLINE | CHECKBOX_TEXT,
             32, 0, COLOR_GREEN, COLOR_SPRING, &g_sFontCm22, "Select", 0),
    CHECKBOX(W(g_psCheckBoxIndicators[0]), 210, 259, CHECKBOX_IMAGE, 32, 0,
             COLOR_DARK_RED, 0, 0, 0, g_pucLogo),
};

// Entry i stands in the same rows as check box i, for example y 90 to 139 for entry 1. The
// rectangles are 50 by 50 here, larger than the other lamps, and the light is centred in them.
// They start with the off image, which matches boxes that start unselected.
tCanvasWidget g_psCheckBoxIndicators[4] = {
    LAMP(W(g_psPanels[3]), W(g_psCheckBoxIndicators[1]), 190, 30, 239, 79),
    LAMP(W(g_psPanels[3]), W(g_psCheckBoxIndicators[2]), 190, 90, 239, 139),
    LAMP(W(g_psPanels[3]), W(g_psCheckBoxIndicators[3]), 190, 150, 239, 199),
    LAMP(W(g_psPanels[3]), 0, 190, 210, 239, 259),
};

//*****************************************************************************
//
// Panel 4: containers without children.
//
//*****************************************************************************
tContainerWidget g_sContainer1 =
    CONTAINER(W(g_psPanels[4]), W(g_sContainer2), 0, 5, 27, 234, 102,
              CONTAINER_OUTLINE | CONTAINER_FILL | CONTAINER_TEXT, COLOR_NAVY,
              &g_sFontCm22, "Group1");

// Differs from the first container in CONTAINER_TEXT_CENTER, which centres the caption along the
// top edge; without that bit it stands at the left.
tContainerWidget g_sContainer2 =
    CONTAINER(W(g_psPanels[4]), W(g_sContainer3), 0, 5, 109, 234, 184,
              CONTAINER_OUTLINE | CONTAINER_FILL | CONTAINER_TEXT |
                  CONTAINER_TEXT_CENTER,
              COLOR_NAVY, &g_sFontCm22, "Group2");

// Without CONTAINER_TEXT the font and text are not used, so both may be 0.
tContainerWidget g_sContainer3 =
    CONTAINER(W(g_psPanels[4]), 0, 0, 5, 191, 234, 266,
              CONTAINER_OUTLINE | CONTAINER_FILL, COLOR_NAVY, 0, 0);

//*****************************************************************************
//
// Panel 5: push buttons of both shapes, with and without auto-repeat, and
// their lamps and captions.
//
//*****************************************************************************
#define PB_PLAIN (PUSHBTN_OUTLINE | PUSHBTN_FILL | PUSHBTN_TEXT)
// Has neither outline nor fill, so records using it pass 0 for those colours and show a press by
// swapping the image. PB_PLAIN records show it by changing from ulFillColor to ulPressFillColor.
#define PB_IMAGE (PUSHBTN_TEXT | PUSHBTN_IMAGE)

// Even entries click once per press and odd entries repeat while held. The circular pair is 51
// pixels across instead of 50, so that the circle has a centre pixel: x 30 to 80 gives centre 55
// with 25 pixels on either side. The last button links to the first lamp, which keeps the lamps
// and captions in the panel's chain.
tPushButtonWidget g_psPushButtons[6] = {
    BUTTON(W(g_psPanels[5]), W(g_psPushButtons[1]), 30, 30, 79, 79,
           RectangularButtonMsgProc, PB_PLAIN, COLOR_NAVY, COLOR_BLACK,
           COLOR_GREY, &g_sFontCm22, "1", 0, 0, 0, 0, OnButtonPress),
    BUTTON(W(g_psPanels[5]), W(g_psPushButtons[2]), 150, 30, 199, 79,
           RectangularButtonMsgProc, PB_PLAIN | PUSHBTN_AUTO_REPEAT,
           COLOR_NAVY, COLOR_BLACK, COLOR_GREY, &g_sFontCm22, "2", 0, 0,
           REPEAT_DELAY, REPEAT_RATE, OnButtonPress),
    BUTTON(W(g_psPanels[5]), W(g_psPushButtons[3]), 30, 90, 80, 140,
           CircularButtonMsgProc, PB_PLAIN, COLOR_NAVY, COLOR_BLACK,
           COLOR_GREY, &g_sFontCm22, "3", 0, 0, 0, 0, OnButtonPress),
    BUTTON(W(g_psPanels[5]), W(g_psPushButtons[4]), 150, 90, 200, 140,
           CircularButtonMsgProc, PB_PLAIN | PUSHBTN_AUTO_REPEAT, COLOR_NAVY,
           COLOR_BLACK, COLOR_GREY, &g_sFontCm22, "4", 0, 0, REPEAT_DELAY,
           REPEAT_RATE, OnButtonPress),
    BUTTON(W(g_psPanels[5]), W(g_psPushButtons[5]), 30, 150, 79, 199,
           RectangularButtonMsgProc, PB_IMAGE, 0, 0, 0, &g_sFontCm22, "5",
           g_pucBlue50x50, g_pucBlue50x50Press, 0, 0, OnButtonPress),
    BUTTON(W(g_psPanels[5]), W(g_psPushButtonIndicators[0]), 150, 150, 199,
           199, RectangularButtonMsgProc, PB_IMAGE | PUSHBTN_AUTO_REPEAT, 0, 0,
           0, &g_sFontCm22, "6", g_pucBlue50x50, g_pucBlue50x50Press,
           REPEAT_DELAY, REPEAT_RATE, OnButtonPress),
};

// Sets neither fill nor opaque text, so just the letters are drawn over the black panel. This
// suits fixed wording; a new string painted over an old one would mix with it.
#define CAPTION(pNext_, lX0, lY0, lX1, lY1, pcText_)                          \
    CANVAS(W(g_psPanels[5]), pNext_, 0, lX0, lY0, lX1, lY1, CANVAS_TEXT, 0, 0, \
           COLOR_SILVER, &g_sFontCm20, pcText_, 0, 0)

// Entries 0 to 5 are the lamps of buttons 0 to 5 in the same order, and 6 to 9 are captions, so a
// button index maps directly to a lamp but must not go beyond 5. The caption rectangles overlap in
// y 225 to 228, which does no harm because they paint no background.
tCanvasWidget g_psPushButtonIndicators[10] = {
    LAMP(W(g_psPanels[5]), W(g_psPushButtonIndicators[1]), 5, 45, 24, 64),
    LAMP(W(g_psPanels[5]), W(g_psPushButtonIndicators[2]), 125, 45, 144, 64),
    LAMP(W(g_psPanels[5]), W(g_psPushButtonIndicators[3]), 5, 105, 24, 124),
    LAMP(W(g_psPanels[5]), W(g_psPushButtonIndicators[4]), 125, 105, 144, 124),
    LAMP(W(g_psPanels[5]), W(g_psPushButtonIndicators[5]), 5, 165, 24, 184),
    LAMP(W(g_psPanels[5]), W(g_psPushButtonIndicators[6]), 125, 165, 144, 184),
    CAPTION(W(g_psPushButtonIndicators[7]), 5, 205, 114, 228, "Non-auto"),
    CAPTION(W(g_psPushButtonIndicators[8]), 5, 225, 114, 248, "repeat"),
    CAPTION(W(g_psPushButtonIndicators[9]), 125, 205, 234, 228, "Auto"),
    CAPTION(0, 125, 225, 234, 248, "repeat"),
};

//*****************************************************************************
//
// Panel 6: two groups of radio buttons, none selected at start. Each
// container holds its four buttons followed by their lamps, which the
// group's deselection passes over.
//
//*****************************************************************************
tContainerWidget g_psRadioContainers[2] = {
    CONTAINER(W(g_psPanels[6]), W(g_psRadioContainers[1]),
              W(g_psRadioButtons1[0]), 5, 30, 234, 140,
              CONTAINER_OUTLINE | CONTAINER_TEXT, 0, &g_sFontCm20,
              "Group One"),
    CONTAINER(W(g_psPanels[6]), 0, W(g_psRadioButtons2[0]), 5, 145, 234, 255,
              CONTAINER_OUTLINE | CONTAINER_TEXT, 0, &g_sFontCm20,
              "Group Two"),
};

// The parent of a group's buttons and lamps is the container and not the panel. Giving a button
// the panel as parent would take it out of its group.
#define GROUP1 W(g_psRadioContainers[0])
#define GROUP2 W(g_psRadioContainers[1])

// Entries run down the left column and then down the right: "One" and "Two" at x 10, "Three" and
// "Four" at x 125. The lamps use the same order, so button i belongs to lamp i. The circle is 16
// in the left column and 24 in the right.
tRadioButtonWidget g_psRadioButtons1[4] = {
    RADIO(GROUP1, W(g_psRadioButtons1[1]), 10, 50, 89, 94, RADIO_TEXT, 16,
          "One", 0),
    RADIO(GROUP1, W(g_psRadioButtons1[2]), 10, 95, 89, 139, RADIO_TEXT, 16,
          "Two", 0),
    RADIO(GROUP1, W(g_psRadioButtons1[3]), 125, 50, 204, 94, RADIO_TEXT, 24,
          "Three", 0),
    RADIO(GROUP1, W(g_psRadioButtonIndicators[0]), 125, 95, 204, 139,
          RADIO_TEXT, 24, "Four", 0),
};

// Same positions and order as the first group, 115 rows lower, with images in place of text. The
// last button links to lamp 4, so button i of this group belongs to lamp i + 4.
tRadioButtonWidget g_psRadioButtons2[4] = {
    RADIO(GROUP2, W(g_psRadioButtons2[1]), 10, 165, 89, 209, RADIO_IMAGE, 16,
          0, g_pucLogo),
    RADIO(GROUP2, W(g_psRadioButtons2[2]), 10, 210, 89, 254, RADIO_IMAGE, 24,
          0, g_pucLogo),
    RADIO(GROUP2, W(g_psRadioButtons2[3]), 125, 165, 204, 209, RADIO_IMAGE,
          16, 0, g_pucLogo),
    RADIO(GROUP2, W(g_psRadioButtonIndicators[4]), 125, 210, 204, 254,
          RADIO_IMAGE, 24, 0, g_pucLogo),
};

// One array but two chains: entry 3 ends the first group with 0 and entry 7 the second. Linking
// entry 3 to entry 4 would run the second group's lamps into the first container's children. For
// example, g_psRadioButtons2[2] at y 165 to 209 has lamp 6 at y 177 to 196, five pixels to its
// right.
tCanvasWidget g_psRadioButtonIndicators[8] = {
    LAMP(GROUP1, W(g_psRadioButtonIndicators[1]), 95, 62, 114, 81),
    LAMP(GROUP1, W(g_psRadioButtonIndicators[2]), 95, 107, 114, 126),
    LAMP(GROUP1, W(g_psRadioButtonIndicators[3]), 210, 62, 229, 81),
    LAMP(GROUP1, 0, 210, 107, 229, 126),
    LAMP(GROUP2, W(g_psRadioButtonIndicators[5]), 95, 177, 114, 196),
    LAMP(GROUP2, W(g_psRadioButtonIndicators[6]), 95, 222, 114, 241),
    LAMP(GROUP2, W(g_psRadioButtonIndicators[7]), 210, 177, 229, 196),
    LAMP(GROUP2, 0, 210, 222, 229, 241),
};

//*****************************************************************************
//
// Panel 7: sliders over the range 0 to 100, and the read-out of the image
// slider. Slider 2 is locked: it follows slider 4 and ignores the pointer.
//
//*****************************************************************************
tSliderWidget g_psSliders[6] = {
    SLIDER(W(g_psSliders[1]), 5, 153, 154, 182,
           SLIDER_OUTLINE | SLIDER_FILL | SLIDER_BACKGROUND_FILL |
               SLIDER_TEXT | SLIDER_BACKGROUND_TEXT,
           COLOR_GREY, COLOR_BLACK, COLOR_SILVER, COLOR_WHITE, COLOR_WHITE,
           &g_sFontCm20, "25%", 0, 0, 25),
    SLIDER(W(g_psSliders[2]), 5, 210, 154, 239,
           SLIDER_OUTLINE | SLIDER_FILL | SLIDER_BACKGROUND_FILL | SLIDER_TEXT,
           COLOR_WHITE, COLOR_VIOLET, COLOR_SILVER, COLOR_BLACK, 0,
           &g_sFontCm20, "Foreground", 0, 0, 25),
    SLIDER(W(g_psSliders[3]), 205, 90, 234, 249,
           SLIDER_OUTLINE | SLIDER_FILL | SLIDER_BACKGROUND_FILL |
               SLIDER_VERTICAL | SLIDER_LOCKED,
           COLOR_DARK_GREEN, COLOR_DARK_RED, COLOR_SILVER, 0, 0, 0, 0, 0, 0,
           50),
    SLIDER(W(g_psSliders[4]), 165, 90, 194, 251,
           SLIDER_OUTLINE | SLIDER_IMAGE | SLIDER_BACKGROUND_IMAGE |
               SLIDER_VERTICAL,
           0, 0, COLOR_SILVER, 0, 0, 0, 0, g_pucGettingHotter28x160,
           g_pucGettingHotter28x160Mono, 75),
    SLIDER(W(g_psSliders[5]), 0, 40, 194, 76,
           SLIDER_IMAGE | SLIDER_BACKGROUND_IMAGE, 0, 0, 0, 0, 0, 0, 0,
           g_pucGreenSlider195x37, g_pucRedSlider195x37, 50),
    SLIDER(W(g_sSliderValueCanvas), 5, 96, 154, 125,
           SLIDER_FILL | SLIDER_BACKGROUND_FILL | SLIDER_TEXT |
               SLIDER_BACKGROUND_TEXT | SLIDER_TEXT_OPAQUE |
               SLIDER_BACKGROUND_TEXT_OPAQUE,
           COLOR_BLUE, COLOR_YELLOW, 0, COLOR_YELLOW, COLOR_BLUE,
           &g_sFontCm20, "Slider with text", 0, 0, 50),
};

// Stands to the right of slider 4 and ends the panel's chain. The starting text "50%" is a literal
// and must be kept equal to that slider's starting value of 50. Opaque text on black lets a new
// value cover the old one without a fill.
tCanvasWidget g_sSliderValueCanvas =
    CANVAS(W(g_psPanels[7]), 0, 0, 200, 40, 239, 69,
           CANVAS_TEXT | CANVAS_TEXT_OPAQUE, COLOR_BLACK, 0, COLOR_SILVER,
           &g_sFontCm20, "50%", 0, 0);
