//*****************************************************************************
//
// lwiplib.cpp - Hosting the TCP/IP stack without an operating system.
//
// Every piece of stack work runs in one context, the Ethernet interrupt: the
// tick only advances a millisecond count and raises that interrupt by
// software, so the stack is never entered from two contexts at once.
//
//*****************************************************************************

#include <stdint.h>

#include "lwip/netif.h"
#include "net/lwiplib.h"
#include "platform/interrupt.h"

//
// The only network interface.
//
static struct netif g_sNetIF;

//
// Milliseconds since start-up; advanced only by the tick, read only by the
// Ethernet handler. It wraps after about 49.7 days, which the timers'
// unsigned differences absorb.
//
static volatile uint32_t g_ulLocalTimer;

void
lwIPTimer(uint32_t ulTimeMS)
{
    g_ulLocalTimer = g_ulLocalTimer + ulTimeMS;

    //
    // Until the driver enables the Ethernet interrupt this only leaves it
    // pending; it then runs as soon as it is enabled.
    //
    IntTrigger(INT_ETHERNET);
}

//
// One aligned word, read without a lock from the tick.
//
uint32_t
lwIPLocalIPAddrGet(void)
{
    return ip4_addr_get_u32(netif_ip4_addr(&g_sNetIF));
}
