// The Ethernet driver through the controller model: what goes straight to
// the FIFO and what waits in the ring, the ring's limit and order, chains on
// the wire, and receiving while the buffer pool is empty.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/stats.h"
#include "net/lwiplib.h"
#include "platform/interrupt.h"
#include "tests/sim/netif/net_rig.h"

using namespace net_test;

namespace {

constexpr Ip kPanelIp = {192, 168, 1, 2};
constexpr Ip kMask = {255, 255, 255, 0};

class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.start(IPADDR_USE_STATIC, kPanelIp, kMask);
        rig.run_ms(20);  // the gratuitous ARP of netif_set_up has gone
        rig.sent().clear();
    }

    // A frame from the panel to the peer whose bytes after the header all
    // hold `mark`, as a chain of RAM buffers of the given sizes (the first
    // two bytes are the pad in front of the header).
    static pbuf* Frame(std::uint8_t mark, std::initializer_list<std::uint16_t> sizes)
    {
        net_test::Frame bytes = {0, 0};
        const net_test::Frame eth = ethernet(kPeerMac, kPanelMac, 0x88B5, {});
        bytes.insert(bytes.end(), eth.begin(), eth.end());
        std::size_t total = 0;
        for (std::uint16_t s : sizes) {
            total += s;
        }
        bytes.resize(total, mark);
        pbuf* head = nullptr;
        std::size_t at = 0;
        for (std::uint16_t s : sizes) {
            pbuf* p = pbuf_alloc(PBUF_RAW, s, PBUF_RAM);
            if (!p) {
                return nullptr;
            }
            std::memcpy(p->payload, bytes.data() + at, s);
            at += s;
            head ? pbuf_cat(head, p) : void(head = p);
        }
        return head;
    }

    static err_t Send(pbuf* p) { return netif_default->linkoutput(netif_default, p); }

    NetRig rig;
};

TEST_F(Driver, IdleTransmitterTakesTheFrameAtOnceABusyOneQueuesIt)
{
    pbuf* first = Frame(1, {1000});
    pbuf* second = Frame(2, {100});
    // No interrupt may run: only a direct transmission can reach the wire.
    const tBoolean masked = IntMasterDisable();
    ASSERT_FALSE(masked);
    EXPECT_EQ(Send(first), ERR_OK);
    EXPECT_EQ(Send(second), ERR_OK);  // fits the FIFO, but the transmitter is busy
    rig.run_ms(2);
    ASSERT_EQ(rig.sent().size(), 1u);
    EXPECT_EQ(rig.sent()[0][20], 1);

    // The transmit interrupt sends the queued one.
    IntMasterEnable();
    rig.run_ms(2);
    ASSERT_EQ(rig.sent().size(), 2u);
    EXPECT_EQ(rig.sent()[1][20], 2);
    EXPECT_EQ(rig.sent()[1].size(), 98u);
    pbuf_free(first);
    pbuf_free(second);
}

TEST_F(Driver, RingHoldsNineteenAndSendsThemInOrder)
{
    std::vector<pbuf*> frames;
    // The heap holds the first at full size and twenty short ones.
    for (std::uint8_t i = 0; i < 21; ++i) {
        frames.push_back(Frame(i, {std::uint16_t(i == 0 ? 1000 : 100)}));
        ASSERT_NE(frames.back(), nullptr);
    }
    IntMasterDisable();
    for (std::uint8_t i = 0; i < 20; ++i) {
        EXPECT_EQ(Send(frames[i]), ERR_OK) << int(i);
    }
    EXPECT_EQ(Send(frames[20]), ERR_MEM);
    IntMasterEnable();
    rig.run_ms(50);

    ASSERT_EQ(rig.sent().size(), 20u);
    for (std::uint8_t i = 0; i < 20; ++i) {
        EXPECT_EQ(rig.sent()[i][20], i);
    }
    for (pbuf* p : frames) {
        EXPECT_EQ(p->ref, 1);  // the driver let go of every one
        pbuf_free(p);
    }
}

