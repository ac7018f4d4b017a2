//*****************************************************************************
//
// cpu.h - The processor's global interrupt mask (PRIMASK).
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

#endif // KEYVANE_PLATFORM_CPU_H
