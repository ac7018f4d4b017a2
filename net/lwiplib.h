//*****************************************************************************
//
// lwiplib.h - The glue that hosts the TCP/IP stack: its timers and the
// panel's address.
//
//*****************************************************************************

#ifndef KEYVANE_NET_LWIPLIB_H
#define KEYVANE_NET_LWIPLIB_H

#include <stdint.h>

//
// Called by the system tick with the milliseconds since the previous call.
// The stack's timers run in the Ethernet interrupt, which this raises.
//
void lwIPTimer(uint32_t ulTimeMS);

//
// The interface's IP address as the stack stores it (network order: the
// first number of the dotted form in bits 7-0); 0 while it has none.
//
uint32_t lwIPLocalIPAddrGet(void);

#endif // KEYVANE_NET_LWIPLIB_H
