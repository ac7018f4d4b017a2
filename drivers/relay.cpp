//*****************************************************************************
//
// relay.cpp - The door-lock relay.
//
//*****************************************************************************

#include "drivers/relay.h"

#include "platform/gpio.h"
#include "platform/hw_memmap.h"
#include "platform/sysctl.h"

#define RELAY_PORT GPIO_PORTG_BASE
#define RELAY_PIN  GPIO_PIN_1

void
RelayInit(void)
{
    // The port's registers answer only once its clock runs, so this must precede both pin calls.
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOG);
    GPIOPinTypeGPIOOutput(RELAY_PORT, RELAY_PIN);
    GPIOPinWrite(RELAY_PORT, RELAY_PIN, 0);
}

void
RelayEnable(void)
{
    // The value is a bit mask, not a flag: pin 1 is 0x02, so passing 1 would drive it low.
    GPIOPinWrite(RELAY_PORT, RELAY_PIN, RELAY_PIN);
}

void
RelayDisable(void)
{
    GPIOPinWrite(RELAY_PORT, RELAY_PIN, 0);
}
