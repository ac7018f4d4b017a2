//*****************************************************************************
//
// lwiplib.h - The glue that hosts the TCP/IP stack: start-up, its timers,
// the Ethernet interrupt and the panel's address.
//
//*****************************************************************************

#ifndef KEYVANE_NET_LWIPLIB_H
#define KEYVANE_NET_LWIPLIB_H

#include <stdint.h>

//
// Address modes of lwIPInit.
//
#define IPADDR_USE_STATIC 0
#define IPADDR_USE_DHCP   1
#define IPADDR_USE_AUTOIP 2

//
// Starts the controller and the stack with the six-byte MAC address. In
// static mode the address, netmask and gateway are in host order (the first
// number of the dotted form in bits 31-24); the other modes ignore them.
// Called once, in thread mode. From within this call on the Ethernet
// interrupt runs the stack; any later start-up call into the stack from
// thread mode must be made with that interrupt masked (IntDisable).
//
void lwIPInit(const unsigned char *pucMAC, uint32_t ulIPAddr,
              uint32_t ulNetMask, uint32_t ulGWAddr, uint32_t ulIPMode);

//
// Called by the system tick with the milliseconds since the previous call.
// The stack's timers run in the Ethernet interrupt, which this raises.
//
void lwIPTimer(uint32_t ulTimeMS);

//
// The Ethernet interrupt: received frames, transmit restart, the wiring
// switch and every stack timer.
//
void lwIPEthernetIntHandler(void);

//
// The interface's IP address as the stack stores it (network order: the
// first number of the dotted form in bits 7-0); 0 while it has none.
//
uint32_t lwIPLocalIPAddrGet(void);

#endif // KEYVANE_NET_LWIPLIB_H
