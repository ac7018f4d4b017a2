//*****************************************************************************
//
// screen.cpp - The keypad screen and its hint line.
//
// The tree is static: the maker's name, a silver line, the twelve keys, a
// second line and the hint line. Idle keys are painted black on black but
// still take touches; showing the keypad gives them shuffled labels and the
// blue key faces.
//
//*****************************************************************************

#include <stdint.h>

#include "app/access.h"
#include "app/codestore.h"
#include "app/screen.h"
#include "drivers/formike240x320x16_ili9320.h"
#include "graphics/grlib.h"
#include "net/lwiplib.h"
#include "support/random.h"
#include "support/ustdlib.h"
#include "widgets/widget.h"

// Builds the keypad screen as a widget tree and changes what its keys and hint line show.
// KeypadKeysCreate runs once the static tree exists; after that, KeypadShuffle fills
// g_pucButtonMap, which KeypadKeysShow reads to label the keys, so the shuffle has to come first.
// The hint line rotates through g_pcHintStrings: entry 0 follows the keypad's mode, entry 1 the IP
// address and entry 2 the MAC text. Most functions only change widget fields, and the screen
// follows at the next paint; HintAdvance and HintStartUpdate queue that paint themselves.
#define DISPLAY (&g_sFormike240x320x16_ILI9320)

#define COLOR_BLACK  0x000000
#define COLOR_SILVER 0xC0C0C0
#define COLOR_ORANGE 0xFFA500

extern tCanvasWidget g_sLogo;
extern tCanvasWidget g_sLine1;
extern tCanvasWidget g_sLine2;
extern tCanvasWidget g_sHelp;

//*****************************************************************************
//
// Hint texts. Each is padded on both sides so that a shorter text painted
// over a longer one leaves nothing of it behind.
//
//*****************************************************************************
const char g_pcHintStart[] = "     Hint: Touch the screen to start     ";
#if defined(KEYVANE_HINT_SHOWS_CODE)
char g_pcHintCode[] = "         Hint: The code is " KEYVANE_DEFAULT_CODE_TEXT
                      "#         ";
#else
char g_pcHintCode[] = "        Hint: Enter code, press #        ";
#endif
const char g_pcHintEnter[] = "         Hint: The door is open         ";
// Writable because HintIPRefresh rewrites it in place; g_pcHintStrings keeps pointing at the same
// buffer, so the rotation needs no update when the address changes.
char g_pcHintAddr[48] = "          Acquiring address...          ";
char g_pcHintMACAddr[48];
const char g_pcHintUpdate[] = "     Waiting for firmware update...     ";
const char g_pcHintCardError[] = "       Hint: Card error, door shut       ";
const char g_pcHintLocked[] = "     Hint: Keypad locked, try later     ";

static_assert(sizeof(g_pcHintCardError) == sizeof(g_pcHintStart),
              "the card error stands in for the start hint");
static_assert(sizeof(g_pcHintLocked) == 41, "hints keep the line's length");

// Both builds come to 41 characters and the terminator. With the digits shown that is 9 spaces, 18
// characters of text, 4 digits, the # and 9 spaces, which puts the first digit at 9 + 18 = 27, the
// value of HINT_CODE_DIGITS.
static_assert(sizeof(g_pcHintCode) == 42, "the code hint keeps its length");

// Holds pointers, not copies, so a text placed here must stay valid for as long as it is in the
// rotation.
const char *volatile g_pcHintStrings[3] = {g_pcHintStart, g_pcHintAddr,
                                           g_pcHintMACAddr};
// Entry of g_pcHintStrings on display, kept within 0 to 2 by HintAdvance.
volatile unsigned char g_ucHintIndex;
// Starts at a value that is neither 0 nor a usable host address, so the first HintIPRefresh sees a
// change and writes the text even while there is no address yet.
volatile uint32_t g_ulPrevIPAddr = 0xFFFFFFFF;

static const char g_pcAcquiring[] = "          Acquiring address...          ";

//*****************************************************************************
//
// Keys.
//
//*****************************************************************************
const char *const g_ppcLabels[NUM_KEYS] = {"0", "1", "2", "3", "4", "5",
                                           "6", "7", "8", "9", "*", "#"};
// Entry i is the index into g_ppcLabels of the label on key i, so a press on key i stands for this
// value and not for i. Values 0 to 9 are digits, KEY_STAR is 10 and KEY_HASH is 11.
unsigned char g_pucButtonMap[NUM_KEYS];
tPushButtonWidget g_pPB[NUM_KEYS];

//*****************************************************************************
//
// The tree, as static records.
//
//*****************************************************************************
tCanvasWidget g_sHelp = {
    .sBase = {.lSize = sizeof(tCanvasWidget),
              .pParent = &g_sBackground.sBase,
              .pNext = 0,
              .pChild = 0,
              .pDisplay = DISPLAY,
              .sPosition = {0, 300, 239, 319},
              .pfnMsgProc = CanvasMsgProc},
    .ulStyle = CANVAS_TEXT | CANVAS_TEXT_OPAQUE,
    .ulFillColor = COLOR_BLACK,
    .ulOutlineColor = COLOR_BLACK,
    .ulTextColor = COLOR_ORANGE,
    .pFont = &g_sFontCmss18i,
    .pcText = g_pcHintStart,
    .pucImage = 0,
    .pfnOnPaint = 0,
};

