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

//
// A diagnostic and a failed assertion do what the platform says: nothing and
// a stop on the panel, a message and an abort in the simulator and tests.
//
#include "platform/diag.h"

#define LWIP_PLATFORM_DIAG(x)   PLATFORM_DIAG(x)
#define LWIP_PLATFORM_ASSERT(x) PLATFORM_ASSERT(x)

#endif // KEYVANE_NET_ARCH_CC_H
