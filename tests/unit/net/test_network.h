// The panel's lwIP with nothing but an IP interface between it and the
// test: every packet the stack sends is captured, and test peers answer
// with TCP segments built by hand. Time passes only when a test calls
// advance(), which runs the stack's TCP timer as the glue does.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "lwip/ip4_addr.h"
#include "lwip/netif.h"

namespace nettest {

constexpr std::uint16_t kTcpFin = 0x01, kTcpSyn = 0x02, kTcpRst = 0x04, kTcpPsh = 0x08, kTcpAck = 0x10;

class Peer;

class Network {
public:
    Network();  // initialises lwIP; one per process
    ~Network();

    // Feeds every packet the stack sent to its peer, and lets each peer
    // answer, until nothing more moves.
    void pump();

    // Runs the TCP timer (every 250 ms) for this much time, pumping after
    // each run.
    void advance(int ms);

    // Bytes in use on the stack's heap.
    static std::size_t heap_used();

    void attach(std::uint16_t port, Peer* peer) { m_peers[port] = peer; }
    void detach(std::uint16_t port) { m_peers.erase(port); }
    void input(const std::vector<std::uint8_t>& packet);

    const ip4_addr_t& panel_ip() const { return m_panel_ip; }
    const ip4_addr_t& peer_ip() const { return m_peer_ip; }

private:
    static err_t output(struct netif* netif, struct pbuf* p, const ip4_addr_t* dest);
    static err_t init_netif(struct netif* netif);

    struct netif m_netif{};
    ip4_addr_t m_panel_ip{}, m_peer_ip{};
    std::map<std::uint16_t, Peer*> m_peers;
    static std::deque<std::vector<std::uint8_t>> s_sent;
};

// A TCP client on the far side of the interface. It acknowledges what it
// receives unless told to hold its acknowledgements.
class Peer {
public:
    Peer(Network& net, std::uint16_t local_port, std::uint16_t mss = 1460, std::uint16_t window = 8192);
    ~Peer();

    // SYN, the server's SYN-ACK, ACK. False if the server did not answer
    // with a SYN-ACK (for example a reset).
    bool connect(std::uint16_t port = 80);

    // One segment of data.
    void send(const std::string& data);
    void close();  // FIN
    void reset();  // RST

    void hold_acks(bool hold) { m_hold = hold; }
    void ack_now();

    const std::string& received() const { return m_received; }
    bool fin_received() const { return m_fin; }
    bool reset_received() const { return m_rst; }
    // Highest sequence number of ours that the server has acknowledged,
    // relative to our first data byte.
    std::uint32_t acked() const { return m_acked - (m_iss + 1); }
    // Payload bytes of each data segment the server sent, in order.
    const std::vector<std::size_t>& segment_sizes() const { return m_segment_sizes; }

    // Called by the network with a segment for this peer.
    void deliver(const std::uint8_t* tcp, std::size_t len);
    bool wants_ack() const { return m_need_ack && !m_hold; }

private:
    void send_segment(std::uint16_t flags, const std::string& payload, bool with_mss = false);

    Network& m_net;
    std::uint16_t m_port, m_remote_port = 80, m_mss, m_window;
    std::uint32_t m_iss = 1000, m_snd_nxt = 1000, m_rcv_nxt = 0, m_acked = 1000, m_ack_sent = 0;
    bool m_synack = false, m_fin = false, m_rst = false, m_need_ack = false, m_hold = false;
    std::string m_received;
    std::vector<std::size_t> m_segment_sizes;
};

} // namespace nettest
