//*****************************************************************************
//
// bootcall.cpp - Calling a routine outside the image by its address.
//
//*****************************************************************************

#include "platform/bootcall.h"

#if !defined(KEYVANE_TARGET)
#include <cstdio>
#include <cstdlib>

//
// Provided by the simulator's boot loader model (sim/board/bootloader.cpp).
// Weak, so that unit tests on a fake register port, which have no boot
// loader, still link; reaching it there is reported below.
//
extern "C" void SimCallAddress(uint32_t ulAddr) __attribute__((weak));
#endif

void
PlatformCallAddress(uint32_t ulAddr)
{
#if defined(KEYVANE_TARGET)
    ((void (*)(void))ulAddr)();
#else
    if(!SimCallAddress)
    {
        std::fprintf(stderr, "keyvane: the firmware called 0x%08X, but this "
                     "program has no simulated boot loader\n",
                     (unsigned)ulAddr);
        std::abort();
    }
    SimCallAddress(ulAddr);
#endif
}
