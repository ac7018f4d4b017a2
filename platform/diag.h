//*****************************************************************************
//
// diag.h - What a diagnostic message and a broken invariant do, for code
// that the firmware takes from elsewhere (the network stack's port header
// maps its own macros onto these). Plain C, since that code is C.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_DIAG_H
#define KEYVANE_PLATFORM_DIAG_H

#if defined(KEYVANE_TARGET)

//
// The image carries no printf. A broken invariant stops where it stands,
// with the state intact for a debugger, like the fault handlers do. The
// message is dropped so that its text takes no flash.
//
#define PLATFORM_DIAG(x)                                                      \
    do                                                                        \
    {                                                                         \
    } while(0)
#define PLATFORM_ASSERT(x)                                                    \
    do                                                                        \
    {                                                                         \
        for(;;)                                                               \
        {                                                                     \
        }                                                                     \
    } while(0)

#else

//
// In the simulator and the tests a broken invariant must fail loudly.
//
#include <stdio.h>
#include <stdlib.h>

#define PLATFORM_DIAG(x)                                                      \
    do                                                                        \
    {                                                                         \
        printf x;                                                             \
    } while(0)
#define PLATFORM_ASSERT(x)                                                    \
    do                                                                        \
    {                                                                         \
        fprintf(stderr, "assertion \"%s\" failed at %s:%d\n", x, __FILE__,    \
                __LINE__);                                                    \
        fflush(stderr);                                                       \
        abort();                                                              \
    } while(0)

#endif

#endif // KEYVANE_PLATFORM_DIAG_H
