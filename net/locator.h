//*****************************************************************************
//
// locator.h - The UDP device locator: answers a discovery request with the
// panel's MAC address and the application's title.
//
//*****************************************************************************

#ifndef KEYVANE_NET_LOCATOR_H
#define KEYVANE_NET_LOCATOR_H

//
// The three set-up calls, in this order, at start-up after lwIPInit (with
// the Ethernet interrupt masked, since LocatorInit reaches the stack).
//
void LocatorInit(void);
void LocatorMACAddrSet(unsigned char *pucMACArray);
void LocatorAppTitleSet(const char *pcAppTitle);

#endif // KEYVANE_NET_LOCATOR_H
