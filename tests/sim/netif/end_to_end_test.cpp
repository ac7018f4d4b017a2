// The panel's network end to end on the board model, with no network back
// end: the test plays the peer, injects ARP, ICMP and DHCP frames through
// the controller model and reads the panel's answers from its frame sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "net/lwiplib.h"
#include "tests/sim/netif/net_rig.h"

using namespace net_test;

namespace {

constexpr Ip kPeerIp = {192, 168, 1, 10};

Ip ip_at(const Frame& f, std::size_t at) { return {f.at(at), f.at(at + 1), f.at(at + 2), f.at(at + 3)}; }
Mac mac_at(const Frame& f, std::size_t at)
{
    Mac m;
    std::copy_n(f.begin() + std::ptrdiff_t(at), 6, m.begin());
    return m;
}
std::span<const std::uint8_t> ip_header(const Frame& f) { return {f.data() + kEthHeader, kIpHeader}; }

// An ARP reply to the peer saying that `ip` is at the panel's MAC address.
void expect_arp_reply(const Frame& f, Ip ip, Mac to_mac, Ip to_ip)
{
    ASSERT_GE(f.size(), 42u);
    EXPECT_EQ(mac_at(f, 0), to_mac);
    EXPECT_EQ(be16(f, 12), 0x0806);
    EXPECT_EQ(be16(f, 20), 2);  // reply
    EXPECT_EQ(mac_at(f, 22), kPanelMac);
    EXPECT_EQ(ip_at(f, 28), ip);
    EXPECT_EQ(mac_at(f, 32), to_mac);
    EXPECT_EQ(ip_at(f, 38), to_ip);
}

// The echo reply to `request`: same identifier, sequence and data, TTL 255,
// both checksums right.
void expect_echo_reply(const Frame& reply, const Frame& request, Ip panel)
{
    const std::size_t icmp = kEthHeader + kIpHeader;
    ASSERT_EQ(reply.size(), std::max<std::size_t>(request.size(), 60));
    EXPECT_EQ(mac_at(reply, 0), kPeerMac);
    EXPECT_EQ(mac_at(reply, 6), kPanelMac);
    EXPECT_EQ(reply[kEthHeader + 8], 255);  // TTL
    EXPECT_EQ(reply[kEthHeader + 9], 1);
    EXPECT_EQ(ip_at(reply, kEthHeader + 12), panel);
    EXPECT_EQ(ip_at(reply, kEthHeader + 16), ip_at(request, kEthHeader + 12));
    EXPECT_EQ(ip_checksum(ip_header(reply)), 0);
    EXPECT_EQ(reply[icmp], 0);  // echo reply
    const std::size_t icmp_len = be16(reply, kEthHeader + 2) - kIpHeader;
    EXPECT_EQ(ip_checksum({reply.data() + icmp, icmp_len}), 0);
    EXPECT_TRUE(std::equal(request.begin() + std::ptrdiff_t(icmp + 4), request.end(),
                           reply.begin() + std::ptrdiff_t(icmp + 4)));
}

TEST(EndToEnd, StaticPanelAnswersArpAndPing)
{
    NetRig rig;
    const Ip panel = {192, 168, 1, 2};
    rig.start(IPADDR_USE_STATIC, panel, {255, 255, 255, 0});
    rig.run_ms(20);
    rig.sent().clear();

    ASSERT_TRUE(rig.inject(arp_request(kPeerMac, kPeerIp, panel)));
    rig.run_ms(2);
    ASSERT_EQ(rig.sent().size(), 1u);
    expect_arp_reply(rig.sent()[0], panel, kPeerMac, kPeerIp);

    // A request for another address is not answered.
    ASSERT_TRUE(rig.inject(arp_request(kPeerMac, kPeerIp, {192, 168, 1, 3})));
    rig.run_ms(2);
    EXPECT_EQ(rig.sent().size(), 1u);

    for (std::uint16_t seq = 1; seq <= 3; ++seq) {
        rig.sent().clear();
        const Frame ping = icmp_echo(kPanelMac, kPeerIp, panel, 0x4B56, seq, Frame(56, std::uint8_t(seq)));
        ASSERT_TRUE(rig.inject(ping));
        rig.run_ms(2);
        ASSERT_EQ(rig.sent().size(), 1u) << seq;
        expect_echo_reply(rig.sent()[0], ping, panel);
    }
}

TEST(EndToEnd, EchoLongerThanAPoolBufferComesBackWhole)
{
    NetRig rig;
    const Ip panel = {192, 168, 1, 2};
    rig.start(IPADDR_USE_STATIC, panel, {255, 255, 255, 0});
    rig.run_ms(20);
    ASSERT_TRUE(rig.inject(arp_request(kPeerMac, kPeerIp, panel)));  // the panel learns the peer
    rig.run_ms(2);

    // 1400 bytes of data: a 1442-byte record across six pool buffers.
    Frame data(1400);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = std::uint8_t(i * 7 + 3);
    }
    rig.sent().clear();
    const Frame ping = icmp_echo(kPanelMac, kPeerIp, panel, 1, 1, data);
    ASSERT_TRUE(rig.inject(ping));
    rig.run_ms(3);
    ASSERT_EQ(rig.sent().size(), 1u);
    expect_echo_reply(rig.sent()[0], ping, panel);
}

