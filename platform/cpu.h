//*****************************************************************************
//
// cpu.h - The processor's global interrupt mask (PRIMASK) and its one
// atomic byte operation.
//
// CPUIdlePoll, for loops that wait on RAM alone, is in platform/hw_access.h
// because it is part of how the two builds differ.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_CPU_H
#define KEYVANE_PLATFORM_CPU_H

#include <stdint.h>

//
// Each returns PRIMASK as it was before the call (1: interrupts were
// masked), then masks (cpsid) or unmasks (cpsie) interrupts.
//
uint32_t CPUcpsid(void);
uint32_t CPUcpsie(void);

//
// One atomic attempt to change *pucByte from 0 to 1, for a lock that an
// interrupt handler may also try to take: 0 if the byte was 0 and is now 1,
// non-zero if it was already 1 or the attempt was disturbed. It never
// retries and never waits, so a handler that interrupted the holder gives
// up at once instead of spinning forever.
//
uint32_t CPUByteLockTry(unsigned char *pucByte);

#endif // KEYVANE_PLATFORM_CPU_H
