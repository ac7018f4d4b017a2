// What a queued TCP write takes from the stack's 4096-byte heap. The panel
// was laid out for a stack that copied written bytes into a buffer of
// their own size; lwIP 2.1 by default rounds a short copy up towards a
// whole segment, which would let two small writes on two connections empty
// the heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lwip/init.h"
#include "lwip/ip.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/stats.h"
#include "lwip/tcp.h"
#include "net/ostrelif.h"
#include "tests/fakes/fake_port.h"

namespace {

class TcpHeap : public ::testing::Test {
protected:
    void SetUp() override
    {
        lwip_init();
        ip4_addr_t addr, mask, gw;
        IP4_ADDR(&addr, 10, 0, 0, 5);
        IP4_ADDR(&mask, 255, 255, 255, 0);
        IP4_ADDR(&gw, 0, 0, 0, 0);
        ASSERT_NE(netif_add(&m_netif, &addr, &mask, &gw, nullptr, ostrelif_init, ip_input), nullptr);
        netif_set_default(&m_netif);
        netif_set_up(&m_netif);
    }
    void TearDown() override { netif_remove(&m_netif); }

    fake::Port m_port;
    netif m_netif{};
};

TEST_F(TcpHeap, ShortCopiedWriteTakesItsOwnSizeNotASegment)
{
    struct tcp_pcb* pcb = tcp_new();
    ASSERT_NE(pcb, nullptr);
    ip_addr_t peer;
    IP_ADDR4(&peer, 10, 0, 0, 7);
    // The SYN waits for ARP; writing is allowed meanwhile.
    ASSERT_EQ(tcp_connect(pcb, &peer, 80, nullptr), ERR_OK);

    const std::vector<char> data(100, 'k');
    for (u8_t flags : {u8_t(TCP_WRITE_FLAG_COPY), u8_t(TCP_WRITE_FLAG_COPY | TCP_WRITE_FLAG_MORE)}) {
        const auto before = lwip_stats.mem.used;
        ASSERT_EQ(tcp_write(pcb, data.data(), u16_t(data.size()), flags), ERR_OK);
        // The bytes, the TCP/IP and link header room, the buffer's own
        // record and the heap's block header: far from a whole segment.
        EXPECT_LT(lwip_stats.mem.used - before, data.size() + 200) << int(flags);
    }
    tcp_abort(pcb);
}

}  // namespace