// The children of g_sBackground are chained through pNext: logo, upper line, this line, hint.
// Corners are inclusive, so equal top and bottom values give a line one pixel high.
tCanvasWidget g_sLine2 = {
    .sBase = {.lSize = sizeof(tCanvasWidget),
              .pParent = &g_sBackground.sBase,
              .pNext = &g_sHelp.sBase,
              .pChild = 0,
              .pDisplay = DISPLAY,
              .sPosition = {0, 299, 239, 299},
              .pfnMsgProc = CanvasMsgProc},
    .ulStyle = CANVAS_FILL,
    .ulFillColor = COLOR_SILVER,
    .ulOutlineColor = 0,
    .ulTextColor = 0,
    .pFont = 0,
    .pcText = 0,
    .pucImage = 0,
    .pfnOnPaint = 0,
};

tCanvasWidget g_sLine1 = {
    .sBase = {.lSize = sizeof(tCanvasWidget),
              .pParent = &g_sBackground.sBase,
              .pNext = &g_sLine2.sBase,
              .pChild = 0,
              .pDisplay = DISPLAY,
              .sPosition = {0, 20, 239, 20},
              .pfnMsgProc = CanvasMsgProc},
    .ulStyle = CANVAS_FILL,
    .ulFillColor = COLOR_SILVER,
    .ulOutlineColor = 0,
    .ulTextColor = 0,
    .pFont = 0,
    .pcText = 0,
    .pucImage = 0,
    .pfnOnPaint = 0,
};

tCanvasWidget g_sLogo = {
    .sBase = {.lSize = sizeof(tCanvasWidget),
              .pParent = &g_sBackground.sBase,
              .pNext = &g_sLine1.sBase,
              .pChild = 0,
              .pDisplay = DISPLAY,
              .sPosition = {0, 4, 239, 16},
              .pfnMsgProc = CanvasMsgProc},
    .ulStyle = CANVAS_IMAGE,
    .ulFillColor = 0,
    .ulOutlineColor = 0,
    .ulTextColor = 0,
    .pFont = 0,
    .pcText = 0,
    .pucImage = g_pucMorvithName,
    .pfnOnPaint = 0,
};

//
// A full-screen button without style: it paints nothing and catches every
// touch that no key takes.
//
tPushButtonWidget g_sBackground = {
    .sBase = {.lSize = sizeof(tPushButtonWidget),
              .pParent = &g_sBlackBackground.sBase,
              .pNext = 0,
              .pChild = &g_sLogo.sBase,
              .pDisplay = DISPLAY,
              .sPosition = {0, 0, 239, 319},
              .pfnMsgProc = RectangularButtonMsgProc},
    .ulStyle = 0,
    .ulFillColor = 0,
    .ulPressFillColor = 0,
    .ulOutlineColor = 0,
    .ulTextColor = 0,
    .pFont = 0,
    .pcText = 0,
    .pucImage = 0,
    .pucPressImage = 0,
    .usAutoRepeatDelay = 0,
    .usAutoRepeatRate = 0,
    .ulAutoRepeatCount = 0,
    .pfnOnClick = OnClick,
};

// Top of the static tree; its parent stays 0 until start-up hangs it under the root. It supplies
// the black behind everything, since g_sBackground paints nothing.
tCanvasWidget g_sBlackBackground = {
    .sBase = {.lSize = sizeof(tCanvasWidget),
              .pParent = 0,
              .pNext = 0,
              .pChild = &g_sBackground.sBase,
              .pDisplay = DISPLAY,
              .sPosition = {0, 0, 239, 319},
              .pfnMsgProc = CanvasMsgProc},
    .ulStyle = CANVAS_FILL,
    .ulFillColor = COLOR_BLACK,
    .ulOutlineColor = 0,
    .ulTextColor = 0,
    .pFont = 0,
    .pcText = 0,
    .pucImage = 0,
    .pfnOnPaint = 0,
};

void
KeypadKeysCreate(void)
{
    for(int32_t i = 0; i < NUM_KEYS; i++)
    {
        // Three columns at a pitch of 80 and four rows at a pitch of 70. Key 11 lands at x = 5 +
        // 160 = 165 and y = 25 + 210 = 235, so it ends at row 294, clear of the lower silver line
        // at 299.
        RectangularButtonInit(&g_pPB[i], DISPLAY, 5 + 80 * (i % 3),
                              25 + 70 * (i / 3), 70, 60);
        g_pPB[i].ulFillColor = COLOR_BLACK;
        g_pPB[i].ulTextColor = COLOR_SILVER;
        g_pPB[i].pFont = &g_sFontCmss48;
        g_pPB[i].pucImage = g_pucBlue70x60;
        g_pPB[i].pucPressImage = g_pucBlue70x60Press;
        g_pPB[i].pfnOnClick = OnClick;
        g_pPB[i].ulStyle |= PUSHBTN_FILL;
        WidgetAdd(&g_sBackground.sBase, &g_pPB[i].sBase);
    }
}

