//*****************************************************************************
//
// hw_nvic.h - Registers of the Cortex-M3 system control space that the
// firmware uses: the system tick, the interrupt set-enable words, the system
// handler control register and the software trigger.
//
// These are absolute addresses; the block never moves.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_NVIC_H
#define KEYVANE_PLATFORM_HW_NVIC_H

#include <stdint.h>

inline constexpr uint32_t NVIC_ADDR_TICK_CTRL = 0xE000E010;
inline constexpr uint32_t NVIC_ADDR_TICK_RELOAD = 0xE000E014;
inline constexpr uint32_t NVIC_ADDR_TICK_CURRENT = 0xE000E018;
inline constexpr uint32_t NVIC_ADDR_SET_ENABLE0 = 0xE000E100; // exceptions 16-47
inline constexpr uint32_t NVIC_ADDR_SET_ENABLE1 = 0xE000E104; // exceptions 48-79
inline constexpr uint32_t NVIC_ADDR_CLEAR_ENABLE0 = 0xE000E180; // exceptions 16-47
inline constexpr uint32_t NVIC_ADDR_CLEAR_ENABLE1 = 0xE000E184; // exceptions 48-79
inline constexpr uint32_t NVIC_ADDR_HANDLER_CTRL = 0xE000ED24;
inline constexpr uint32_t NVIC_ADDR_SW_TRIGGER = 0xE000EF00;

//
// System tick control.
//
inline constexpr uint32_t NVIC_TICK_CTRL_ENABLE = 0x00000001;
inline constexpr uint32_t NVIC_TICK_CTRL_INT = 0x00000002;
inline constexpr uint32_t NVIC_TICK_CTRL_CPU_CLOCK = 0x00000004;

//
// System handler control: enables of the three configurable faults.
//
inline constexpr uint32_t NVIC_HANDLER_MEM_FAULT_EN = 0x00010000;
inline constexpr uint32_t NVIC_HANDLER_BUS_FAULT_EN = 0x00020000;
inline constexpr uint32_t NVIC_HANDLER_USAGE_FAULT_EN = 0x00040000;

#endif // KEYVANE_PLATFORM_HW_NVIC_H
