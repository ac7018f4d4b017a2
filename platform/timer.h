//*****************************************************************************
//
// timer.h - General-purpose timers, used as two 16-bit halves A and B.
//
// ulTimer selects halves: a function that sets something acts on half A if
// any of bits 7-0 is set and on half B if any of bits 15-8 is set.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_TIMER_H
#define KEYVANE_PLATFORM_TIMER_H

#include <stdint.h>

#include "platform/hw_types.h"

inline constexpr uint32_t TIMER_A = 0x00FF;
inline constexpr uint32_t TIMER_B = 0xFF00;
inline constexpr uint32_t TIMER_BOTH = 0xFFFF;

//
// TimerConfigure words: bits 31-24 to the configuration register, bits 7-0
// the mode of half A, bits 15-8 that of half B. In a mode byte bits 1-0 are
// the mode and bit 3 selects PWM.
//
inline constexpr uint32_t TIMER_CFG_PAIR = 0x04000000; // two 16-bit timers
inline constexpr uint32_t TIMER_MODE_ONE_SHOT = 0x01;
inline constexpr uint32_t TIMER_MODE_PERIODIC = 0x02;
inline constexpr uint32_t TIMER_MODE_CAPTURE = 0x03;
inline constexpr uint32_t TIMER_MODE_PWM = 0x08;

//
// Interrupt flags.
//
inline constexpr uint32_t TIMER_INT_B_TIMEOUT = 0x100;

void TimerConfigure(uint32_t ulBase, uint32_t ulConfig);
void TimerEnable(uint32_t ulBase, uint32_t ulTimer);
void TimerDisable(uint32_t ulBase, uint32_t ulTimer);
void TimerControlLevel(uint32_t ulBase, uint32_t ulTimer, tBoolean bInvert);
void TimerControlTrigger(uint32_t ulBase, uint32_t ulTimer, tBoolean bEnable);
void TimerPrescaleSet(uint32_t ulBase, uint32_t ulTimer, uint32_t ulValue);

//
// Half A's prescaler for exactly TIMER_A, half B's for any other selector.
//
uint32_t TimerPrescaleGet(uint32_t ulBase, uint32_t ulTimer);

void TimerLoadSet(uint32_t ulBase, uint32_t ulTimer, uint32_t ulValue);
void TimerMatchSet(uint32_t ulBase, uint32_t ulTimer, uint32_t ulValue);
void TimerIntEnable(uint32_t ulBase, uint32_t ulIntFlags);
void TimerIntClear(uint32_t ulBase, uint32_t ulIntFlags);

#endif // KEYVANE_PLATFORM_TIMER_H
