//*****************************************************************************
//
// lwipopts.h - How the panel builds lwIP.
//
// This table fixes the memory budget and the protocol features of the whole
// network subsystem. The panel was laid out for lwIP 1.3.2 and runs lwIP
// 2.1.3; the values are the 1.3.2 ones, and every place where 2.1 spells or
// counts a setting differently says so next to the setting. Anything not
// set here keeps lwIP's default, which in 2.1 matches what 1.3.2 did unless
// a note below says otherwise.
//
// lwIP is compiled as C, so this file is plain C.
//
//*****************************************************************************

#ifndef KEYVANE_NET_LWIPOPTS_H
#define KEYVANE_NET_LWIPOPTS_H

//*****************************************************************************
//
// No operating system: one main loop and interrupt handlers. The stack is
// entered only through its raw callback interface, and only from the
// Ethernet interrupt once the start-up is done.
//
//*****************************************************************************
#define NO_SYS                          1
#define LWIP_NETCONN                    0
#define LWIP_SOCKET                     0

//
// The glue calls every timer routine itself on a fixed schedule from the
// Ethernet handler (etharp_tmr 5 s, tcp_tmr 250 ms, autoip_tmr 100 ms,
// dhcp_coarse_tmr 60 s, dhcp_fine_tmr 500 ms), so lwIP's own timeout list
// (2.1's timeouts.c, and with it sys_now() and the SYS_TIMEOUT pool) is not
// compiled in. 1.3.2 had no such list without an OS either.
//
#define LWIP_TIMERS                     0

//
// Pools, the heap and pbuf reference counts are guarded by
// sys_arch_protect/sys_arch_unprotect, which mask every interrupt.
//
#define SYS_LIGHTWEIGHT_PROT            1

//*****************************************************************************
//
// Memory. All of it is static: one heap and one pool per record type.
//
//*****************************************************************************

//
// Word alignment suits the Cortex-M3. On a 64-bit host the stack's records
// hold 8-byte pointers, so the simulator build aligns to 8 to keep every
// record the heap or a pool hands out properly aligned.
//
#if defined(__SIZEOF_POINTER__) && (__SIZEOF_POINTER__ == 8)
#define MEM_ALIGNMENT                   8
#else
#define MEM_ALIGNMENT                   4
#endif

//
// The heap (ram_heap). On the panel it occupies 4096 bytes plus two 8-byte
// block headers; 2.1 adds MEM_ALIGNMENT - 1 bytes of slack for aligning the
// start where 1.3.2 added MEM_ALIGNMENT, hence 4115 bytes instead of 4116.
//
#define MEM_SIZE                        4096

//
// The pools: the counts are 1.3.2's. Three of 2.1's records are smaller on
// the panel (a TCP block 156 bytes instead of 164, a listening block 28
// instead of 32, a queued segment 16 instead of 20), and each pool carries
// its own 3 bytes of alignment slack, so the pools take 6372 bytes where
// 1.3.2 took 6487; the target build prints both figures.
//
#define MEMP_NUM_RAW_PCB                4
#define MEMP_NUM_UDP_PCB                4
#define MEMP_NUM_TCP_PCB                5
#define MEMP_NUM_TCP_PCB_LISTEN         8
#define MEMP_NUM_TCP_SEG                16
#define MEMP_NUM_ARP_QUEUE              30
#define MEMP_NUM_PBUF                   16
#define PBUF_POOL_SIZE                  16
#define PBUF_POOL_BUFSIZE               256

//
// The Ethernet driver keeps the frame length in the two bytes in front of
// the Ethernet header, which also puts the IP header on a word boundary.
// PBUF_LINK_HLEN is 2.1's default for this pad (14 + ETH_PAD_SIZE), spelt
// out because the driver relies on it.
//
#define ETH_PAD_SIZE                    2
#define PBUF_LINK_HLEN                  16

//
// Not an option, but a value the Parts give in 1.3.2's terms: the driver
// sets the interface flags 0x32 (broadcast, ARP, link up) of 1.3.2. 2.1
// numbers its flags differently, so the driver names them
// (NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_LINK_UP, 0x0E).
//

//*****************************************************************************
//
// ARP.
//
//*****************************************************************************
#define LWIP_ARP                        1
#define ARP_TABLE_SIZE                  10
#define ARP_QUEUEING                    1

//
// lwIP 2.1 ages an entry by one at every etharp_tmr call and expects a call
// every second (ARP_TMR_INTERVAL 1000, ARP_MAXAGE default 300 = 5 minutes).
// The glue calls it every 5 seconds, as 1.3.2 wanted, so a stable entry
// expires after 240 calls x 5 s = 20 minutes. etharp.c also re-requests a
// used entry when it reaches ARP_MAXAGE - 30 calls (2.5 minutes before it
// would expire, at this rate) and expires a pending entry after its fixed
// ARP_MAXPENDING of 5 calls, re-sending the request at each call: 25 seconds
// at this rate, where 1.3.2 gave up after 2 calls (10 seconds). That
// constant is private to etharp.c and cannot be set here.
//
#define ARP_MAXAGE                      240

//
// 2.1 caps the packets queued on one unresolved address (ARP_QUEUE_LEN,
// default 3); 1.3.2 had no such cap, only the pool of MEMP_NUM_ARP_QUEUE
// entries, so the cap is the whole pool.
//
#define ARP_QUEUE_LEN                   MEMP_NUM_ARP_QUEUE

//
// 1.3.2's ETHARP_TRUST_IP_MAC (update the cache from the source addresses of
// incoming IP frames) no longer exists: 2.x learns addresses from ARP
// traffic only, including the requests that peers send for the panel's own
// address, which is how a peer that talks to the panel first is learnt.
//

