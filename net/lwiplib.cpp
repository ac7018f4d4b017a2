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

#include "lwip/autoip.h"
#include "lwip/dhcp.h"
#include "lwip/etharp.h"
#include "lwip/init.h"
#include "lwip/ip.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/priv/tcp_priv.h"
#include "net/lwiplib.h"
#include "net/ostrelif.h"
#include "platform/ethernet.h"
#include "platform/hw_access.h"
#include "platform/hw_ethernet.h"
#include "platform/hw_memmap.h"
#include "platform/interrupt.h"
#include "platform/sysctl.h"

//
// Periods of the stack's timers, in milliseconds.
//
#define LWIP_ARP_PERIOD_MS         5000
#define LWIP_TCP_PERIOD_MS         250
#define LWIP_AUTOIP_PERIOD_MS      100
#define LWIP_DHCP_COARSE_PERIOD_MS 60000
#define LWIP_DHCP_FINE_PERIOD_MS   500

//
// Without a link the wiring is swapped this often, for a partner whose PHY
// does not cross over by itself.
//
#define LWIP_MDIX_PERIOD_MS        2000

//
// PHY basic status register and its link bit (IEEE 802.3).
//
#define PHY_BASIC_STATUS 1
#define PHY_STATUS_LINK  0x0004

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

//
// When each timer last ran, and when the link was last seen or the wiring
// last swapped (values of g_ulLocalTimer).
//
static uint32_t g_ulTCPTimer;
static uint32_t g_ulARPTimer;
static uint32_t g_ulAutoIPTimer;
static uint32_t g_ulDHCPCoarseTimer;
static uint32_t g_ulDHCPFineTimer;
static uint32_t g_ulMDIXTimer;

//
// What lwIPInit was given; the addresses in host order.
//
static uint32_t g_ulIPMode;
static uint32_t g_ulIPAddr;
static uint32_t g_ulNetMask;
static uint32_t g_ulGWAddr;

//
// The stack part of lwIPInit.
//
static void
lwIPPrivateInit(void *pvArg)
{
    (void)pvArg;
    ip4_addr_t sIPAddr;
    ip4_addr_t sNetMask;
    ip4_addr_t sGWAddr;

    //
    // With this configuration: the heap and the pools.
    //
    lwip_init();

    if(g_ulIPMode == IPADDR_USE_STATIC)
    {
        ip4_addr_set_u32(&sIPAddr, lwip_htonl(g_ulIPAddr));
        ip4_addr_set_u32(&sNetMask, lwip_htonl(g_ulNetMask));
        ip4_addr_set_u32(&sGWAddr, lwip_htonl(g_ulGWAddr));
    }
    else
    {
        ip4_addr_set_zero(&sIPAddr);
        ip4_addr_set_zero(&sNetMask);
        ip4_addr_set_zero(&sGWAddr);
    }

    //
    // The driver enables the Ethernet interrupt in here; a request that the
    // tick left pending runs then, before the interface is complete. That
    // entry finds no frame and only timers with nothing to do yet.
    //
    netif_add(&g_sNetIF, &sIPAddr, &sNetMask, &sGWAddr, NULL, ostrelif_init,
              ip_input);

    //
    // From here the rest of the start-up is thread-mode stack work that the
    // interrupt must not interleave with: masking the Ethernet interrupt at
    // the interrupt controller keeps its requests pending (the tick keeps
    // running) until lwIPInit unmasks it on the way out.
    //
    IntDisable(INT_ETHERNET);

    netif_set_default(&g_sNetIF);

    //
    // lwIP 1.3.2 took dhcp_start and autoip_start before the interface was
    // up; 2.1 refuses both on an interface that is not up yet. Marking it
    // up first gives what the old order gave: the interface up, at 0.0.0.0
    // until DHCP or link-local addressing supplies an address.
    //
    netif_set_up(&g_sNetIF);

    if(g_ulIPMode == IPADDR_USE_DHCP)
    {
        dhcp_start(&g_sNetIF);
    }
    else if(g_ulIPMode == IPADDR_USE_AUTOIP)
    {
        autoip_start(&g_sNetIF);
    }
}

void
lwIPInit(const unsigned char *pucMAC, uint32_t ulIPAddr, uint32_t ulNetMask,
         uint32_t ulGWAddr, uint32_t ulIPMode)
{
    SysCtlPeripheralEnable(SYSCTL_PERIPH_ETH);
    EthernetMACAddrSet(ETH_BASE, pucMAC);

    g_ulIPMode = ulIPMode;
    g_ulIPAddr = ulIPAddr;
    g_ulNetMask = ulNetMask;
    g_ulGWAddr = ulGWAddr;

    lwIPPrivateInit(NULL);

    IntEnable(INT_ETHERNET);
}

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
// The periodic part of the Ethernet handler: the wiring switch, then each
// timer that has fallen due, in a fixed order. A due timer's stamp is set to
// now rather than advanced by its period: the counter moves in 10 ms steps
// and every period is a multiple of 10, so none drifts.
//
static void
lwIPServiceTimers(void)
{
    uint32_t ulNow = g_ulLocalTimer;

    if(EthernetPHYRead(ETH_BASE, PHY_BASIC_STATUS) & PHY_STATUS_LINK)
    {
        g_ulMDIXTimer = ulNow;
    }
    else if((ulNow - g_ulMDIXTimer) >= LWIP_MDIX_PERIOD_MS)
    {
        HWREG(ETH_BASE + ETHC_OFF_MDIX) ^= 1;
        g_ulMDIXTimer = ulNow;
    }

    if((ulNow - g_ulARPTimer) >= LWIP_ARP_PERIOD_MS)
    {
        g_ulARPTimer = ulNow;
        etharp_tmr();
    }
    if((ulNow - g_ulTCPTimer) >= LWIP_TCP_PERIOD_MS)
    {
        g_ulTCPTimer = ulNow;
        tcp_tmr();
    }
    if((ulNow - g_ulAutoIPTimer) >= LWIP_AUTOIP_PERIOD_MS)
    {
        g_ulAutoIPTimer = ulNow;
        autoip_tmr();
    }
    if((ulNow - g_ulDHCPCoarseTimer) >= LWIP_DHCP_COARSE_PERIOD_MS)
    {
        g_ulDHCPCoarseTimer = ulNow;
        dhcp_coarse_tmr();
    }
    if((ulNow - g_ulDHCPFineTimer) >= LWIP_DHCP_FINE_PERIOD_MS)
    {
        g_ulDHCPFineTimer = ulNow;
        dhcp_fine_tmr();
    }
}

void
lwIPEthernetIntHandler(void)
{
    //
    // A software-raised entry normally finds nothing here.
    //
    uint32_t ulStatus = EthernetIntStatus(ETH_BASE, false);
    EthernetIntClear(ETH_BASE, ulStatus);

    if(ulStatus)
    {
        ostrelif_interrupt(&g_sNetIF);
    }

    lwIPServiceTimers();
}

//
// One aligned word, read without a lock from the tick.
//
uint32_t
lwIPLocalIPAddrGet(void)
{
    return ip4_addr_get_u32(netif_ip4_addr(&g_sNetIF));
}
