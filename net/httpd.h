//*****************************************************************************
//
// httpd.h - A minimal HTTP/1.0 server on TCP port 80.
//
//*****************************************************************************

#ifndef KEYVANE_NET_HTTPD_H
#define KEYVANE_NET_HTTPD_H

#include "lwip/err.h"
#include "lwip/tcp.h"

#define HTTPD_PORT 80

struct fs_file;

//
// One per connection, from the stack's heap; the connection's argument in
// every callback.
//
struct http_state
{
    struct fs_file *handle; // open file; null before a request and after it
    char *file;             // next byte to send
    char *buf;              // read buffer, allocated when first needed
    u32_t left;             // bytes at file not yet handed to TCP
    int buf_len;
    u8_t retries;           // polls since the last progress
};

//
// Listens on port 80. Called once from main, after the stack is up.
//
void httpd_init(void);

//
// The stack's callbacks, all run in the Ethernet interrupt.
//
err_t http_accept(void *arg, struct tcp_pcb *pcb, err_t err);
err_t http_recv(void *arg, struct tcp_pcb *pcb, struct pbuf *p, err_t err);
err_t http_sent(void *arg, struct tcp_pcb *pcb, u16_t len);
err_t http_poll(void *arg, struct tcp_pcb *pcb);
void conn_err(void *arg, err_t err);

#endif // KEYVANE_NET_HTTPD_H
