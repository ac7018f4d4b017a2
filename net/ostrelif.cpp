//*****************************************************************************
//
// ostrelif.cpp - The network interface driver of the on-chip Ethernet
// controller.
//
// The controller holds one frame for transmission at a time, so frames the
// stack sends while the transmitter is busy wait in a small ring and leave
// one by one from the Ethernet interrupt. Frames cross the FIFOs as 32-bit
// words, straight from and into the stack's buffers: only the bytes that
// straddle a buffer boundary pass through a gather word one at a time.
//
// The two pad bytes in front of the Ethernet header (ETH_PAD_SIZE) carry the
// controller's frame-length field in both directions.
//
//*****************************************************************************

#include "net/ostrelif.h"

#include <stdint.h>
#include <string.h>

#include "lwip/etharp.h"
#include "lwip/opt.h"
#include "lwip/stats.h"
#include "lwip/sys.h"
#include "netif/ethernet.h"
#include "platform/ethernet.h"
#include "platform/hw_access.h"
#include "platform/hw_ethernet.h"
#include "platform/hw_memmap.h"
#include "platform/interrupt.h"
#include "platform/sysctl.h"

//
// Transmit ring: one slot always stays free, so it holds 19 frames.
//
#define OSTRELIF_TXQ_SLOTS 20

//
// The controller's record header (the length field) and Ethernet header.
//
#define OSTRELIF_LENGTH_BYTES 2
#define OSTRELIF_HEADER_BYTES 14

//
// Controller configuration: full duplex, short frames padded and the CRC
// added on transmit, every multicast frame received.
//
#define OSTRELIF_CONFIG                                                       \
    (ETHC_CFG_TX_FULL_DUPLEX | ETHC_CFG_TX_PAD | ETHC_CFG_TX_CRC |            \
     ETHC_CFG_RX_MULTICAST)

static_assert(OSTRELIF_CONFIG == 0x216, "controller configuration word");
static_assert(ETH_PAD_SIZE == OSTRELIF_LENGTH_BYTES,
              "the pad bytes carry the controller's length field");
static_assert((PBUF_POOL_BUFSIZE % 4) == 0,
              "the last word read into a pool buffer must stay inside it");

struct pbufq
{
    struct pbuf *pbuf[OSTRELIF_TXQ_SLOTS];
    uint32_t qwrite;
    uint32_t qread;
    uint32_t overflow;
};

struct ostrelif
{
    struct eth_addr *ethaddr;
    struct pbufq txq;
};

static struct ostrelif ostrelif_data;

//
// The interface's two-letter name.
//
#define OSTRELIF_NAME0 'e'
#define OSTRELIF_NAME1 'n'

static int
enqueue_packet(struct pbuf *p, struct pbufq *q)
{
    SYS_ARCH_DECL_PROTECT(lev);
    int iQueued = 0;

    SYS_ARCH_PROTECT(lev);
    if(((q->qwrite + 1) % OSTRELIF_TXQ_SLOTS) == q->qread)
    {
        q->overflow++;
    }
    else
    {
        q->pbuf[q->qwrite] = p;
        q->qwrite = (q->qwrite + 1) % OSTRELIF_TXQ_SLOTS;
        iQueued = 1;
    }
    SYS_ARCH_UNPROTECT(lev);
    return iQueued;
}

static struct pbuf *
dequeue_packet(struct pbufq *q)
{
    SYS_ARCH_DECL_PROTECT(lev);
    struct pbuf *p = NULL;

    SYS_ARCH_PROTECT(lev);
    if(q->qread != q->qwrite)
    {
        p = q->pbuf[q->qread];
        q->qread = (q->qread + 1) % OSTRELIF_TXQ_SLOTS;
    }
    SYS_ARCH_UNPROTECT(lev);
    return p;
}

static bool
ostrelif_tx_idle(void)
{
    return (HWREG(ETH_BASE + ETHC_OFF_TX_REQUEST) & 1) == 0;
}

static void
ostrelif_fifo_write(uint32_t ulWord)
{
    HWREG(ETH_BASE + ETHC_OFF_DATA) = ulWord;
}

