//*****************************************************************************
//
// swupdate.h - Handing the panel to the boot loader for a firmware update.
//
//*****************************************************************************

#ifndef KEYVANE_NET_SWUPDATE_H
#define KEYVANE_NET_SWUPDATE_H

//
// Stops every interrupt source (all of them in the interrupt controller, and
// the tick) and calls the boot loader through the supervisor-call entry of
// its vector table at flash address 0. Does not return. Called in thread
// mode once the application has decided to update.
//
void SoftwareUpdateBegin(void);

#endif // KEYVANE_NET_SWUPDATE_H
