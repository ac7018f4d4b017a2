//*****************************************************************************
//
// bootcall.h - Calling a routine that lives outside the image, named by its
// 32-bit address (the boot loader's entries, read from its vector table).
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_BOOTCALL_H
#define KEYVANE_PLATFORM_BOOTCALL_H

#include <stdint.h>

//
// Calls the routine at ulAddr (with the Thumb bit, as a vector table holds
// it). On the panel this is a plain indirect call. On the host a bus address
// is not code: the simulator decides what the routine at that address does
// (its boot loader model takes the panel over and ends the run).
//
void PlatformCallAddress(uint32_t ulAddr);

#endif // KEYVANE_PLATFORM_BOOTCALL_H
