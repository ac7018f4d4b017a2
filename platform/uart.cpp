//*****************************************************************************
//
// uart.cpp - UART configuration and non-blocking transmit.
//
//*****************************************************************************

#include "platform/uart.h"

#include "platform/hw_access.h"
#include "platform/hw_uart.h"

namespace
{
//
// Unsigned division as the Cortex-M3 does it with its divide-by-zero trap
// off (the reset state): n / 0 is 0. The host gives the same result instead
// of a trap, so a bad argument behaves alike on both builds.
//
uint64_t DivOrZero(uint64_t ullNum, uint64_t ullDen)
{
    return ullDen ? ullNum / ullDen : 0;
}
} // namespace

void UARTConfigSetExpClk(uint32_t ulBase, uint32_t ulUARTClk, uint32_t ulBaud,
                         uint32_t ulConfig)
{
    UARTDisable(ulBase);

    if((uint64_t)ulUARTClk < 16 * (uint64_t)ulBaud)
    {
        //
        // High-speed mode samples each bit 8 times instead of 16, which
        // the divisor below accounts for as a doubled clock.
        //
        HWREG(ulBase + UART_OFF_CONTROL) |= UART_CONTROL_HIGH_SPEED;
        ulBaud /= 2;
    }
    else
    {
        HWREG(ulBase + UART_OFF_CONTROL) &= ~UART_CONTROL_HIGH_SPEED;
    }

    //
    // The divisor in 1/64 units, rounded to nearest: 64 x clk / (16 x baud)
    // with one more bit kept for the rounding.
    //
    uint32_t ulDiv = (uint32_t)((DivOrZero(8 * (uint64_t)ulUARTClk, ulBaud) +
                                 1) / 2);

    HWREG(ulBase + UART_OFF_BAUD_INT) = ulDiv >> UART_BAUD_FRAC_BITS;
    HWREG(ulBase + UART_OFF_BAUD_FRAC) = ulDiv &
                                         ((1u << UART_BAUD_FRAC_BITS) - 1);
    HWREG(ulBase + UART_OFF_LINE_CTRL) = ulConfig;
    HWREG(ulBase + UART_OFF_FLAGS) = 0;

    UARTEnable(ulBase);
}

void UARTEnable(uint32_t ulBase)
{
    HWREG(ulBase + UART_OFF_LINE_CTRL) |= UART_LINE_FIFO_ENABLE;
    HWREG(ulBase + UART_OFF_CONTROL) |= UART_CONTROL_ENABLE |
                                        UART_CONTROL_TX_ENABLE |
                                        UART_CONTROL_RX_ENABLE;
}

void UARTDisable(uint32_t ulBase)
{
    while(HWREG(ulBase + UART_OFF_FLAGS) & UART_FLAGS_BUSY)
    {
    }
    HWREG(ulBase + UART_OFF_LINE_CTRL) &= ~UART_LINE_FIFO_ENABLE;
    HWREG(ulBase + UART_OFF_CONTROL) &= ~(UART_CONTROL_ENABLE |
                                          UART_CONTROL_TX_ENABLE |
                                          UART_CONTROL_RX_ENABLE);
}

tBoolean UARTCharPutNonBlocking(uint32_t ulBase, uint8_t ucData)
{
    if(HWREG(ulBase + UART_OFF_FLAGS) & UART_FLAGS_TX_FULL)
    {
        return false;
    }
    HWREG(ulBase + UART_OFF_DATA) = ucData;
    return true;
}

void UARTIntEnable(uint32_t ulBase, uint32_t ulIntFlags)
{
    HWREG(ulBase + UART_OFF_INT_MASK) |= ulIntFlags;
}

void UARTIntDisable(uint32_t ulBase, uint32_t ulIntFlags)
{
    HWREG(ulBase + UART_OFF_INT_MASK) &= ~ulIntFlags;
}

void UARTIntClear(uint32_t ulBase, uint32_t ulIntFlags)
{
    HWREG(ulBase + UART_OFF_INT_CLEAR) = ulIntFlags;
}