TEST_F(Driver, ChainReachesTheWireAsOneFrame)
{
    pbuf* whole = Frame(7, {66});
    pbuf* chain = Frame(7, {3, 6, 5, 1, 51});
    EXPECT_EQ(Send(whole), ERR_OK);
    rig.run_ms(1);
    EXPECT_EQ(Send(chain), ERR_OK);
    rig.run_ms(1);
    ASSERT_EQ(rig.sent().size(), 2u);
    EXPECT_EQ(rig.sent()[0].size(), 64u);
    EXPECT_EQ(rig.sent()[0], rig.sent()[1]);
    pbuf_free(whole);
    pbuf_free(chain);
}

TEST_F(Driver, RecordArrivingWithThePoolEmptyIsDrainedAndTheNextIsRead)
{
    // The test holds every pool buffer.
    IntMasterDisable();
    std::vector<pbuf*> held;
    while (pbuf* p = pbuf_alloc(PBUF_RAW, 256, PBUF_POOL)) {
        held.push_back(p);
    }
    IntMasterEnable();
    ASSERT_EQ(held.size(), std::size_t{PBUF_POOL_SIZE});
    const auto memerr = lwip_stats.link.memerr;
    const auto drop = lwip_stats.link.drop;
    const auto recv = lwip_stats.link.recv;

    ASSERT_TRUE(rig.inject(arp_request(kPeerMac, {192, 168, 1, 9}, kPanelIp)));
    rig.run_ms(2);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(lwip_stats.link.memerr, memerr + 1);
    EXPECT_EQ(lwip_stats.link.drop, drop + 1);
    EXPECT_EQ(rig.board().bus().read(0x40048034, 4) & 0x3F, 0u);  // nothing left behind

    IntMasterDisable();
    for (pbuf* p : held) {
        pbuf_free(p);
    }
    IntMasterEnable();
    Mac other = kPeerMac;
    other[5] = 0x77;
    ASSERT_TRUE(rig.inject(arp_request(other, {192, 168, 1, 10}, kPanelIp)));
    rig.run_ms(2);
    ASSERT_EQ(rig.sent().size(), 1u);
    EXPECT_TRUE(std::equal(other.begin(), other.end(), rig.sent()[0].begin()));  // the reply goes to it
    EXPECT_EQ(lwip_stats.link.recv, recv + 1);
}

TEST_F(Driver, FramesBeyondAFullFifoAreLostWholeAndTheRestReadInOrder)
{
    // While interrupts are masked nothing drains the FIFO: it fills and
    // the controller refuses what does not fit.
    const auto recv = lwip_stats.link.recv;
    IntMasterDisable();
    std::vector<Mac> accepted;
    for (std::uint8_t i = 0; i < 40; ++i) {
        Mac peer = kPeerMac;
        peer[5] = i;
        if (rig.inject(arp_request(peer, {192, 168, 1, std::uint8_t(100 + i)}, kPanelIp))) {
            accepted.push_back(peer);
        }
    }
    ASSERT_GT(accepted.size(), 10u);
    ASSERT_LT(accepted.size(), 40u);
    IntMasterEnable();
    rig.run_ms(20);

    EXPECT_EQ(lwip_stats.link.recv, recv + accepted.size());
    EXPECT_EQ(rig.board().bus().read(0x40048034, 4) & 0x3F, 0u);
    // The replies go out in the order of the requests. With the ring full
    // (19 waiting, one going) the driver refuses a reply; one frame leaves
    // per frame read, so later replies find room again.
    ASSERT_GE(rig.sent().size(), 20u);
    EXPECT_LT(rig.sent().size(), accepted.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < rig.sent().size(); ++i) {
        while (next < accepted.size() && !std::equal(accepted[next].begin(), accepted[next].end(),
                                                     rig.sent()[i].begin())) {
            ++next;
        }
        ASSERT_LT(next, accepted.size()) << "reply " << i << " out of order";
        if (i < 20) {
            EXPECT_EQ(next, i);
        }
        ++next;
    }

    // The FIFO is back on record boundaries: the next request is answered.
    rig.sent().clear();
    ASSERT_TRUE(rig.inject(arp_request(kPeerMac, {192, 168, 1, 9}, kPanelIp)));
    rig.run_ms(2);
    ASSERT_EQ(rig.sent().size(), 1u);
    EXPECT_EQ(be16(rig.sent()[0], 20), 2);
}

}  // namespace
