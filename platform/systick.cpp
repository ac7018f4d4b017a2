//*****************************************************************************
//
// systick.cpp - The Cortex-M3 system tick timer.
//
//*****************************************************************************

#include "platform/systick.h"

#include "platform/hw_access.h"
#include "platform/hw_nvic.h"

void SysTickEnable(void)
{
    HWREG(NVIC_ADDR_TICK_CTRL) |= NVIC_TICK_CTRL_ENABLE |
                                  NVIC_TICK_CTRL_CPU_CLOCK;
}

void SysTickIntEnable(void)
{
    HWREG(NVIC_ADDR_TICK_CTRL) |= NVIC_TICK_CTRL_INT;
}

void SysTickIntDisable(void)
{
    HWREG(NVIC_ADDR_TICK_CTRL) &= ~NVIC_TICK_CTRL_INT;
}

void SysTickPeriodSet(uint32_t ulPeriod)
{
    //
    // The counter counts reload..0 inclusive, so a period of N clocks takes
    // a reload of N - 1.
    //
    HWREG(NVIC_ADDR_TICK_RELOAD) = ulPeriod - 1;
}
