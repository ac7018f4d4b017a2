//*****************************************************************************
//
// systick.h - The Cortex-M3 system tick timer.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_SYSTICK_H
#define KEYVANE_PLATFORM_SYSTICK_H

#include <stdint.h>

//
// Starts the counter, clocked by the processor clock.
//
void SysTickEnable(void);

void SysTickIntEnable(void);
void SysTickIntDisable(void);

//
// ulPeriod is the number of processor clocks between ticks, 1 to 16,777,216.
//
void SysTickPeriodSet(uint32_t ulPeriod);

#endif // KEYVANE_PLATFORM_SYSTICK_H
