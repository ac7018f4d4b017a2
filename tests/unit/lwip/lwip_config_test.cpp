// lwIP as the panel builds it: the sizes of net/lwipopts.h must be the ones
// the compiled stack really works with. Each test drives the stack through
// a stand-in Ethernet interface that records every frame sent and takes
// hand-made frames as input, and checks a limit by reaching it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lwip/autoip.h"
#include "lwip/dhcp.h"
#include "lwip/etharp.h"
#include "lwip/init.h"
#include "lwip/ip4_addr.h"
#include "lwip/memp.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/memp_priv.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/prot/autoip.h"
#include "lwip/raw.h"
#include "lwip/stats.h"
#include "lwip/sys.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
#include "netif/ethernet.h"

#include "tests/fakes/fake_port.h"

namespace {

using Frame = std::vector<std::uint8_t>;

// The 0x02 in the first byte marks a locally administered address, so it belongs to no
// manufacturer.
constexpr std::uint8_t kPanelMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr std::uint16_t kEthArp = 0x0806;
constexpr std::uint16_t kEthIp = 0x0800;
// Received and sent frames start with the ETH_PAD_SIZE bytes in front of
// the Ethernet header.
constexpr std::size_t kPad = 2;
// 2 + 14 = 16: padding, two 6-byte addresses and the type field, which therefore sits at kPad +
// 12.
constexpr std::size_t kEthHeader = kPad + 14;

// Global because the output callback is a plain function with no access to the fixture.
std::vector<Frame> g_sent;

// The packet may be a chain of buffers, so the copy goes by tot_len and joins them into one flat
// frame. The stack keeps ownership of p; the recorded frame does not depend on it afterwards.
err_t CaptureOutput(struct netif*, struct pbuf* p)
{
    Frame frame(p->tot_len);
    pbuf_copy_partial(p, frame.data(), p->tot_len, 0);
    g_sent.push_back(frame);
    return ERR_OK;
}

// Called by netif_add. The up and link flags are left out here, because SetUp raises them through
// the lwIP calls that also react to the change.
err_t TestIfInit(struct netif* netif)
{
    netif->name[0] = 't';
    netif->name[1] = 'e';
    netif->mtu = 1500;
    netif->hwaddr_len = 6;
    std::memcpy(netif->hwaddr, kPanelMac, 6);
    netif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_ETHERNET;
    // IP packets go through address resolution first and reach CaptureOutput only once they have
    // an Ethernet header.
    netif->output = etharp_output;
    netif->linkoutput = CaptureOutput;
    return ERR_OK;
}

// Reads in network order without checking the length: the caller must know that at + 1 lies within
// the frame.
std::uint16_t Be16(const Frame& f, std::size_t at) { return std::uint16_t(f[at] << 8 | f[at + 1]); }

ip4_addr_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    ip4_addr_t addr;
    IP4_ADDR(&addr, a, b, c, d);
    return addr;
}

class LwipStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_sent.clear();
        // Sets up the pools and the heap, so it has to come before netif_add and any allocation.
        lwip_init();
        ip4_addr_t addr = Ip(10, 0, 0, 1), mask = Ip(255, 255, 255, 0), gw = Ip(0, 0, 0, 0);
        ASSERT_NE(netif_add(&m_netif, &addr, &mask, &gw, nullptr, TestIfInit, ethernet_input), nullptr);
        netif_set_default(&m_netif);
        netif_set_up(&m_netif);
        netif_set_link_up(&m_netif);
        // Coming up makes the interface announce its address by ARP. That frame is dropped so that
        // the tests count from zero.
        g_sent.clear();
    }

    // lwIP holds a pointer to m_netif, which ends with the fixture, so it has to be unlinked
    // first.
    void TearDown() override { netif_remove(&m_netif); }

    // An ARP request from peer 10.0.0.<host> (MAC 02:..:<host>) for ip.
    void ReceiveArpRequest(std::uint8_t host, ip4_addr_t target)
    {
        const std::uint8_t mac[6] = {0x02, 0x10, 0x00, 0x00, 0x00, host};
        Frame f(kPad, 0);
        auto put = [&f](std::initializer_list<std::uint8_t> bytes) { f.insert(f.end(), bytes); };
        put({0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
        f.insert(f.end(), mac, mac + 6);
        // The type field, then hardware type 1, protocol 0x0800, address lengths 6 and 4, and
        // operation 1, a request.
        put({kEthArp >> 8, kEthArp & 0xff, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01});
        f.insert(f.end(), mac, mac + 6);
        // The sender's IP address, then six zero bytes for the hardware address being asked for.
        put({10, 0, 0, host, 0, 0, 0, 0, 0, 0});
        // lwIP stores addresses in network order, so the bytes can go into the frame as they lie
        // in memory.
        const auto* t = reinterpret_cast<const std::uint8_t*>(&target.addr);
        f.insert(f.end(), t, t + 4);
        Receive(f);
    }

    void Receive(const Frame& f)
    {
        // PBUF_RAW reserves no header room, because the frame already brings its padding and
        // Ethernet header.
        struct pbuf* p = pbuf_alloc(PBUF_RAW, std::uint16_t(f.size()), PBUF_POOL);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(pbuf_take(p, f.data(), std::uint16_t(f.size())), ERR_OK);
        // After ERR_OK the buffer belongs to the stack; only a refused one is still ours to free.
        if (m_netif.input(p, &m_netif) != ERR_OK) {
            pbuf_free(p);
        }
    }

    // Looks only at resolved entries: an address whose request is still unanswered counts as
    // absent. The lookup does not renew the entry's age, so it may be repeated between timer runs.
    bool InArpCache(ip4_addr_t addr)
    {
        struct eth_addr* mac;
        const ip4_addr_t* ip;
        return etharp_find_addr(&m_netif, &addr, &mac, &ip) >= 0;
    }

    err_t SendUdp(struct udp_pcb* pcb, ip4_addr_t to)
    {
        // PBUF_TRANSPORT leaves room in front of the payload for the UDP, IP and link headers.
        struct pbuf* p = pbuf_alloc(PBUF_TRANSPORT, 4, PBUF_RAM);
        std::memcpy(p->payload, "ping", 4);
        ip_addr_t dst;
        ip_addr_copy_from_ip4(dst, to);
        err_t err = udp_sendto(pcb, p, &dst, 9);
        // udp_sendto does not take over the caller's reference, so it is released whether or not
        // the send worked.
        pbuf_free(p);
        return err;
    }

    static std::size_t Count(std::uint16_t ethertype)
    {
        std::size_t n = 0;
        for (const Frame& f : g_sent) {
            // The length is tested first, which keeps Be16 inside the frame; each match adds 1.
            n += f.size() >= kEthHeader && Be16(f, kPad + 12) == ethertype;
        }
        return n;
    }

    fake::Port m_port;
    struct netif m_netif {};
};

// The macros are read after lwIP has filled in its defaults, so a setting that is lost on the way
// shows up with the default value.
TEST(LwipOptions, TheTableOfTheNetworkSubsystem)
{
    struct Option {
        const char* name;
        long value;
        long expected;
    };
    const Option options[] = {
        {"NO_SYS", NO_SYS, 1},
        {"SYS_LIGHTWEIGHT_PROT", SYS_LIGHTWEIGHT_PROT, 1},
        {"MEM_SIZE", MEM_SIZE, 4096},
        {"PBUF_POOL_BUFSIZE", PBUF_POOL_BUFSIZE, 256},
        {"ETH_PAD_SIZE", ETH_PAD_SIZE, 2},
        {"PBUF_LINK_HLEN", PBUF_LINK_HLEN, 16},
        {"TCP_MSS", TCP_MSS, 1500},
        {"TCP_WND", TCP_WND, 4096},
        {"TCP_SND_BUF", TCP_SND_BUF, 9000},
        {"TCP_SND_QUEUELEN", TCP_SND_QUEUELEN, 24},
        {"TCP_MAXRTX", TCP_MAXRTX, 12},
        {"TCP_SYNMAXRTX", TCP_SYNMAXRTX, 6},
        {"TCP_QUEUE_OOSEQ", TCP_QUEUE_OOSEQ, 1},
        {"TCP_LISTEN_BACKLOG", TCP_LISTEN_BACKLOG, 0},
        {"LWIP_TCP_KEEPALIVE", LWIP_TCP_KEEPALIVE, 0},
        {"IP_REASSEMBLY", IP_REASSEMBLY, 0},
        {"IP_FRAG", IP_FRAG, 0},
        {"ARP_TABLE_SIZE", ARP_TABLE_SIZE, 10},
        // 240 runs of the ARP timer every 5 s: 20 minutes.
        {"ARP_MAXAGE x 5 s", ARP_MAXAGE * 5, 20 * 60},
        {"DHCP_DOES_ARP_CHECK", DHCP_DOES_ARP_CHECK, 1},
        {"LWIP_DHCP_AUTOIP_COOP", LWIP_DHCP_AUTOIP_COOP, 1},
        {"LWIP_IGMP", LWIP_IGMP, 0},
        {"LWIP_DNS", LWIP_DNS, 0},
        {"IPFRAG_STATS", IPFRAG_STATS, 0},
        {"SYS_STATS", SYS_STATS, 0},
        // The TCP timer of the glue runs every 250 ms, the slow half every
        // second call: lwIP 2.1 must count in the same units.
        {"TCP_TMR_INTERVAL", TCP_TMR_INTERVAL, 250},
        {"TCP_SLOW_INTERVAL", TCP_SLOW_INTERVAL, 500},
        {"DHCP_COARSE_TIMER_MSECS", DHCP_COARSE_TIMER_MSECS, 60000},
        {"DHCP_FINE_TIMER_MSECS", DHCP_FINE_TIMER_MSECS, 500},
        {"AUTOIP_TMR_INTERVAL", AUTOIP_TMR_INTERVAL, 100},
    };
    // EXPECT rather than ASSERT, so one run names every option that differs.
    for (const Option& o : options) {
        EXPECT_EQ(o.value, o.expected) << o.name;
    }
    EXPECT_EQ(sizeof(sys_prot_t), 1u);
}

TEST_F(LwipStack, HeapAndPoolsHaveTheConfiguredSizes)
{
    struct Pool {
        memp_t type;
        unsigned count;
    };
    // Every pool the stack has in this configuration, and nothing else: no
    // timeout, reassembly, fragment, IGMP or API pools.
    const Pool pools[] = {
        {MEMP_RAW_PCB, 4},   {MEMP_UDP_PCB, 4}, {MEMP_TCP_PCB, 5},  {MEMP_TCP_PCB_LISTEN, 8},
        {MEMP_TCP_SEG, 16},  {MEMP_ARP_QUEUE, 30}, {MEMP_PBUF, 16}, {MEMP_PBUF_POOL, 16},
    };
    // MEMP_MAX is the number of pools compiled in, so an option that brings in another pool fails
    // here even though the table does not name it.
    ASSERT_EQ(unsigned(MEMP_MAX), std::size(pools));
    for (const Pool& pool : pools) {
        SCOPED_TRACE(pool.type);
        EXPECT_EQ(memp_pools[pool.type]->num, pool.count);
        EXPECT_EQ(lwip_stats.memp[pool.type]->avail, pool.count);
        EXPECT_EQ(lwip_stats.memp[pool.type]->used, 0u);
    }
    // A pool buffer holds a pbuf header and 256 bytes of payload.
    EXPECT_EQ(memp_pools[MEMP_PBUF_POOL]->size,
              LWIP_MEM_ALIGN_SIZE(sizeof(struct pbuf)) + LWIP_MEM_ALIGN_SIZE(256));
    EXPECT_EQ(lwip_stats.mem.avail, 4096u);
}

// Empties the UDP and raw pools first, then the listening pool, then the full TCP pool. The order
// matters for the last two, since making a listener needs a full TCP block for a moment.
TEST_F(LwipStack, ProtocolBlockPoolsRunOutAtTheirCounts)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(udp_new(), nullptr) << i;
        EXPECT_NE(raw_new(IP_PROTO_ICMP), nullptr) << i;
    }
    EXPECT_EQ(udp_new(), nullptr);
    EXPECT_EQ(raw_new(IP_PROTO_ICMP), nullptr);

    // Eight listening blocks, each made from a fresh block.
    for (int i = 0; i < 8; ++i) {
        // tcp_listen swaps the full block for a smaller listening one and gives the full one back.
        // That is how eight rounds manage with a pool of five.
        struct tcp_pcb* pcb = tcp_new();
        ASSERT_NE(pcb, nullptr) << i;
        // Ports 80 to 87 differ because a second bind to the same port would be refused.
        ASSERT_EQ(tcp_bind(pcb, IP_ADDR_ANY, std::uint16_t(80 + i)), ERR_OK);
        EXPECT_NE(tcp_listen(pcb), nullptr) << i;
    }
    EXPECT_EQ(lwip_stats.memp[MEMP_TCP_PCB_LISTEN]->used, 8u);
    struct tcp_pcb* ninth = tcp_new();
    ASSERT_NE(ninth, nullptr);
    ASSERT_EQ(tcp_bind(ninth, IP_ADDR_ANY, 99), ERR_OK);
    EXPECT_EQ(tcp_listen(ninth), nullptr);  // lwIP keeps ninth on failure
    // Returns the block so that all five are free for the loop below.
    tcp_abort(ninth);

    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(tcp_new(), nullptr) << i;
    }
    // When the pool is empty tcp_new looks for connections it can drop. These five were never
    // connected, so it finds none and fails.
    EXPECT_EQ(tcp_new(), nullptr);
    // tcp_new may try the pool several times in one call, so the exact number of errors is left
    // open.
    EXPECT_GT(lwip_stats.memp[MEMP_TCP_PCB]->err, 0u);
}

