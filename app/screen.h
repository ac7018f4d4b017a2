//*****************************************************************************
//
// screen.h - The keypad screen: its widget tree, the twelve keys and the
// hint line at the bottom.
//
//*****************************************************************************

#ifndef KEYVANE_APP_SCREEN_H
#define KEYVANE_APP_SCREEN_H

#include <stdint.h>

#include "widgets/canvas.h"
#include "widgets/pushbutton.h"

#define NUM_KEYS 12
#define KEY_STAR 10
#define KEY_HASH 11

extern tCanvasWidget g_sBlackBackground;
extern tPushButtonWidget g_sBackground;
extern tCanvasWidget g_sLogo;
extern tCanvasWidget g_sLine1;
extern tCanvasWidget g_sLine2;
extern tCanvasWidget g_sHelp;
extern tPushButtonWidget g_pPB[NUM_KEYS];

extern const char *const g_ppcLabels[NUM_KEYS];
extern unsigned char g_pucButtonMap[NUM_KEYS];

//
// The hint texts. The prompt of the keypad does not show the access code:
// a door panel must not tell passers-by how to open it. Demonstration units
// may be built with KEYVANE_HINT_SHOWS_CODE to show the digits as before.
//
extern const char g_pcHintStart[];
extern char g_pcHintCode[];
extern const char g_pcHintEnter[];
extern char g_pcHintAddr[48];
extern char g_pcHintMACAddr[48];
extern const char g_pcHintUpdate[];
extern const char g_pcHintCardError[];
extern const char g_pcHintLocked[];
extern const char *volatile g_pcHintStrings[3];
extern volatile unsigned char g_ucHintIndex;
extern volatile uint32_t g_ulPrevIPAddr;

//
// Where the four code digits sit in g_pcHintCode when it shows them.
//
#define HINT_CODE_DIGITS 27

//
// Creates the twelve keys and hangs them under g_sBackground (start-up, once
// g_sBlackBackground is under the root).
//
void KeypadKeysCreate(void);

//
// The steps of the keypad's handlers.
//
void KeypadShuffle(void);
void KeypadKeysShow(void);
void KeypadKeysHide(void);
void HintModeSet(const char *pcHint);
void HintAdvance(void);
void HintIPRefresh(void);

//
// The start hint as the card stands ("Card error" while it fails), and the
// switch of a start hint in force when the card's state changes.
//
const char *HintStart(void);
void HintStartUpdate(void);

#endif // KEYVANE_APP_SCREEN_H
