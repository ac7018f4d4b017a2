//*****************************************************************************
//
// swupdate.cpp - The firmware-update hand-off to the boot loader.
//
//*****************************************************************************

#include "net/swupdate.h"

#include <stdint.h>

#include "platform/bootcall.h"
#include "platform/hw_access.h"
#include "platform/systick.h"

//
// The interrupt controller's clear-enable words: interrupts 0-31 and 32-63.
//
#define SWUPDATE_NVIC_CLEAR_ENABLE0 0xE000E180
#define SWUPDATE_NVIC_CLEAR_ENABLE1 0xE000E184

//
// The boot loader's vector table sits at the bottom of flash; its entry 11,
// the supervisor call, is where it takes an update request.
//
#define SWUPDATE_BOOT_LOADER_SVC 0x0000002C

void
SoftwareUpdateBegin(void)
{
    //
    // The boot loader must not be entered by any of our handlers. The
    // peripherals keep running; only their interrupts are cut off, and the
    // processor's own mask is left alone.
    //
    HWREG(SWUPDATE_NVIC_CLEAR_ENABLE0) = 0xFFFFFFFF;
    HWREG(SWUPDATE_NVIC_CLEAR_ENABLE1) = 0xFFFFFFFF;
    SysTickIntDisable();

    //
    // The table really is at address 0; GCC takes a load from so low an
    // address for an offset from a null pointer and warns.
    //
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    PlatformCallAddress(HWREG(SWUPDATE_BOOT_LOADER_SVC));
#pragma GCC diagnostic pop

    //
    // The boot loader never comes back here.
    //
    for(;;)
    {
        CPUIdlePoll();
    }
}
