// The Ethernet driver's transmit side word by word, against the fake
// register port: the length field, the gather word across buffer
// boundaries, the final word, and the ring that holds 19 frames while the
// transmitter is busy.
#include "net/ostrelif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lwip/etharp.h"
#include "lwip/init.h"
#include "lwip/ip.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/stats.h"
#include "tests/fakes/fake_port.h"

namespace {

constexpr std::uint32_t kEth = 0x40048000;
constexpr std::uint32_t kData = kEth + 0x10;
constexpr std::uint32_t kTxRequest = kEth + 0x38;
constexpr std::uint32_t kAddr0 = kEth + 0x14;
constexpr std::uint32_t kAddr1 = kEth + 0x18;

using Words = std::vector<std::uint32_t>;

class Ostrelif : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The MAC address as lwIPInit leaves it in the controller.
        m_port.set(kAddr0, 0x00B61A02);
        m_port.set(kAddr1, 0x0201);
        lwip_init();
        ip4_addr_t addr, mask, gw;
        IP4_ADDR(&addr, 10, 0, 0, 5);
        IP4_ADDR(&mask, 255, 255, 255, 0);
        IP4_ADDR(&gw, 0, 0, 0, 0);
        ASSERT_NE(netif_add(&m_netif, &addr, &mask, &gw, nullptr, ostrelif_init, ip_input), nullptr);
        netif_set_up(&m_netif);  // sends a gratuitous ARP
        m_port.set(kTxRequest, 0);
        m_port.clear_log();
        lwip_stats.link.xmit = 0;
    }
    void TearDown() override { netif_remove(&m_netif); }

    // The data words of each transmitted frame, split at the transmit
    // requests.
    std::vector<Words> Frames() const
    {
        std::vector<Words> frames(1);
        for (const fake::Access& a : m_port.writes()) {
            if (a.address == kData) {
                frames.back().push_back(a.value);
            } else if (a.address == kTxRequest && a.value == 1) {
                frames.emplace_back();
            }
        }
        frames.pop_back();  // words after the last request: none expected
        return frames;
    }

    // A chain of RAM buffers of the given sizes holding bytes 0, 1, 2, ...
    static pbuf* Chain(std::initializer_list<std::uint16_t> sizes, std::uint8_t first = 0)
    {
        pbuf* head = nullptr;
        std::uint8_t next = first;
        for (std::uint16_t size : sizes) {
            pbuf* p = pbuf_alloc(PBUF_RAW, size, PBUF_RAM);
            for (std::uint16_t i = 0; i < size; ++i) {
                static_cast<std::uint8_t*>(p->payload)[i] = next++;
            }
            if (head) {
                pbuf_cat(head, p);
            } else {
                head = p;
            }
        }
        return head;
    }

    fake::Port m_port;
    netif m_netif{};
};

TEST_F(Ostrelif, InitSetsUpTheInterfaceAndTheController)
{
    const std::uint8_t mac[6] = {0x02, 0x1A, 0xB6, 0x00, 0x01, 0x02};
    EXPECT_EQ(std::memcmp(m_netif.hwaddr, mac, 6), 0);
    EXPECT_EQ(m_netif.hwaddr_len, 6);
    EXPECT_EQ(m_netif.mtu, 1500);
    EXPECT_EQ(m_netif.flags & ~NETIF_FLAG_UP, NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_LINK_UP);
    EXPECT_EQ(m_netif.linkoutput, ostrelif_output);
    EXPECT_EQ(m_netif.output, etharp_output);
    EXPECT_EQ(m_port.get(kEth + 0x04), 0x05u);  // receive and transmit interrupts only
    EXPECT_EQ(m_port.get(0xE000E104), 1u << 10);  // interrupt 42 enabled
}

TEST_F(Ostrelif, SplitChainGivesTheWordsOfOneBuffer)
{
    pbuf* whole = Chain({14});
    ASSERT_EQ(ostrelif_output(&m_netif, whole), ERR_OK);
    m_port.set(kTxRequest, 0);  // the frame has gone
    pbuf* split = Chain({3, 6, 5});
    ASSERT_EQ(ostrelif_output(&m_netif, split), ERR_OK);

    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    // Length field 14 - 16 in the pad bytes, then bytes 2-13, then the
    // partly filled gather word.
    const Words expected = {0x0302FFFE, 0x07060504, 0x0B0A0908, 0x00000D0C};
    EXPECT_EQ(frames[0], expected);
    EXPECT_EQ(frames[1], expected);
    EXPECT_EQ(lwip_stats.link.xmit, 2u);
    // The driver's references are gone again.
    EXPECT_EQ(whole->ref, 1);
    EXPECT_EQ(split->ref, 1);
    pbuf_free(whole);
    pbuf_free(split);
}

