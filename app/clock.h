//*****************************************************************************
//
// clock.h - The application clock, kept by the system tick.
//
//*****************************************************************************

#ifndef KEYVANE_APP_CLOCK_H
#define KEYVANE_APP_CLOCK_H

#include <stdint.h>

//
// Seconds since 1 January 1970, and the milliseconds within the current
// second (0 to 990 in steps of 10). Only the tick handler writes them; the
// log reads them from any context.
//
extern volatile uint32_t g_ulTime;
extern volatile uint32_t g_ulTimeCount;

#endif // KEYVANE_APP_CLOCK_H
