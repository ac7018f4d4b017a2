//*****************************************************************************
//
// cc.h - What lwIP needs to know about the compiler and the processor.
//
// Both builds are GCC builds with the C library's <stdint.h>,
// <inttypes.h>, <limits.h> and <ctype.h> (newlib-nano on the panel, glibc on
// the host), so lwIP's own defaults in lwip/arch.h cover the types, the
// print formats and the structure packing. What is left is the type of a
// saved interrupt state and what a failed assertion does.
//
//*****************************************************************************

#ifndef KEYVANE_NET_ARCH_CC_H
#define KEYVANE_NET_ARCH_CC_H

#include <stdint.h>

//
// Byte order: lwip/arch.h takes little-endian unless the C library says
// otherwise, which is right for both builds.
//

//
// The interrupt state saved by sys_arch_protect: 1 if interrupts were
// already masked on entry, else 0. Without an OS lwIP takes this type from
// here rather than from sys_arch.h.
//
typedef uint8_t sys_prot_t;

#if defined(KEYVANE_TARGET)

//
// The image carries no printf. A broken invariant stops the stack where it
// stands, with its state intact for a debugger, like the fault handlers do.
// The message is dropped so that its text takes no flash.
//
#define LWIP_PLATFORM_DIAG(x)                                                 \
    do                                                                        \
    {                                                                         \
    } while(0)
#define LWIP_PLATFORM_ASSERT(x)                                               \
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

#define LWIP_PLATFORM_DIAG(x)                                                 \
    do                                                                        \
    {                                                                         \
        printf x;                                                             \
    } while(0)
#define LWIP_PLATFORM_ASSERT(x)                                               \
    do                                                                        \
    {                                                                         \
        fprintf(stderr, "lwIP assertion \"%s\" failed at %s:%d\n", x,         \
                __FILE__, __LINE__);                                          \
        fflush(stderr);                                                       \
        abort();                                                              \
    } while(0)

#endif

#endif // KEYVANE_NET_ARCH_CC_H