//
// Writes one frame into the transmit FIFO and starts it. Only with the
// transmitter idle, and with interrupts masked or from the interrupt. Takes
// over the driver's reference to p.
//
static err_t
ostrelif_transmit(struct netif *netif, struct pbuf *p)
{
    (void)netif;

    //
    // Everything after the 14-byte header, little-endian, in the pad bytes.
    //
    uint32_t ulLength = (uint32_t)p->tot_len - (OSTRELIF_LENGTH_BYTES +
                                                 OSTRELIF_HEADER_BYTES);
    uint8_t *pucStart = (uint8_t *)p->payload;
    pucStart[0] = (uint8_t)ulLength;
    pucStart[1] = (uint8_t)(ulLength >> 8);

    uint32_t ulGather = 0;
    uint32_t ulGatherCount = 0;

    for(struct pbuf *q = p; q != NULL; q = q->next)
    {
        const uint8_t *pucBuf = (const uint8_t *)q->payload;
        uint32_t ulLeft = q->len;

        //
        // Complete a word that the previous buffer began.
        //
        if(ulGatherCount != 0)
        {
            while((ulGatherCount != 0) && (ulLeft != 0))
            {
                ulGather |= (uint32_t)*pucBuf++ << (8 * ulGatherCount);
                ulGatherCount = (ulGatherCount + 1) & 3;
                ulLeft--;
            }
            if(ulGatherCount == 0)
            {
                ostrelif_fifo_write(ulGather);
                ulGather = 0;
            }
        }

        //
        // Whole words straight from the buffer, whatever their alignment
        // (the Cortex-M3 loads unaligned words; memcpy says so portably).
        //
        while(ulLeft >= 4)
        {
            uint32_t ulWord;
            memcpy(&ulWord, pucBuf, 4);
            ostrelif_fifo_write(ulWord);
            pucBuf += 4;
            ulLeft -= 4;
        }

        //
        // The last 0 to 3 bytes wait for the next buffer.
        //
        while(ulLeft != 0)
        {
            ulGather |= (uint32_t)*pucBuf++ << (8 * ulGatherCount);
            ulGatherCount = (ulGatherCount + 1) & 3;
            ulLeft--;
        }
    }

    //
    // Whatever the gather word holds goes out too: all zeros when the
    // frame's byte count was a multiple of four.
    //
    ostrelif_fifo_write(ulGather);

    HWREG(ETH_BASE + ETHC_OFF_TX_REQUEST) = 1;

    pbuf_free(p);
    LINK_STATS_INC(link.xmit);
    return ERR_OK;
}

err_t
ostrelif_output(struct netif *netif, struct pbuf *p)
{
    struct ostrelif *psIF = (struct ostrelif *)netif->state;
    SYS_ARCH_DECL_PROTECT(lev);

    //
    // The whole operation is masked, the FIFO writes of a direct
    // transmission included, so that the interrupt never writes the FIFO
    // at the same time.
    //
    SYS_ARCH_PROTECT(lev);

    //
    // The stack drops its own reference when this returns; the driver's
    // keeps the chain until it has been written to the FIFO.
    //
    pbuf_ref(p);

    if((psIF->txq.qwrite == psIF->txq.qread) && ostrelif_tx_idle())
    {
        ostrelif_transmit(netif, p);
    }
    else if(!enqueue_packet(p, &psIF->txq))
    {
        pbuf_free(p);
        SYS_ARCH_UNPROTECT(lev);
        return ERR_MEM;
    }

    SYS_ARCH_UNPROTECT(lev);
    return ERR_OK;
}