constexpr Ip kServer = {10, 0, 0, 1};
constexpr Ip kOffered = {10, 0, 0, 42};

TEST(EndToEnd, ScriptedDhcpExchangeGivesTheAddressAndPingWorks)
{
    NetRig rig;
    rig.start(IPADDR_USE_DHCP);
    auto find = [&rig](std::uint8_t type) -> const Frame* {
        for (const Frame& f : rig.sent()) {
            if (is_dhcp(f, type)) {
                return &f;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(rig.run_until([&] { return find(1) != nullptr; }, 1000)) << "no DISCOVER";
    const Frame discover = *find(1);
    EXPECT_EQ(mac_at(discover, 0), kBroadcast);
    EXPECT_EQ(lwIPLocalIPAddrGet(), 0u);

    ASSERT_TRUE(rig.inject(dhcp_reply(discover, 2, kOffered, kServer)));  // OFFER
    ASSERT_TRUE(rig.run_until([&] { return find(3) != nullptr; }, 1000)) << "no REQUEST";
    const Frame request = *find(3);
    rig.sent().clear();
    ASSERT_TRUE(rig.inject(dhcp_reply(request, 5, kOffered, kServer)));  // ACK

    // The offered address is probed with ARP before it is taken.
    ASSERT_TRUE(rig.run_until([&] { return !rig.sent_of(0x0806).empty(); }, 1000)) << "no ARP probe";
    const Frame probe = rig.sent_of(0x0806)[0];
    EXPECT_EQ(ip_at(probe, 38), kOffered);
    ASSERT_TRUE(rig.run_until([] { return lwIPLocalIPAddrGet() != 0; }, 3000));
    EXPECT_EQ(lwIPLocalIPAddrGet(), 0x2A00000Au);  // 10.0.0.42, 10 in bits 7-0

    const Ip peer = {10, 0, 0, 7};
    ASSERT_TRUE(rig.inject(arp_request(kPeerMac, peer, kOffered)));
    rig.run_ms(2);
    rig.sent().clear();
    const Frame ping = icmp_echo(kPanelMac, peer, kOffered, 9, 1, Frame(32, 0x5A));
    ASSERT_TRUE(rig.inject(ping));
    ASSERT_TRUE(rig.run_until([&] { return !rig.sent_of(0x0800, 1).empty(); }, 10));
    expect_echo_reply(rig.sent_of(0x0800, 1)[0], ping, kOffered);
}

}  // namespace
