//*****************************************************************************
//
// ostrelif.h - The network interface driver of the on-chip Ethernet
// controller.
//
//*****************************************************************************

#ifndef KEYVANE_NET_OSTRELIF_H
#define KEYVANE_NET_OSTRELIF_H

#include "lwip/err.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"

//
// The interface's init routine for netif_add: sets up the record and the
// controller and enables the Ethernet interrupt. Always ERR_OK.
//
err_t ostrelif_init(struct netif *netif);

//
// The interface's linkoutput: sends p at once if the transmitter is idle and
// nothing waits, else queues it. ERR_MEM when the queue is full. The caller
// keeps its own reference to p.
//
err_t ostrelif_output(struct netif *netif, struct pbuf *p);

//
// From the Ethernet interrupt: every waiting frame to the stack, then the
// next queued frame to the transmitter.
//
void ostrelif_interrupt(struct netif *netif);

#endif // KEYVANE_NET_OSTRELIF_H
