//*****************************************************************************
//
// access.h - Code entry, the access decision and the system tick.
//
//*****************************************************************************

#ifndef KEYVANE_APP_ACCESS_H
#define KEYVANE_APP_ACCESS_H

#include <stdint.h>

#include "platform/hw_types.h"
#include "widgets/widget.h"

#define MODE_IDLE      0
#define MODE_KEYPAD    1
#define MODE_DOOR_OPEN 2
#define MODE_DEMO      3

//
// Ticks (10 ms) of the two timeouts.
//
#define KEYPAD_TIMEOUT_TICKS 1000
#define RELAY_TIMEOUT_TICKS  500

//
// The lock after wrong codes: its length after the first run, the longest,
// and the number of wrong codes in a run.
//
#define LOCK_FIRST_TICKS     6000
#define LOCK_LONGEST_TICKS   96000
#define LOCK_WRONG_CODES     5

extern volatile uint32_t g_ulMode;
extern volatile uint32_t g_ulCode;
extern volatile tBoolean g_bLastWasStar;
extern volatile uint32_t g_ulKeypadTimeout;
extern volatile uint32_t g_ulRelayTimeout;
extern volatile tBoolean g_bCodeWrong;
extern volatile uint32_t g_ulWrongCodes;
extern volatile uint32_t g_ulLockTimeout;

extern const unsigned short g_pusKeypadOn[10];
extern const unsigned short g_pusKeyClick[4];
extern const unsigned short g_pusAccessGranted[16];
extern const unsigned short g_pusAccessDenied[10];

//
// The click handler of the background and of all twelve keys.
//
void OnClick(tWidget *pWidget);

#endif // KEYVANE_APP_ACCESS_H
