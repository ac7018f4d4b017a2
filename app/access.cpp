//*****************************************************************************
//
// access.cpp - The 100 Hz system tick of the panel.
//
// The tick keeps the application clock that dates the log lines. It starts
// at 26 February 2008, 14:00:00 at every start-up; nothing ever sets it.
//
//*****************************************************************************

#include <stdint.h>

#include "app/clock.h"
#include "app/main.h"
#include "platform/hw_access.h"
#include "platform/vectors.h"

volatile uint32_t g_ulTime = 1204034400;
volatile uint32_t g_ulTimeCount;

#define MS_PER_TICK 10

void
SysTickIntHandler(void)
{
    HWREGBITW(&g_ulFlags, FLAG_TICK) = 1;

    uint32_t ulCount = g_ulTimeCount + MS_PER_TICK;
    if(ulCount >= 1000)
    {
        g_ulTime = g_ulTime + 1;
        ulCount -= 1000;
        HWREGBITW(&g_ulFlags, FLAG_CLOCK) = !HWREGBITW(&g_ulFlags, FLAG_CLOCK);
    }
    g_ulTimeCount = ulCount;
}
