// The locator and the update trigger on the board model, through frames the
// test injects: which datagrams each answers, the reply's bytes, and the
// update trigger's refusal of packets from outside the panel's subnet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "net/locator.h"
#include "net/lwiplib.h"
#include "net/swupdate.h"
#include "platform/interrupt.h"
#include "tests/sim/netif/net_rig.h"

using namespace net_test;

namespace {

constexpr Ip kPanelIp = {192, 168, 1, 2};
constexpr Ip kPeerIp = {192, 168, 1, 10};
constexpr std::uint16_t kPeerPort = 40001;
// The UDP header is 8 bytes, so the payload begins at 14 + 20 + 8 = 42, given an IP header without
// options.
constexpr std::size_t kUdpData = kEthHeader + kIpHeader + 8;

int g_requests;
void Requested() { ++g_requests; }

class Services : public ::testing::Test {
protected:
    void SetUp() override { Start(kPanelIp, {255, 255, 255, 0}); }

    void Start(Ip ip, Ip mask)
    {
        g_requests = 0;
        rig.start(IPADDR_USE_STATIC, ip, mask);
        // Masked until both services are set up, as panel_boot_test.cpp demands at each udp_bind:
        // lwIP's raw API is not reentrant, so the interrupt must not enter it halfway through a
        // call.
        IntDisable(INT_ETHERNET);
        LocatorInit();
        Mac mac = kPanelMac;
        LocatorMACAddrSet(mac.data());
        LocatorAppTitleSet("Tavrin Keyvane");
        SoftwareUpdateInit(Requested);
        IntEnable(INT_ETHERNET);
        // The panel learns the peer, so that replies need no ARP round.
        for (Ip peer : {kPeerIp, Ip{ip[0], ip[1], 9, 9}}) {
            rig.inject(arp_request(kPeerMac, peer, ip));
        }
        rig.run_ms(20);
        rig.sent().clear();
    }

    // The UDP payloads the panel sent.
    std::vector<Frame> Replies()
    {
        std::vector<Frame> out;
        for (const Frame& f : rig.sent_of(0x0800, 17)) {
            // The end comes from the IP total length, not f.end(), so padding of a short frame is
            // not counted. An 84-byte reply has total length 20 + 8 + 84 = 112 and runs from
            // offset 42 to 126.
            out.emplace_back(f.begin() + kUdpData, f.begin() + kEthHeader + be16(f, kEthHeader + 2));
        }
        return out;
    }

    void SendTo(std::uint16_t port, const Frame& data, Ip from = kPeerIp, Mac dst = kBroadcast,
                Ip to = {255, 255, 255, 255})
    {
        // Inside a helper ASSERT_TRUE returns from the helper only: the test is marked failed, but
        // its next lines still run.
        ASSERT_TRUE(rig.inject(udp(dst, kPeerMac, from, to, kPeerPort, port, data)));
        rig.run_ms(3);
    }

    NetRig rig;
};

// The four bytes add up to 0x200, zero modulo 256; the second, 0x04, equals the length of the
// whole request.
const Frame kRequest = {0xFF, 0x04, 0x02, 0xFB};

TEST_F(Services, BroadcastDiscoveryIsAnsweredByUnicastToTheSendersPort)
{
    SendTo(23, kRequest);
    const auto sent = rig.sent_of(0x0800, 17);
    ASSERT_EQ(sent.size(), 1u);
    const Frame& f = sent[0];
    EXPECT_TRUE(std::equal(kPeerMac.begin(), kPeerMac.end(), f.begin()));
    EXPECT_TRUE(std::equal(kPanelIp.begin(), kPanelIp.end(), f.begin() + kEthHeader + 12));
    EXPECT_TRUE(std::equal(kPeerIp.begin(), kPeerIp.end(), f.begin() + kEthHeader + 16));
    EXPECT_EQ(be16(f, kEthHeader + kIpHeader), 23);
    EXPECT_EQ(be16(f, kEthHeader + kIpHeader + 2), kPeerPort);

    const Frame reply = Replies()[0];
    ASSERT_EQ(reply.size(), 84u);
    // The layout expected: 0xFE, the length 0x54 = 84, 0x02, the MAC address at 9 to 14, the title
    // at 19 to 82, the checksum at 83, and zero everywhere else.
    Frame expected(84, 0);
    expected[0] = 0xFE;
    expected[1] = 0x54;
    expected[2] = 0x02;
    std::copy(kPanelMac.begin(), kPanelMac.end(), expected.begin() + 9);
    const std::string title = "Tavrin Keyvane";
    std::copy(title.begin(), title.end(), expected.begin() + 19);
    // The checksum brings the sum of all 84 bytes to zero modulo 256. The 0u makes accumulate add
    // in unsigned int, and the cast keeps the low byte.
    expected[83] = std::uint8_t(0 - std::accumulate(expected.begin(), expected.end() - 1, 0u));
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(std::accumulate(reply.begin(), reply.end(), 0u) % 256, 0u);
}

TEST_F(Services, RepeatedDiscoveryGivesIdenticalReplies)
{
    SendTo(23, kRequest, kPeerIp, kPanelMac, kPanelIp);
    SendTo(23, kRequest);
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], replies[1]);
}

