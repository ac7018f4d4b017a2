//*****************************************************************************
//
// swupdate.h - The firmware-update trigger: a UDP listener for the magic
// packet that names this panel, and the hand-off to the boot loader.
//
//*****************************************************************************

#ifndef KEYVANE_NET_SWUPDATE_H
#define KEYVANE_NET_SWUPDATE_H

#include <stdint.h>

//
// Called from the Ethernet interrupt when a magic packet for this panel has
// arrived; it should only note the request.
//
typedef void (*tSoftwareUpdateRequested)(void);

//
// Reads the MAC address from the flash user registers and listens on UDP
// port 9. At start-up after lwIPInit, with the Ethernet interrupt masked.
// pfnCallback may be null.
//
void SoftwareUpdateInit(tSoftwareUpdateRequested pfnCallback);

//
// Magic packets for this panel that were refused because they came from
// outside the panel's own subnet, or before it had an address.
//
uint32_t SoftwareUpdateRefusedCount(void);

//
// Stops every interrupt source (all of them in the interrupt controller, and
// the tick) and calls the boot loader through the supervisor-call entry of
// its vector table at flash address 0. Does not return. Called in thread
// mode once the application has decided to update.
//
void SoftwareUpdateBegin(void);

#endif // KEYVANE_NET_SWUPDATE_H
