//*****************************************************************************
//
// locator.cpp - The UDP device locator.
//
// A tool on the local network sends a fixed four-byte request, to the panel
// or to the broadcast address, and every panel that receives it answers the
// sender with an 84-byte record: its MAC address and the application's
// title. The record is built once at start-up; only its checksum is
// recomputed for each reply.
//
//*****************************************************************************

#include "net/locator.h"

#include <stdint.h>
#include <string.h>

#include "lwip/ip_addr.h"
#include "lwip/pbuf.h"
#include "lwip/udp.h"

//
// The locator's UDP port.
//
#define LOCATOR_PORT 23

//
// The reply record: marker, length, the command answered, then the MAC
// address at 9, the title at 19 and the checksum at 83.
//
#define LOCATOR_DATA_SIZE   84
#define LOCATOR_TAG_REPLY   0xFE
#define LOCATOR_CMD_DISCOVER 0x02
#define LOCATOR_MAC_OFFSET  9
#define LOCATOR_TITLE_OFFSET 19
#define LOCATOR_TITLE_SIZE  64
#define LOCATOR_CHECKSUM    83

static unsigned char g_pucLocatorData[LOCATOR_DATA_SIZE];

//
// The only datagram that is answered.
//
static const unsigned char g_pucLocatorRequest[4] = {0xFF, 0x04, 0x02, 0xFB};

static void
LocatorReceive(void *arg, struct udp_pcb *pcb, struct pbuf *p,
               const ip_addr_t *addr, u16_t port)
{
    (void)arg;

    //
    // Only the first buffer counts: exactly the four request bytes.
    //
    if((p->len != sizeof(g_pucLocatorRequest)) ||
       (memcmp(p->payload, g_pucLocatorRequest,
               sizeof(g_pucLocatorRequest)) != 0))
    {
        pbuf_free(p);
        return;
    }
    pbuf_free(p);

    //
    // Without a buffer the request goes unanswered; the tool asks again.
    //
    struct pbuf *psReply = pbuf_alloc(PBUF_TRANSPORT, LOCATOR_DATA_SIZE,
                                      PBUF_RAM);
    if(psReply == NULL)
    {
        return;
    }

    unsigned char ucSum = 0;
    for(uint32_t ulIdx = 0; ulIdx < LOCATOR_CHECKSUM; ulIdx++)
    {
        ucSum = (unsigned char)(ucSum + g_pucLocatorData[ulIdx]);
    }
    g_pucLocatorData[LOCATOR_CHECKSUM] = (unsigned char)(0 - ucSum);

    memcpy(psReply->payload, g_pucLocatorData, LOCATOR_DATA_SIZE);
    udp_sendto(pcb, psReply, addr, port);
    pbuf_free(psReply);
}

void
LocatorInit(void)
{
    memset(g_pucLocatorData, 0, sizeof(g_pucLocatorData));
    g_pucLocatorData[0] = LOCATOR_TAG_REPLY;
    g_pucLocatorData[1] = LOCATOR_DATA_SIZE;
    g_pucLocatorData[2] = LOCATOR_CMD_DISCOVER;

    struct udp_pcb *pcb = udp_new();
    udp_recv(pcb, LocatorReceive, NULL);
    udp_bind(pcb, IP_ADDR_ANY, LOCATOR_PORT);
}

void
LocatorMACAddrSet(unsigned char *pucMACArray)
{
    for(uint32_t ulIdx = 0; ulIdx < 6; ulIdx++)
    {
        g_pucLocatorData[LOCATOR_MAC_OFFSET + ulIdx] = pucMACArray[ulIdx];
    }
}

void
LocatorAppTitleSet(const char *pcAppTitle)
{
    uint32_t ulIdx = 0;

    //
    // A title of 64 characters or more fills the field with no terminator.
    //
    for(; (ulIdx < LOCATOR_TITLE_SIZE) && (pcAppTitle[ulIdx] != 0); ulIdx++)
    {
        g_pucLocatorData[LOCATOR_TITLE_OFFSET + ulIdx] =
            (unsigned char)pcAppTitle[ulIdx];
    }
    for(; ulIdx < LOCATOR_TITLE_SIZE; ulIdx++)
    {
        g_pucLocatorData[LOCATOR_TITLE_OFFSET + ulIdx] = 0;
    }
}
