//*****************************************************************************
//
// interrupt.h - Enabling interrupt sources at the processor, the global
// interrupt mask, and raising an interrupt by software.
//
// Interrupts are named by their exception number (the index into the vector
// table): the processor's own exceptions are 1-15, the microcontroller's
// interrupt n is exception n + 16.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_INTERRUPT_H
#define KEYVANE_PLATFORM_INTERRUPT_H

#include <stdint.h>

#include "platform/hw_types.h"

//
// Exception numbers of the sources that the panel uses.
//
inline constexpr uint32_t INT_MEM_FAULT = 4;
inline constexpr uint32_t INT_BUS_FAULT = 5;
inline constexpr uint32_t INT_USAGE_FAULT = 6;
inline constexpr uint32_t INT_SYSTICK = 15;
inline constexpr uint32_t INT_UART1 = 22;
inline constexpr uint32_t INT_ADC_SEQ3 = 33;
inline constexpr uint32_t INT_TIMER2B = 40;
inline constexpr uint32_t INT_ETHERNET = 58;

//
// Addresses of the two interrupt set-enable words: exceptions 16-47, 48-79.
//
extern const uint32_t g_pulEnRegs[2];

//
// 4, 5, 6: the configurable faults; 15: the system tick's interrupt;
// 16-79: the microcontroller's interrupt. Any other number does nothing.
//
void IntEnable(uint32_t ulInterrupt);

//
// Masks one of the microcontroller's interrupts (16-79) at the interrupt
// controller; other numbers do nothing. A request that arrives meanwhile
// stays pending and is taken once IntEnable unmasks the source again.
//
void IntDisable(uint32_t ulInterrupt);

//
// Both return true if interrupts were masked before the call, so that a
// critical section can nest: leave it by unmasking only if this was false.
//
tBoolean IntMasterEnable(void);
tBoolean IntMasterDisable(void);

//
// Makes interrupt ulInterrupt (an exception number, 16-79) pending, as if
// its peripheral had raised it; other numbers do nothing. The handler runs
// as soon as the interrupt is enabled and no handler is active.
//
void IntTrigger(uint32_t ulInterrupt);

#endif // KEYVANE_PLATFORM_INTERRUPT_H