TEST_F(Ostrelif, GatherWordSpansSeveralShortBuffers)
{
    // 2 + 1 + 1 + 1 + 7 + 4 bytes (length field 0): the word of bytes 0-3
    // is completed by the fourth buffer, an unaligned word follows straight
    // from the fifth, and the sixth is word-aligned in the stream again.
    pbuf* p = Chain({2, 1, 1, 1, 7, 4});
    ASSERT_EQ(ostrelif_output(&m_netif, p), ERR_OK);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    const Words expected = {0x03020000, 0x07060504, 0x0B0A0908, 0x0F0E0D0C, 0x00000000};
    EXPECT_EQ(frames[0], expected);
    pbuf_free(p);
}

TEST_F(Ostrelif, ArpRequestIsElevenWordsAndAZeroWord)
{
    ip4_addr_t peer;
    IP4_ADDR(&peer, 10, 0, 0, 7);
    ASSERT_EQ(etharp_request(&m_netif, &peer), ERR_OK);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 12u);
    EXPECT_EQ(frames[0][0] & 0xFFFF, 28u);       // 42 - 14 bytes after the header
    EXPECT_EQ(frames[0][0] >> 16, 0xFFFFu);      // broadcast destination begins
    EXPECT_EQ(frames[0][11], 0u);
    // The target address is the frame's last four bytes.
    EXPECT_EQ(frames[0][10], peer.addr);
}

TEST_F(Ostrelif, BusyTransmitterQueuesNineteenFramesInOrder)
{
    std::vector<pbuf*> frames;
    for (std::uint8_t i = 0; i < 21; ++i) {
        frames.push_back(Chain({60}, std::uint8_t(i * 4)));
    }
    // The first goes straight out; the transmit request then reads busy.
    ASSERT_EQ(ostrelif_output(&m_netif, frames[0]), ERR_OK);
    ASSERT_EQ(Frames().size(), 1u);
    for (int i = 1; i <= 19; ++i) {
        EXPECT_EQ(ostrelif_output(&m_netif, frames[i]), ERR_OK) << i;
    }
    EXPECT_EQ(Frames().size(), 1u);
    EXPECT_EQ(ostrelif_output(&m_netif, frames[20]), ERR_MEM);
    EXPECT_EQ(frames[20]->ref, 1);  // not kept
    EXPECT_FALSE(m_port.primask());

    // One frame leaves per pass of the interrupt routine while the
    // transmitter is idle; none while it is busy.
    ostrelif_interrupt(&m_netif);
    EXPECT_EQ(Frames().size(), 1u);
    m_port.on_write(kTxRequest, [](std::uint32_t, std::uint32_t) {});  // idle again at once
    m_port.set(kTxRequest, 0);
    for (int pass = 0; pass < 20; ++pass) {
        ostrelif_interrupt(&m_netif);
    }
    const auto sent = Frames();
    ASSERT_EQ(sent.size(), 20u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Bytes 2 and 3 of frame i are i * 4 + 2 and + 3.
        EXPECT_EQ(sent[i][0] >> 16, std::uint32_t((i * 4 + 2) | ((i * 4 + 3) << 8))) << i;
        EXPECT_EQ(frames[i]->ref, 1) << i;
    }
    for (pbuf* p : frames) {
        pbuf_free(p);
    }
}

TEST_F(Ostrelif, QueueFullLeavesTheQueueAsItWas)
{
    // Full, refused, drained by one, then one more fits: the ring keeps
    // exactly one free slot.
    std::vector<pbuf*> frames;
    for (std::uint8_t i = 0; i < 22; ++i) {
        frames.push_back(Chain({20}, i));
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(ostrelif_output(&m_netif, frames[i]), ERR_OK) << i;
    }
    EXPECT_EQ(ostrelif_output(&m_netif, frames[20]), ERR_MEM);
    m_port.set(kTxRequest, 0);
    ostrelif_interrupt(&m_netif);  // frame 1 goes; the request reads busy again
    EXPECT_EQ(ostrelif_output(&m_netif, frames[20]), ERR_OK);
    EXPECT_EQ(ostrelif_output(&m_netif, frames[21]), ERR_MEM);
    EXPECT_EQ(Frames().size(), 2u);
    for (pbuf* p : frames) {
        pbuf_free(p);
    }
}

}  // namespace