//
// Reads one frame from the receive FIFO into a chain of pool buffers; NULL
// when no frame waits or no buffer was free (the record is then drained so
// that the FIFO stays on a record boundary).
//
static struct pbuf *
ostrelif_receive(struct netif *netif)
{
    (void)netif;

    if((HWREG(ETH_BASE + ETHC_OFF_NUM_PACKETS) & 0x3F) == 0)
    {
        return NULL;
    }

    uint32_t ulFirst = HWREG(ETH_BASE + ETHC_OFF_DATA);
    uint32_t ulLength = ulFirst & 0xFFFF;

    struct pbuf *p = pbuf_alloc(PBUF_RAW, (u16_t)ulLength, PBUF_POOL);
    if(p == NULL)
    {
        for(uint32_t ulWords = (ulLength + 3) / 4; ulWords > 1; ulWords--)
        {
            (void)(uint32_t)HWREG(ETH_BASE + ETHC_OFF_DATA);
        }
        LINK_STATS_INC(link.memerr);
        LINK_STATS_INC(link.drop);
        return NULL;
    }

    //
    // The first word already holds the length field and two header bytes.
    //
    memcpy(p->payload, &ulFirst, 4);
    p->payload = (uint8_t *)p->payload + 4;
    p->len = (u16_t)(p->len - 4);

    //
    // The last word of each buffer may reach up to 3 bytes past its length:
    // pool buffers are filled in steps of PBUF_POOL_BUFSIZE, a multiple of
    // four, so those bytes are still inside the buffer's storage.
    //
    for(struct pbuf *q = p; q != NULL; q = q->next)
    {
        uint8_t *pucBuf = (uint8_t *)q->payload;
        for(uint32_t ulWords = ((uint32_t)q->len + 3) / 4; ulWords != 0;
            ulWords--)
        {
            uint32_t ulWord = HWREG(ETH_BASE + ETHC_OFF_DATA);
            memcpy(pucBuf, &ulWord, 4);
            pucBuf += 4;
        }
    }

    p->payload = (uint8_t *)p->payload - 4;
    p->len = (u16_t)(p->len + 4);

    LINK_STATS_INC(link.recv);
    return p;
}

void
ostrelif_interrupt(struct netif *netif)
{
    struct ostrelif *psIF = (struct ostrelif *)netif->state;
    struct pbuf *p;

    while((p = ostrelif_receive(netif)) != NULL)
    {
        //
        // Now the stack is responsible for p, unless it refuses it.
        //
        if(ethernet_input(p, netif) != ERR_OK)
        {
            pbuf_free(p);
            LINK_STATS_INC(link.memerr);
            LINK_STATS_INC(link.drop);
        }

        if(ostrelif_tx_idle())
        {
            struct pbuf *psNext = dequeue_packet(&psIF->txq);
            if(psNext != NULL)
            {
                ostrelif_transmit(netif, psNext);
            }
        }
    }

    if(ostrelif_tx_idle())
    {
        p = dequeue_packet(&psIF->txq);
        if(p != NULL)
        {
            ostrelif_transmit(netif, p);
        }
    }
}

static void
ostrelif_hwinit(struct netif *netif)
{
    netif->hwaddr_len = ETH_HWADDR_LEN;
    EthernetMACAddrGet(ETH_BASE, netif->hwaddr);

    netif->mtu = 1500;

    //
    // lwIP 2.1's names for 1.3.2's flag bits 0x32 (broadcast, ARP, link
    // up). The up flag is netif_set_up's.
    //
    netif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_LINK_UP;

    EthernetIntDisable(ETH_BASE, ETHC_INT_ALL);
    EthernetIntClear(ETH_BASE, EthernetIntStatus(ETH_BASE, false));

    EthernetInitExpClk(ETH_BASE, SysCtlClockGet());
    EthernetConfigSet(ETH_BASE, OSTRELIF_CONFIG);
    EthernetEnable(ETH_BASE);

    //
    // A software-raised request that the tick left pending runs here.
    //
    IntEnable(INT_ETHERNET);

    EthernetIntEnable(ETH_BASE, ETHC_INT_RX | ETHC_INT_TX);
}

err_t
ostrelif_init(struct netif *netif)
{
    netif->state = &ostrelif_data;
    netif->name[0] = OSTRELIF_NAME0;
    netif->name[1] = OSTRELIF_NAME1;
    netif->output = etharp_output;
    netif->linkoutput = ostrelif_output;

    ostrelif_data.ethaddr = (struct eth_addr *)&netif->hwaddr[0];
    ostrelif_data.txq.qwrite = 0;
    ostrelif_data.txq.qread = 0;
    ostrelif_data.txq.overflow = 0;

    ostrelif_hwinit(netif);

    return ERR_OK;
}
