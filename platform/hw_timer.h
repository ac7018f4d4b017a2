//*****************************************************************************
//
// hw_timer.h - Registers and fields of a general-purpose timer (offsets from
// the timer's base).
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_TIMER_H
#define KEYVANE_PLATFORM_HW_TIMER_H

#include <stdint.h>

inline constexpr uint32_t TIMER_OFF_CONFIG = 0x00;
inline constexpr uint32_t TIMER_OFF_MODE_A = 0x04;
inline constexpr uint32_t TIMER_OFF_MODE_B = 0x08;
inline constexpr uint32_t TIMER_OFF_CONTROL = 0x0C;
inline constexpr uint32_t TIMER_OFF_INT_MASK = 0x18;
inline constexpr uint32_t TIMER_OFF_INT_CLEAR = 0x24;
inline constexpr uint32_t TIMER_OFF_LOAD_A = 0x28;
inline constexpr uint32_t TIMER_OFF_LOAD_B = 0x2C;
inline constexpr uint32_t TIMER_OFF_MATCH_A = 0x30;
inline constexpr uint32_t TIMER_OFF_MATCH_B = 0x34;
inline constexpr uint32_t TIMER_OFF_PRESCALE_A = 0x38;
inline constexpr uint32_t TIMER_OFF_PRESCALE_B = 0x3C;

//
// Control register: each bit of half A has its half B twin 8 bits higher.
//
inline constexpr uint32_t TIMER_CTL_A_ENABLE = 0x00000001;
inline constexpr uint32_t TIMER_CTL_A_ADC_TRIGGER = 0x00000020;
inline constexpr uint32_t TIMER_CTL_A_PWM_INVERT = 0x00000040;
inline constexpr uint32_t TIMER_CTL_B_ENABLE = 0x00000100;
inline constexpr uint32_t TIMER_CTL_B_ADC_TRIGGER = 0x00002000;
inline constexpr uint32_t TIMER_CTL_B_PWM_INVERT = 0x00004000;

//
// Always ORed into both mode registers by TimerConfigure.
//
inline constexpr uint32_t TIMER_MODE_FIXED_BITS = 0x00000200;

#endif // KEYVANE_PLATFORM_HW_TIMER_H