TEST_F(Services, OnlyTheExactRequestIsAnswered)
{
    const Frame ignored[] = {
        {0xFF, 0x04, 0x02, 0xFB, 0x00},  // one byte too many
        {0xFF, 0x04, 0x02, 0x00},        // wrong checksum
        {0xFF, 0x04, 0x02},
        {},
    };
    for (const Frame& data : ignored) {
        SendTo(23, data);
    }
    EXPECT_TRUE(Replies().empty());
    // Shows that the silence above was a refusal and not a dead listener.
    SendTo(23, kRequest);
    EXPECT_EQ(Replies().size(), 1u);
}

TEST_F(Services, LongTitleFillsTheFieldWithoutATerminator)
{
    // 70 characters against a field of 64, bytes 19 to 82: the last six are cut and no zero ends
    // the text.
    const std::string title(70, 'k');
    LocatorAppTitleSet(title.c_str());
    SendTo(23, kRequest);
    ASSERT_EQ(Replies().size(), 1u);
    const Frame reply = Replies()[0];
    EXPECT_TRUE(std::all_of(reply.begin() + 19, reply.begin() + 83, [](std::uint8_t b) { return b == 'k'; }));
    LocatorAppTitleSet("Tavrin");
    SendTo(23, kRequest);
    // Replies pile up over a test, so index 1 is the second. The short title takes bytes 19 to 24,
    // and no k of the longer one may be left after it.
    const Frame shorter = Replies()[1];
    EXPECT_EQ(shorter[24], 'n');
    EXPECT_TRUE(std::all_of(shorter.begin() + 25, shorter.begin() + 83, [](std::uint8_t b) { return b == 0; }));
}

Frame Magic(std::size_t marker_bytes, std::uint8_t marker, std::size_t copies, Mac mac = kPanelMac)
{
    Frame f(marker_bytes, marker);
    for (std::size_t i = 0; i < copies; ++i) {
        f.insert(f.end(), mac.begin(), mac.end());
    }
    return f;
}

TEST_F(Services, UpdatePayloads)
{
    struct Case {
        const char* what;
        Frame payload;
        int calls;
    };
    Frame marker_ab = Magic(6, 0xAA, 4);
    marker_ab[3] = 0xAB;
    Frame third_copy = Magic(6, 0xAA, 4);
    // The third copy starts at 6 + 12 = 18, so this changes its fifth byte from 0x02 to 0x03.
    third_copy[6 + 12 + 4] ^= 1;
    // A 30-byte packet needs 0xAA throughout its marker, but with one byte more even 0x11 passes.
    Frame longer = Magic(6, 0x11, 4);
    longer.push_back(0x00);
    Frame short_one = Magic(6, 0xAA, 4);
    short_one.pop_back();
    Mac other = kPanelMac;
    other[5] = 0x04;
    const Case cases[] = {
        {"30 bytes", Magic(6, 0xAA, 4), 1},
        {"0xAB in the marker", marker_ab, 0},
        {"third copy differs", third_copy, 0},
        {"31 bytes, any first six", longer, 1},
        {"wake-on-LAN, 102 bytes", Magic(6, 0xFF, 16), 1},
        {"29 bytes", short_one, 0},
        {"another panel", Magic(6, 0xAA, 4, other), 0},
    };
    for (const Case& c : cases) {
        g_requests = 0;
        SendTo(9, c.payload);
        EXPECT_EQ(g_requests, c.calls) << c.what;
    }
    // Every packet is read again: a second good one calls again.
    g_requests = 0;
    SendTo(9, Magic(6, 0xAA, 4), kPeerIp, kPanelMac, kPanelIp);
    EXPECT_EQ(g_requests, 1);
    // The malformed cases are not counted as refused. The figure is absolute, so the count must be
    // back at zero after each SetUp.
    EXPECT_EQ(SoftwareUpdateRefusedCount(), 0u);
    EXPECT_TRUE(rig.sent().empty());  // nothing is ever answered
}

TEST_F(Services, UpdateFromAnotherSubnetIsRefusedAndCounted)
{
    // Unicast to the panel from a host that a router relayed.
    SendTo(9, Magic(6, 0xAA, 4), {10, 9, 9, 9}, kPanelMac, kPanelIp);
    SendTo(9, Magic(6, 0xFF, 16), {192, 168, 2, 10}, kPanelMac, kPanelIp);
    EXPECT_EQ(g_requests, 0);
    EXPECT_EQ(SoftwareUpdateRefusedCount(), 2u);
    // A malformed packet is no request at all: dropped, not counted.
    SendTo(9, Magic(6, 0xAB, 4), {10, 9, 9, 9}, kPanelMac, kPanelIp);
    EXPECT_EQ(SoftwareUpdateRefusedCount(), 2u);
    SendTo(9, Magic(6, 0xAA, 4), {192, 168, 1, 200});
    EXPECT_EQ(g_requests, 1);
}

class LinkLocalServices : public Services {
protected:
    void SetUp() override { Start({169, 254, 3, 4}, {255, 255, 0, 0}); }
};

TEST_F(LinkLocalServices, UpdateIsTakenFromTheLinkLocalRangeOnly)
{
    SendTo(9, Magic(6, 0xAA, 4), {169, 254, 9, 9});
    EXPECT_EQ(g_requests, 1);
    SendTo(9, Magic(6, 0xAA, 4), {169, 253, 9, 9}, kPanelMac, {169, 254, 3, 4});
    EXPECT_EQ(g_requests, 1);
    EXPECT_EQ(SoftwareUpdateRefusedCount(), 1u);
}

}  // namespace
