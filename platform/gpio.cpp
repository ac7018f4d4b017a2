//*****************************************************************************
//
// gpio.cpp - GPIO ports.
//
//*****************************************************************************

#include "platform/gpio.h"

#include "platform/hw_access.h"
#include "platform/hw_gpio.h"

namespace
{
void PinsSetOrClear(uint32_t ulAddr, uint8_t ucPins, bool bSet)
{
    if(bSet)
    {
        HWREG(ulAddr) |= ucPins;
    }
    else
    {
        HWREG(ulAddr) &= ~(uint32_t)ucPins;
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
