//*****************************************************************************
//
// vectors.h - The interrupt vector table and the handlers it names.
//
// __vector_table has one entry per exception number, 0-59: the 16 processor
// exceptions and the microcontroller's interrupts 0-43. Entry 0 is not a
// handler but the initial stack pointer (the end of the image's only stack),
// stored as a pointer of the same type; the reserved entries 7-10 and 13 are
// null. On the panel the table is the first thing in the image. On the host
// the simulator dispatches through the same table, for example as
//
//     std::span<void (*const)()> sTable(__vector_table);
//
// and must treat entry 0 as data (never call it) and null entries as
// absent.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_VECTORS_H
#define KEYVANE_PLATFORM_VECTORS_H

#include <stdint.h>

typedef void (*tVectorEntry)(void);

inline constexpr uint32_t VECTOR_COUNT = 60;

//
// The stack that main and every handler run on.
//
inline constexpr uint32_t STACK_BYTES = 1536;

extern "C" const tVectorEntry __vector_table[VECTOR_COUNT];

//
// Entered at reset: hands over to the runtime start-up, which prepares the
// global data and calls main. The panel's is in platform/target/, the
// host's in platform/host_reset.cpp.
//
void ResetISR(void);

//
// The catch-all handlers: each stops the system in an endless loop, with
// its state intact for a debugger.
//
void NmiSR(void);
void FaultISR(void);
void IntDefaultHandler(void);

//
// Handlers of the subsystems, defined where their work is.
//
void SysTickIntHandler(void);      // exception 15, app/
void LogIntHandler(void);          // exception 22, UART 1, support/log.cpp
void TouchScreenIntHandler(void);  // exception 33, ADC sequence 3
void SoundIntHandler(void);        // exception 40, timer 2 B
void lwIPEthernetIntHandler(void); // exception 58, Ethernet controller

#endif // KEYVANE_PLATFORM_VECTORS_H
