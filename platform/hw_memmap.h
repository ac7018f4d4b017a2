//*****************************************************************************
//
// hw_memmap.h - Where each block of the microcontroller sits on the bus.
//
// Only the instances that the panel uses are listed.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_MEMMAP_H
#define KEYVANE_PLATFORM_HW_MEMMAP_H

#include <stdint.h>

//
// On-chip peripherals.
//
inline constexpr uint32_t GPIO_PORTA_BASE = 0x40004000;
inline constexpr uint32_t GPIO_PORTB_BASE = 0x40005000;
inline constexpr uint32_t GPIO_PORTC_BASE = 0x40006000;
inline constexpr uint32_t GPIO_PORTD_BASE = 0x40007000;
inline constexpr uint32_t SSI1_BASE = 0x40009000;
inline constexpr uint32_t UART1_BASE = 0x4000D000;
inline constexpr uint32_t GPIO_PORTE_BASE = 0x40024000;
inline constexpr uint32_t GPIO_PORTF_BASE = 0x40025000;
inline constexpr uint32_t GPIO_PORTG_BASE = 0x40026000;
inline constexpr uint32_t TIMER0_BASE = 0x40030000;
inline constexpr uint32_t TIMER2_BASE = 0x40032000;
inline constexpr uint32_t ADC_BASE = 0x40038000;
inline constexpr uint32_t ETH_BASE = 0x40048000;
inline constexpr uint32_t SYSCTL_BASE = 0x400FE000;

//
// The processor's own system control space: system tick, interrupt
// controller, system handler control and the software trigger.
//
inline constexpr uint32_t NVIC_BASE = 0xE000E000;
inline constexpr uint32_t SYSTICK_BASE = 0xE000E010;

#endif // KEYVANE_PLATFORM_HW_MEMMAP_H
