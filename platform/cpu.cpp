//*****************************************************************************
//
// cpu.cpp - The processor's global interrupt mask (PRIMASK).
//
//*****************************************************************************

#include "platform/cpu.h"

#include "platform/hw_access.h"

#if defined(KEYVANE_TARGET)

//
// The "memory" clobbers keep the compiler from moving loads and stores of
// shared data across the edges of a critical section.
//
uint32_t CPUcpsid(void)
{
    uint32_t ulRet;

    __asm volatile("mrs     %0, PRIMASK\n"
                   "cpsid   i\n"
                   : "=r"(ulRet)
                   :
                   : "memory");
    return ulRet;
}

uint32_t CPUcpsie(void)
{
    uint32_t ulRet;

    __asm volatile("mrs     %0, PRIMASK\n"
                   "cpsie   i\n"
                   : "=r"(ulRet)
                   :
                   : "memory");
    return ulRet;
}

#else

uint32_t CPUcpsid(void)
{
    return SimPrimaskSwap(1);
}

uint32_t CPUcpsie(void)
{
    return SimPrimaskSwap(0);
}

#endif
