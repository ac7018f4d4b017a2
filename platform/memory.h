//*****************************************************************************
//
// memory.h - Whether bytes handed to the network stack must be copied.
//
// The stack can send straight from memory that never changes; bytes in RAM
// may change before they are sent and acknowledged, so it must copy them.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_MEMORY_H
#define KEYVANE_PLATFORM_MEMORY_H

#include <stdint.h>

#include "platform/hw_types.h"

#if defined(KEYVANE_TARGET)

//
// On the panel, flash lies below the SRAM at 0x20000000: everything below
// that address is read-only.
//
static inline tBoolean
MemoryMustCopy(const void *pvData, const void *pvBuffer, uint32_t ulBufferLen)
{
    (void)pvBuffer;
    (void)ulBufferLen;
    return (uintptr_t)pvData >= 0x20000000;
}

#else

//
// On the host an address tells nothing about the memory behind it; the only
// RAM that the caller sends from is its own buffer, given here.
//
static inline tBoolean
MemoryMustCopy(const void *pvData, const void *pvBuffer, uint32_t ulBufferLen)
{
    const unsigned char *pucData = (const unsigned char *)pvData;
    const unsigned char *pucBuffer = (const unsigned char *)pvBuffer;
    return (pucBuffer != 0) && (pucData >= pucBuffer) &&
           (pucData < pucBuffer + ulBufferLen);
}

#endif

#endif // KEYVANE_PLATFORM_MEMORY_H
