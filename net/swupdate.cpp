//*****************************************************************************
//
// swupdate.cpp - The firmware-update trigger and the hand-off to the boot
// loader.
//
// The listener only reports a request; the application decides when to hand
// off. A request is one unauthenticated datagram, so it is honoured only
// from the panel's own subnet: a host elsewhere cannot take the panel out of
// service. The packet itself is the one every existing sender on the LAN
// sends.
//
//*****************************************************************************

#include "net/swupdate.h"

#include <stdint.h>
#include <string.h>

#include "lwip/ip.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/udp.h"
#include "platform/bootcall.h"
#include "platform/hw_access.h"
#include "platform/sysctl.h"
#include "platform/systick.h"

//
// The magic packet: six 0xAA bytes, then the MAC address four times.
//
#define SWUPDATE_PORT        9
#define SWUPDATE_MARKER      0xAA
#define SWUPDATE_MARKER_SIZE 6
#define SWUPDATE_MAC_COPIES  4
#define SWUPDATE_PACKET_SIZE (SWUPDATE_MARKER_SIZE + 6 * SWUPDATE_MAC_COPIES)

//
// The interrupt controller's clear-enable words: interrupts 0-31 and 32-63.
//
#define SWUPDATE_NVIC_CLEAR_ENABLE0 0xE000E180
#define SWUPDATE_NVIC_CLEAR_ENABLE1 0xE000E184

//
// The boot loader's vector table sits at the bottom of flash; its entry 11,
// the supervisor call, is where it takes an update request.
//
#define SWUPDATE_BOOT_LOADER_SVC 0x0000002C

static unsigned char g_pucMACAddr[6];
static tSoftwareUpdateRequested g_pfnUpdateCallback;
static struct udp_pcb *g_pMagicPacketPCB;
static uint32_t g_ulRefused;

//
// Whether addr may ask for an update: the panel has an address and addr is
// on its subnet. A link-local panel's netmask is 255.255.0.0, so it takes
// 169.254/16.
//
static bool
SoftwareUpdateFromOwnSubnet(const ip_addr_t *addr)
{
    const struct netif *psNetIF = ip_current_input_netif();
    if((psNetIF == NULL) || ip4_addr_isany_val(*netif_ip4_addr(psNetIF)))
    {
        return false;
    }
    return ip4_addr_netcmp(addr, netif_ip4_addr(psNetIF),
                           netif_ip4_netmask(psNetIF)) != 0;
}

static void
SoftwareUpdateUDPReceive(void *arg, struct udp_pcb *pcb, struct pbuf *p,
                         const ip_addr_t *addr, u16_t port)
{
    (void)arg;
    (void)pcb;
    (void)port;

    const unsigned char *pucData = (const unsigned char *)p->payload;
    uint32_t ulLen = p->len;

    //
    // Exactly 30 bytes must carry the marker; a longer datagram (the
    // wake-on-LAN form among them) is taken on the MAC copies alone.
    //
    if(ulLen == SWUPDATE_PACKET_SIZE)
    {
        for(uint32_t ulIdx = 0; ulIdx < SWUPDATE_MARKER_SIZE; ulIdx++)
        {
            if(pucData[ulIdx] != SWUPDATE_MARKER)
            {
                pbuf_free(p);
                return;
            }
        }
    }
    if(ulLen < SWUPDATE_PACKET_SIZE)
    {
        pbuf_free(p);
        return;
    }
    for(uint32_t ulIdx = 0; ulIdx < 6 * SWUPDATE_MAC_COPIES; ulIdx++)
    {
        if(pucData[SWUPDATE_MARKER_SIZE + ulIdx] != g_pucMACAddr[ulIdx % 6])
        {
            pbuf_free(p);
            return;
        }
    }

    bool bAllowed = SoftwareUpdateFromOwnSubnet(addr);
    pbuf_free(p);
    if(!bAllowed)
    {
        g_ulRefused++;
        return;
    }

    if(g_pfnUpdateCallback)
    {
        g_pfnUpdateCallback();
    }
}

void
SoftwareUpdateInit(tSoftwareUpdateRequested pfnCallback)
{
    uint32_t ulUser0 = 0xFFFFFFFF;
    uint32_t ulUser1 = 0xFFFFFFFF;

    g_pfnUpdateCallback = pfnCallback;

    //
    // The same address main gives the stack: three bytes in the low 24
    // bits of each register.
    //
    FlashUserGet(&ulUser0, &ulUser1);
    g_pucMACAddr[0] = (unsigned char)(ulUser0 & 0xFF);
    g_pucMACAddr[1] = (unsigned char)((ulUser0 >> 8) & 0xFF);
    g_pucMACAddr[2] = (unsigned char)((ulUser0 >> 16) & 0xFF);
    g_pucMACAddr[3] = (unsigned char)(ulUser1 & 0xFF);
    g_pucMACAddr[4] = (unsigned char)((ulUser1 >> 8) & 0xFF);
    g_pucMACAddr[5] = (unsigned char)((ulUser1 >> 16) & 0xFF);

    g_pMagicPacketPCB = udp_new();
    udp_recv(g_pMagicPacketPCB, SoftwareUpdateUDPReceive, NULL);
    udp_bind(g_pMagicPacketPCB, IP_ADDR_ANY, SWUPDATE_PORT);
}

uint32_t
SoftwareUpdateRefusedCount(void)
{
    return g_ulRefused;
}

void
SoftwareUpdateBegin(void)
{
    //
    // The boot loader must not be entered by any of our handlers. The
    // peripherals keep running; only their interrupts are cut off, and the
    // processor's own mask is left alone.
    //
    HWREG(SWUPDATE_NVIC_CLEAR_ENABLE0) = 0xFFFFFFFF;
    HWREG(SWUPDATE_NVIC_CLEAR_ENABLE1) = 0xFFFFFFFF;
    SysTickIntDisable();

    //
    // The table really is at address 0; GCC takes a load from so low an
    // address for an offset from a null pointer and warns.
    //
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    PlatformCallAddress(HWREG(SWUPDATE_BOOT_LOADER_SVC));
#pragma GCC diagnostic pop

    //
    // The boot loader never comes back here.
    //
    for(;;)
    {
        CPUIdlePoll();
    }
}
