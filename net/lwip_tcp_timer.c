/*
 * lwip_tcp_timer.c - TCP's request for its timer.
 *
 * TCP asks for its timer whenever a connection becomes active. The panel
 * builds lwIP without its own timeout list (LWIP_TIMERS 0) because the glue
 * runs tcp_tmr every 250 ms whatever happens, so the request needs no
 * answer.
 */

#include "lwip/opt.h"

#if LWIP_TCP
#include "lwip/priv/tcp_priv.h"

void tcp_timer_needed(void)
{
}
#endif
