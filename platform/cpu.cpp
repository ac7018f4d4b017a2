//*****************************************************************************
//
// cpu.cpp - The processor's global interrupt mask (PRIMASK) and its one
// atomic byte operation.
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

//
// One exclusive load of the byte and, if it reads 0, one exclusive store of
// 1. The store reports 0 on success and 1 if the exclusive monitor was lost
// (an interrupt came between the two, and may have taken the lock itself);
// a byte that reads 1 leaves the result at 1. Either way the caller sees
// busy.
//
uint32_t CPUByteLockTry(unsigned char *pucByte)
{
    uint32_t ulValue, ulResult;

    __asm volatile("    mov      %1, #1\n"
                   "    ldrexb   %0, [%2]\n"
                   "    cmp      %0, #0\n"
                   "    itt      eq\n"
                   "    moveq    %0, #1\n"
                   "    strexbeq %1, %0, [%2]\n"
                   : "=&r"(ulValue), "=&r"(ulResult)
                   : "r"(pucByte)
                   : "cc", "memory");

    return ulResult;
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

//
// A host atomic exchange: indivisible whatever the simulator counts as a
// preemption point, now or later.
//
uint32_t CPUByteLockTry(unsigned char *pucByte)
{
    return __atomic_exchange_n(pucByte, (unsigned char)1, __ATOMIC_ACQ_REL) ? 1
                                                                            : 0;
}

#endif