TEST_F(LwipStack, PoolBuffersCarry256BytesEach)
{
    struct pbuf* one = pbuf_alloc(PBUF_RAW, 256, PBUF_POOL);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->len, 256);
    EXPECT_EQ(one->next, nullptr);
    EXPECT_EQ(pbuf_clen(one), 1);

    // One byte more than a buffer holds, so a second buffer is chained on; with the first
    // allocation 3 of 16 are now in use.
    struct pbuf* two = pbuf_alloc(PBUF_RAW, 257, PBUF_POOL);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(pbuf_clen(two), 2);

    // 13 more buffers fill the pool of 16.
    struct pbuf* rest = pbuf_alloc(PBUF_RAW, 13 * 256, PBUF_POOL);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(pbuf_clen(rest), 13);
    EXPECT_EQ(pbuf_alloc(PBUF_RAW, 1, PBUF_POOL), nullptr);

    // One returned buffer is enough for the next request, which shows that the refusal came from
    // the empty pool.
    pbuf_free(one);
    struct pbuf* again = pbuf_alloc(PBUF_RAW, 1, PBUF_POOL);
    EXPECT_NE(again, nullptr);
    pbuf_free(again);
    // Frees the whole chain, both buffers.
    pbuf_free(two);
    pbuf_free(rest);
    EXPECT_EQ(lwip_stats.memp[MEMP_PBUF_POOL]->used, 0u);
}