//*****************************************************************************
//
// IP, ICMP, raw IP and UDP.
//
//*****************************************************************************
#define LWIP_IPV4                       1
#define LWIP_IPV6                       0
#define IP_FORWARD                      0
#define IP_REASSEMBLY                   0
#define IP_FRAG                         0
#define LWIP_RAW                        1
#define LWIP_ICMP                       1
#define ICMP_TTL                        255
#define LWIP_UDP                        1
#define UDP_TTL                         255

//*****************************************************************************
//
// TCP.
//
//*****************************************************************************
#define LWIP_TCP                        1
#define TCP_TTL                         255

//
// The largest segment accepted; what is sent is further limited to the
// interface MTU less 40 bytes (1460). 1.3.2 put TCP_MSS itself (1500) in the
// MSS option of its SYN; 2.1 offers the same MTU less 40, the size that
// really fits the panel's 1500-byte frames, and is left to do so: a peer
// clamps to its own MTU either way, so the segments on the wire are the
// same.
//
#define TCP_MSS                         1500
#define TCP_WND                         4096
#define TCP_SND_BUF                     9000
#define TCP_SND_QUEUELEN                24
#define TCP_MAXRTX                      12
#define TCP_SYNMAXRTX                   6
#define TCP_QUEUE_OOSEQ                 1
#define TCP_LISTEN_BACKLOG              0
#define LWIP_TCP_KEEPALIVE              0

//
// 1.3.2 copied the bytes of a tcp_write into a buffer of their own size.
// 2.1 by default allocates room for up to a whole segment more (TCP_OVERSIZE
// TCP_MSS) so that later writes can fill it; on a 4096-byte heap that the
// web server's connections share, one short write would hold a third of
// it. Without oversizing 2.1 chains later writes onto the queued segment
// as 1.3.2 did.
//
#define TCP_OVERSIZE                    0

//
// 2.1 refuses this table at compile time: fewer segments in the pool (16)
// than one connection may queue (24), and a receive window (4096) larger than
// the 16 pool buffers hold after headers (16 x 200 bytes). Both were accepted
// by 1.3.2 and are kept: a connection short of segments has tcp_write
// report ERR_MEM, and a peer that fills the window faster than the pool
// drains sees its frames dropped and retransmitted.
//
#define LWIP_DISABLE_TCP_SANITY_CHECKS  1

//*****************************************************************************
//
// Addressing: DHCP, falling back to a link-local address.
//
//*****************************************************************************
#define LWIP_DHCP                       1
#define DHCP_DOES_ARP_CHECK             1
#define LWIP_AUTOIP                     1
#define LWIP_DHCP_AUTOIP_COOP           1

//
// 2.1's dhcp_start and autoip_start refuse an interface that is not up yet,
// where 1.3.2 took them before netif_set_up; the glue (net/lwiplib.cpp)
// therefore marks the interface up first, which gives the same start.
//

//
// dhcp_discover counts the discover before testing this, so link-local
// addressing starts as the fifth discover goes out, the same moment as in
// 1.3.2.
//
#define LWIP_DHCP_AUTOIP_COOP_TRIES     5

//
// No LWIP_RAND: the only random source (support/random) belongs to the main
// loop's keypad shuffle, and drawing from it in the Ethernet interrupt would
// race with it. Without LWIP_RAND, lwIP 2.1 behaves like 1.3.2: DHCP
// transaction numbers count up from a fixed start, and the first local UDP
// and TCP ports are the first of the ephemeral range (2.1's range is
// 0xC000-0xFFFF; 1.3.2 started at 4096).
//

//*****************************************************************************
//
// Features the panel leaves out.
//
//*****************************************************************************
#define LWIP_IGMP                       0
#define LWIP_DNS                        0
#define LWIP_NETIF_HOSTNAME             0
#define LWIP_NETIF_STATUS_CALLBACK      0
#define LWIP_NETIF_LINK_CALLBACK        0
#define LWIP_NETIF_LOOPBACK             0
#define LWIP_HAVE_LOOPIF                0

//
// 1.3.2's LWIP_SNMP is MIB2_STATS in 2.1 (the SNMP agent itself moved to the
// applications, which the panel does not build).
//
#define MIB2_STATS                      0

//*****************************************************************************
//
// Statistics (lwip_stats): link, ARP, IP, ICMP, UDP, TCP, the heap and every
// pool. Nothing on the panel reads them; they are there for a debugger.
//
//*****************************************************************************
#define LWIP_STATS                      1
#define LWIP_STATS_DISPLAY              0
#define LINK_STATS                      1
#define ETHARP_STATS                    1
#define IP_STATS                        1
#define ICMP_STATS                      1
#define UDP_STATS                       1
#define TCP_STATS                       1
#define MEM_STATS                       1
#define MEMP_STATS                      1
#define IPFRAG_STATS                    0
#define IGMP_STATS                      0
#define SYS_STATS                       0

//*****************************************************************************
//
// Checksums: every IP, ICMP, UDP and TCP checksum is generated and checked in
// software (lwIP's default); the controller only adds the Ethernet CRC.
//
//*****************************************************************************
#define CHECKSUM_GEN_IP                 1
#define CHECKSUM_GEN_UDP                1
#define CHECKSUM_GEN_TCP                1
#define CHECKSUM_GEN_ICMP               1
#define CHECKSUM_CHECK_IP               1
#define CHECKSUM_CHECK_UDP              1
#define CHECKSUM_CHECK_TCP              1
#define CHECKSUM_CHECK_ICMP             1

#endif // KEYVANE_NET_LWIPOPTS_H
