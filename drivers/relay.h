//*****************************************************************************
//
// relay.h - The door-lock relay on port G pin 1: high energises it and
// releases the door, low locks.
//
//*****************************************************************************

#ifndef KEYVANE_DRIVERS_RELAY_H
#define KEYVANE_DRIVERS_RELAY_H

//
// Enables port G's clock, makes the pin an output and switches the relay
// off. Until then the pin is an undriven input.
//
void RelayInit(void);

//
// Each is one store to the port's masked data address, which changes pin 1
// only: safe from the main loop and from interrupt handlers alike.
//
void RelayEnable(void);
void RelayDisable(void);

#endif // KEYVANE_DRIVERS_RELAY_H