TEST_F(LwipStack, ConnectionOffersTheWindowAndTheInterfaceMss)
{
    struct tcp_pcb* pcb = tcp_new();
    ASSERT_NE(pcb, nullptr);
    EXPECT_EQ(pcb->rcv_wnd, 4096u);
    EXPECT_EQ(tcp_sndbuf(pcb), 9000u);
    EXPECT_EQ(pcb->ttl, 255u);

    ip_addr_t peer;
    ip_addr_copy_from_ip4(peer, Ip(10, 0, 0, 2));
    ASSERT_EQ(tcp_connect(pcb, &peer, 80, nullptr), ERR_OK);
    // The SYN waits in the ARP queue until the peer's address is known.
    EXPECT_EQ(Count(kEthIp), 0u);
    // The request also carries the peer's own address. lwIP learns it from there, which completes
    // the waiting entry and releases the SYN.
    ReceiveArpRequest(2, Ip(10, 0, 0, 1));
    ASSERT_EQ(Count(kEthIp), 1u);

    const Frame* syn = nullptr;
    for (const Frame& f : g_sent) {
        if (Be16(f, kPad + 12) == kEthIp) syn = &f;
    }
    // The low four bits give the IP header length in words: 5 words are 20 bytes, so TCP starts at
    // 16 + 20 = 36.
    const std::size_t tcp = kEthHeader + 4 * (syn->at(kEthHeader) & 0x0f);
    EXPECT_EQ(syn->at(tcp + 13) & 0x02, 0x02);       // SYN
    EXPECT_EQ(Be16(*syn, tcp + 14), 4096);           // window
    // Six words are 24 bytes: the fixed 20 and 4 of options, which begin at tcp + 20.
    ASSERT_EQ(syn->at(tcp + 12) >> 4, 6);            // one option word
    EXPECT_EQ(syn->at(tcp + 20), 2);                 // MSS option
    // TCP_MSS is 1500, but the offer is held down to what the interface can carry, 1460.
    EXPECT_EQ(Be16(*syn, tcp + 22), 1500 - 40);      // MTU less 40
    tcp_abort(pcb);
}

