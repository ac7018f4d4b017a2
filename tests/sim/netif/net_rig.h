// The network firmware on the board model, without the rest of the panel:
// the glue, the driver and the stack reach the real Ethernet controller
// model through the simulated CPU, the tick raises lwIPTimer every 10 ms,
// and the test plays the network on the other end of the cable through the
// model's receive_frame() and its frame sink.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/board/tavrin_board.h"

namespace net_test {

using Frame = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;
using Ip = std::array<std::uint8_t, 4>;

inline constexpr Mac kPanelMac = {0x00, 0x1A, 0xB6, 0x01, 0x02, 0x03};
inline constexpr Mac kPeerMac = {0x02, 0x50, 0x45, 0x45, 0x52, 0x01};
inline constexpr Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Host-order address word as lwIPInit takes it.
constexpr std::uint32_t host_order(Ip ip)
{
    return std::uint32_t(ip[0]) << 24 | std::uint32_t(ip[1]) << 16 | std::uint32_t(ip[2]) << 8 | ip[3];
}

class NetRig {
public:
    NetRig();
    ~NetRig();

    // lwIPInit with the board's MAC address, then the 100 Hz tick.
    void start(std::uint32_t mode, Ip ip = {}, Ip mask = {}, Ip gw = {});
    // Runs virtual time with the firmware idle in thread mode.
    void run_ms(std::uint64_t ms);
    // Runs until `done` holds or `limit_ms` have passed; true if it held.
    bool run_until(const std::function<bool()>& done, std::uint64_t limit_ms);

    // Ticks so far, and a hook that runs at each (in the tick handler,
    // before lwIPTimer).
    static std::uint64_t ticks();
    static void on_tick(std::function<void()> hook);

    bool inject(const Frame& frame);
    std::vector<Frame>& sent() { return m_sent; }
    // Frames sent of an EtherType (and, for IPv4, an IP protocol).
    std::vector<Frame> sent_of(std::uint16_t ethertype, int ip_protocol = -1) const;

    sim::TavrinBoard& board() { return m_board; }

private:
    sim::TavrinBoard m_board;
    std::vector<Frame> m_sent;
};

// Frame builders and readers (network byte order on the wire).
std::uint16_t be16(const Frame& f, std::size_t at);
std::uint16_t ip_checksum(std::span<const std::uint8_t> bytes);
Frame ethernet(Mac dst, Mac src, std::uint16_t type, const Frame& payload);
Frame arp_request(Mac sender_mac, Ip sender, Ip target);
Frame ipv4(Mac dst, Mac src, Ip from, Ip to, std::uint8_t protocol, const Frame& payload);
Frame icmp_echo(Mac dst, Ip from, Ip to, std::uint16_t id, std::uint16_t seq, const Frame& data);
Frame udp(Mac dst, Mac src, Ip from, Ip to, std::uint16_t sport, std::uint16_t dport, const Frame& data);

// DHCP as a server plays it: whether f is the client's message of a type
// (1 DISCOVER, 3 REQUEST), and the server's answer of a type (2 OFFER, 5
// ACK) to it, offering `offered` for an hour on a /24 routed by `server`.
bool is_dhcp(const Frame& f, std::uint8_t type);
Frame dhcp_reply(const Frame& request, std::uint8_t type, Ip offered, Ip server);

// Offsets into an Ethernet frame (no pad bytes on the wire).
inline constexpr std::size_t kEthHeader = 14;
inline constexpr std::size_t kIpHeader = 20;

}  // namespace net_test
