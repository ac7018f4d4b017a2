//*****************************************************************************
//
// uart.h - UART configuration and non-blocking transmit.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_UART_H
#define KEYVANE_PLATFORM_UART_H

#include <stdint.h>

#include "platform/hw_types.h"

//
// Line control words (written as they are).
//
inline constexpr uint32_t UART_CONFIG_8N1 = 0x60;

//
// Interrupt flags.
//
inline constexpr uint32_t UART_INT_TX = 0x20;

//
// Disables the UART, programs the baud divisor for ulBaud from a UART clock
// of ulUARTClk Hz, writes ulConfig to the line control register, clears the
// flags and enables the UART. Below 16 clocks per bit the high-speed mode
// (8 clocks per bit) is used.
//
void UARTConfigSetExpClk(uint32_t ulBase, uint32_t ulUARTClk, uint32_t ulBaud,
                         uint32_t ulConfig);

void UARTEnable(uint32_t ulBase);

//
// Waits until the character in flight has left, then stops the UART and its
// FIFOs. The wait has no limit: an enabled UART always finishes a character
// in a fixed number of bit times, and there is no flow control to stall it.
//
void UARTDisable(uint32_t ulBase);

//
// False (and nothing written) if the transmit FIFO is full.
//
tBoolean UARTCharPutNonBlocking(uint32_t ulBase, uint8_t ucData);

void UARTIntEnable(uint32_t ulBase, uint32_t ulIntFlags);
void UARTIntDisable(uint32_t ulBase, uint32_t ulIntFlags);
void UARTIntClear(uint32_t ulBase, uint32_t ulIntFlags);

#endif // KEYVANE_PLATFORM_UART_H