//
// Every step swaps with a strictly later entry, so the result is a single
// cycle: no key keeps its own value and the map is never the identity.
//
void
KeypadShuffle(void)
{
    RandomSeed();
    for(uint32_t i = 0; i < NUM_KEYS; i++)
    {
        g_pucButtonMap[i] = (unsigned char)i;
    }
    // Stops one short of the end because the last entry has no later one to swap with.
    for(uint32_t i = 0; i < NUM_KEYS - 1; i++)
    {
        uint32_t ulRandom = RandomNumber();
        // Scales the upper 16 random bits to 0..10-i without a division, so j lies in i+1..11. For
        // i = 0 and upper bits 0x8000, 32768 * 11 >> 16 is 5 and j is 6; the largest input, 65535,
        // gives 10 and j is 11. The product stays far below 32 bits. The 11 is NUM_KEYS - 1 and
        // has to change with it.
        uint32_t j = i + 1 + (((ulRandom >> 16) * (11 - i)) >> 16);
        unsigned char ucTemp = g_pucButtonMap[i];
        g_pucButtonMap[i] = g_pucButtonMap[j];
        g_pucButtonMap[j] = ucTemp;
    }
}

void
KeypadKeysShow(void)
{
    for(int32_t i = 0; i < NUM_KEYS; i++)
    {
        // Before the first shuffle the map is all zeros and every key would read "0".
        g_pPB[i].pcText = g_ppcLabels[g_pucButtonMap[i]];
        g_pPB[i].ulStyle |= PUSHBTN_IMAGE;
        g_pPB[i].ulStyle |= PUSHBTN_TEXT;
        // The image takes over from the black fill as the key's face.
        g_pPB[i].ulStyle &= ~PUSHBTN_FILL;
    }
}

void
KeypadKeysHide(void)
{
    for(int32_t i = 0; i < NUM_KEYS; i++)
    {
        g_pPB[i].ulStyle &= ~PUSHBTN_IMAGE;
        g_pPB[i].ulStyle &= ~PUSHBTN_TEXT;
        // The black fill paints over the blue face. pcText keeps its old label, which stays
        // unpainted while PUSHBTN_TEXT is clear.
        g_pPB[i].ulStyle |= PUSHBTN_FILL;
    }
}

void
HintModeSet(const char *pcHint)
{
    // Stored even while another entry is on display; HintAdvance then picks it up when the
    // rotation returns to 0. No paint is queued here, so a caller that needs the text at once must
    // request one.
    g_pcHintStrings[0] = pcHint;
    if(g_ucHintIndex == 0)
    {
        g_sHelp.pcText = pcHint;
    }
}

void
HintAdvance(void)
{
    // Steps 0, 1, 2 and back to 0.
    g_ucHintIndex = (unsigned char)((g_ucHintIndex + 1) % 3);
    g_sHelp.pcText = g_pcHintStrings[g_ucHintIndex];
    WidgetMessageQueueAdd(&g_sHelp.sBase, WMSG_PAINT, 0, 0, 0, 0);
}

//
// No paint is queued: the new text shows the next time the line is painted
// while it is the entry on display.
//
void
HintIPRefresh(void)
{
    uint32_t ulIPAddr = lwIPLocalIPAddrGet();

    // Formats only on a change, so frequent calls cost little more than a comparison.
    if(ulIPAddr != g_ulPrevIPAddr)
    {
        if(ulIPAddr == 0)
        {
            ustrncpy(g_pcHintAddr, g_pcAcquiring, sizeof(g_pcHintAddr));
        }
        else
        {
            // The lowest byte is the first number: 0x0A01A8C0 prints as 192.168.1.10. The longest
            // address takes 15 characters, which with "IP: " and the padding still fits the 48
            // bytes.
            usprintf(g_pcHintAddr, "            IP: %d.%d.%d.%d            ",
                     (int)(ulIPAddr & 0xFF), (int)((ulIPAddr >> 8) & 0xFF),
                     (int)((ulIPAddr >> 16) & 0xFF),
                     (int)((ulIPAddr >> 24) & 0xFF));
        }
        g_ulPrevIPAddr = ulIPAddr;
    }
}

const char *
HintStart(void)
{
    return g_bCardError ? g_pcHintCardError : g_pcHintStart;
}

//
// The card's state changed: a start hint in force becomes the right one,
// and the line is repainted if it shows it.
//
void
HintStartUpdate(void)
{
    // Read once, so both comparisons below see the same pointer even if the volatile entry changes
    // between them.
    const char *pcHint = g_pcHintStrings[0];

    // Compares addresses, not text, which works because HintModeSet stores the pointer it is
    // given. Other mode hints, such as the code prompt or the lock notice, are left in force.
    if((pcHint == g_pcHintStart) || (pcHint == g_pcHintCardError))
    {
        HintModeSet(HintStart());
        if(g_ucHintIndex == 0)
        {
            WidgetMessageQueueAdd(&g_sHelp.sBase, WMSG_PAINT, 0, 0, 0, 0);
        }
    }
}