TEST_F(LwipStack, ArpCacheHoldsTenAddresses)
{
    // One timer run between peers, so that their entries differ in age.
    for (std::uint8_t host = 2; host < 2 + 11; ++host) {
        ReceiveArpRequest(host, Ip(10, 0, 0, 1));
        etharp_tmr();
    }
    EXPECT_EQ(Count(kEthArp), 11u);  // every request answered
    EXPECT_FALSE(InArpCache(Ip(10, 0, 0, 2)));  // the oldest made room
    for (std::uint8_t host = 3; host < 2 + 11; ++host) {
        EXPECT_TRUE(InArpCache(Ip(10, 0, 0, host))) << int(host);
    }
}

TEST_F(LwipStack, StableArpEntryLivesFor240TimerRuns)
{
    ReceiveArpRequest(7, Ip(10, 0, 0, 1));
    // The entry must outlast 239 runs; the one after the loop is the 240th and removes it.
    for (int run = 1; run < 240; ++run) {
        etharp_tmr();
        ASSERT_TRUE(InArpCache(Ip(10, 0, 0, 7))) << run;
    }
    etharp_tmr();
    EXPECT_FALSE(InArpCache(Ip(10, 0, 0, 7)));
}

TEST_F(LwipStack, PendingArpEntryGivesUpAfterFiveTimerRuns)
{
    struct udp_pcb* pcb = udp_new();
    ASSERT_NE(pcb, nullptr);
    // The heap is compared with this mark, not with zero, so anything allocated earlier does not
    // matter.
    const auto heap_before = lwip_stats.mem.used;
    ASSERT_EQ(SendUdp(pcb, Ip(10, 0, 0, 9)), ERR_OK);
    EXPECT_EQ(Count(kEthArp), 1u);
    EXPECT_GT(lwip_stats.mem.used, heap_before);  // the queued copy

    // lwIP 2.1 repeats the request at each run and drops the entry, with
    // its queue, at the fifth.
    for (int run = 1; run <= 4; ++run) {
        etharp_tmr();
    }
    // One request from the send itself and one from each of the four runs.
    EXPECT_EQ(Count(kEthArp), 5u);
    EXPECT_EQ(lwip_stats.memp[MEMP_ARP_QUEUE]->used, 1u);
    etharp_tmr();
    // The fifth run drops the entry without asking again.
    EXPECT_EQ(Count(kEthArp), 5u);
    EXPECT_EQ(lwip_stats.memp[MEMP_ARP_QUEUE]->used, 0u);
    EXPECT_EQ(lwip_stats.mem.used, heap_before);
}

