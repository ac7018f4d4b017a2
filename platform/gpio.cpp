//*****************************************************************************
//
// gpio.cpp - GPIO ports.
//
//*****************************************************************************

#include "platform/gpio.h"

#include "platform/cpu.h"
#include "platform/hw_access.h"
#include "platform/hw_gpio.h"

namespace
{
//
// Pins of one port belong to different contexts (the touch plates, moved
// by the ADC interrupt, share port C's registers with the speaker pin that
// the main loop hands to the timer), so the read and the write of a
// register go together, with interrupts masked.
//
void PinsSetOrClear(uint32_t ulAddr, uint8_t ucPins, bool bSet)
{
    uint32_t ulMasked = CPUcpsid();

    if(bSet)
    {
        HWREG(ulAddr) |= ucPins;
    }
    else
    {
        HWREG(ulAddr) &= ~(uint32_t)ucPins;
    }

    if(!ulMasked)
    {
        CPUcpsie();
    }
}
} // namespace

void GPIODirModeSet(uint32_t ulPort, uint8_t ucPins, uint32_t ulPinIO)
{
    PinsSetOrClear(ulPort + GPIO_OFF_DIRECTION, ucPins, ulPinIO & 1);
    PinsSetOrClear(ulPort + GPIO_OFF_ALT_FUNC, ucPins, ulPinIO & 2);
}

void GPIOPadConfigSet(uint32_t ulPort, uint8_t ucPins, uint32_t ulStrength,
                      uint32_t ulPinType)
{
    PinsSetOrClear(ulPort + GPIO_OFF_DRIVE_2MA, ucPins, ulStrength & 1);
    PinsSetOrClear(ulPort + GPIO_OFF_DRIVE_4MA, ucPins, ulStrength & 2);
    PinsSetOrClear(ulPort + GPIO_OFF_DRIVE_8MA, ucPins, ulStrength & 4);
    PinsSetOrClear(ulPort + GPIO_OFF_SLEW, ucPins, ulStrength & 8);
    PinsSetOrClear(ulPort + GPIO_OFF_OPEN_DRAIN, ucPins, ulPinType & 1);
    PinsSetOrClear(ulPort + GPIO_OFF_PULL_UP, ucPins, ulPinType & 2);
    PinsSetOrClear(ulPort + GPIO_OFF_PULL_DOWN, ucPins, ulPinType & 4);
    PinsSetOrClear(ulPort + GPIO_OFF_DIGITAL, ucPins, ulPinType & 8);
    PinsSetOrClear(ulPort + GPIO_OFF_ANALOG, ucPins, ulPinType == 0);
}

void GPIOPinWrite(uint32_t ulPort, uint8_t ucPins, uint8_t ucVal)
{
    HWREG(GPIODataAddr(ulPort, ucPins)) = ucVal;
}

uint8_t GPIOPinRead(uint32_t ulPort, uint8_t ucPins)
{
    return (uint8_t)HWREG(GPIODataAddr(ulPort, ucPins));
}

void GPIOPinTypeGPIOOutput(uint32_t ulPort, uint8_t ucPins)
{
    GPIOPadConfigSet(ulPort, ucPins, 1, 8);
    GPIODirModeSet(ulPort, ucPins, 1);
}

void GPIOPinTypeSSI(uint32_t ulPort, uint8_t ucPins)
{
    GPIODirModeSet(ulPort, ucPins, 2);
    GPIOPadConfigSet(ulPort, ucPins, 1, 8);
}

void GPIOPinTypeTimer(uint32_t ulPort, uint8_t ucPins)
{
    GPIODirModeSet(ulPort, ucPins, 2);
    GPIOPadConfigSet(ulPort, ucPins, 1, 8);
}

void GPIOPinTypeUART(uint32_t ulPort, uint8_t ucPins)
{
    GPIODirModeSet(ulPort, ucPins, 2);
    GPIOPadConfigSet(ulPort, ucPins, 1, 8);
}
