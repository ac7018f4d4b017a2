//*****************************************************************************
//
// main.h - State that the start-up, the main loop and the tick share.
//
//*****************************************************************************

#ifndef KEYVANE_APP_MAIN_H
#define KEYVANE_APP_MAIN_H

#include <stdint.h>

#include "platform/hw_types.h"

//
// Bits of g_ulFlags. Each is written alone through the bit-band alias, so the
// tick and the main loop never overwrite each other's bits.
//
#define FLAG_TICK  0 // set by every tick, consumed by the splash
#define FLAG_CLOCK 1 // toggles every second; the hint moves when it falls

extern volatile uint32_t g_ulFlags;

//
// Set by the keypad or the network when a firmware update is requested;
// never cleared. The main loop leaves when it sees it.
//
extern volatile tBoolean g_bFirmwareUpdate;

#endif // KEYVANE_APP_MAIN_H