TEST_F(LwipStack, OneUnresolvedAddressMayQueueTheWholeArpPool)
{
    struct udp_pcb* pcb = udp_new();
    ASSERT_NE(pcb, nullptr);
    // Each packet takes one of the 30 queue entries and also stays in the heap. The payload is
    // only 4 bytes, so the queue entries run out before the heap does.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(SendUdp(pcb, Ip(10, 0, 0, 3)), ERR_OK) << i;
    }
    EXPECT_EQ(SendUdp(pcb, Ip(10, 0, 0, 3)), ERR_MEM);
    EXPECT_EQ(Count(kEthIp), 0u);

    // A single learned address lets the whole queue go out.
    ReceiveArpRequest(3, Ip(10, 0, 0, 1));
    EXPECT_EQ(Count(kEthIp), 30u);
    EXPECT_EQ(lwip_stats.memp[MEMP_ARP_QUEUE]->used, 0u);
}

TEST_F(LwipStack, LinkLocalAddressingStartsWithTheFifthDhcpDiscover)
{
    ip4_addr_t none = Ip(0, 0, 0, 0);
    // The fixture's fixed address is taken away so that DHCP starts from an interface without one.
    netif_set_addr(&m_netif, &none, &none, &none);
    ASSERT_EQ(dhcp_start(&m_netif), ERR_OK);

    auto discovers = [] { return Count(kEthIp); };  // DHCP is all the IP traffic
    auto link_local_started = [this] {
        // The pointer stays null until link-local addressing is first started, so it is tested
        // before the state.
        const struct autoip* autoip = netif_autoip_data(&m_netif);
        return autoip != nullptr && autoip->state != AUTOIP_STATE_OFF;
    };
    EXPECT_EQ(discovers(), 1u);
    EXPECT_FALSE(link_local_started());

    // Discovers go out 2, 4, 8 and 16 s apart; the fine timer runs every
    // 500 ms.
    for (int tick = 0; tick < 200 && discovers() < 5; ++tick) {
        // Checked before each tick, so it covers the time after discovers 1 to 4; the tick that
        // sends the fifth ends the loop.
        EXPECT_FALSE(link_local_started()) << "after discover " << discovers();
        dhcp_fine_tmr();
    }
    ASSERT_EQ(discovers(), 5u);
    EXPECT_TRUE(link_local_started());
}

// sys_arch_protect returns the mask state it found and sys_arch_unprotect puts that state back, so
// the calls must be undone in reverse order. The outer call finds 0 and the inner one 1, so giving
// back the 1 leaves interrupts masked and giving back the 0 opens them.
TEST(LwipProtect, SectionsNestAndOnlyTheOutermostUnmasks)
{
    fake::Port port;
    ASSERT_FALSE(port.primask());
    sys_prot_t outer = sys_arch_protect();
    EXPECT_EQ(outer, 0);
    EXPECT_TRUE(port.primask());
    sys_prot_t inner = sys_arch_protect();
    EXPECT_EQ(inner, 1);
    sys_arch_unprotect(inner);
    EXPECT_TRUE(port.primask());
    sys_arch_unprotect(outer);
    EXPECT_FALSE(port.primask());
}

}  // namespace
