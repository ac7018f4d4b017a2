//*****************************************************************************
//
// hw_uart.h - Registers and fields of a UART (offsets from the UART's base).
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_UART_H
#define KEYVANE_PLATFORM_HW_UART_H

#include <stdint.h>

inline constexpr uint32_t UART_OFF_DATA = 0x00;
inline constexpr uint32_t UART_OFF_FLAGS = 0x18;
inline constexpr uint32_t UART_OFF_BAUD_INT = 0x24;
inline constexpr uint32_t UART_OFF_BAUD_FRAC = 0x28;
inline constexpr uint32_t UART_OFF_LINE_CTRL = 0x2C;
inline constexpr uint32_t UART_OFF_CONTROL = 0x30;
inline constexpr uint32_t UART_OFF_INT_MASK = 0x38;
inline constexpr uint32_t UART_OFF_INT_CLEAR = 0x44;

inline constexpr uint32_t UART_FLAGS_BUSY = 0x00000008;
inline constexpr uint32_t UART_FLAGS_TX_FULL = 0x00000020;

inline constexpr uint32_t UART_LINE_FIFO_ENABLE = 0x00000010;

inline constexpr uint32_t UART_CONTROL_ENABLE = 0x00000001;
inline constexpr uint32_t UART_CONTROL_HIGH_SPEED = 0x00000020;
inline constexpr uint32_t UART_CONTROL_TX_ENABLE = 0x00000100;
inline constexpr uint32_t UART_CONTROL_RX_ENABLE = 0x00000200;

//
// The baud divisor is kept in units of 1/64: its low six bits go to the
// fractional register.
//
inline constexpr uint32_t UART_BAUD_FRAC_BITS = 6;

#endif // KEYVANE_PLATFORM_HW_UART_H
