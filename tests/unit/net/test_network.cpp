/*
 * Joins lwIP's TCP to scripted peers in memory: an interface whose output callback queues each
 * outgoing IP packet, and hand-built segments fed straight into ip4_input. A Peer call passes its
 * segment to the stack at once; the replies wait in the queue until pump() hands them to the peer
 * registered for their destination port and lets peers acknowledge, round after round until
 * nothing moves. Queuing keeps peers from running inside a stack callback. The queue is static and
 * shared by all Network objects, and the TCP timers run only through advance().
 */
#include "test_network.h"

#include <stdexcept>

#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/pbuf.h"
#include "lwip/stats.h"
#include "lwip/tcp.h"
#include "lwip/priv/tcp_priv.h"

namespace nettest {

std::deque<std::vector<std::uint8_t>> Network::s_sent;

namespace {

// What the Ethernet driver keeps in front of an IP packet (the 2 pad bytes
// and the Ethernet header), so that a received packet spans the pool
// buffers exactly as one from the wire does.
constexpr std::uint16_t kLinkRoom = 16;

// Adds big-endian 16-bit words to a running sum, so that one checksum can cover several pieces.
// Every piece but the last must have an even length, as an odd last byte counts as the high half
// of a word: a lone 0x61 adds 0x6100.
std::uint32_t checksum_add(std::uint32_t sum, const std::uint8_t* data, std::size_t len)
{
    for (std::size_t i = 0; i + 1 < len; i += 2)
        sum += std::uint32_t(data[i] << 8 | data[i + 1]);
    if (len % 2)
        sum += std::uint32_t(data[len - 1] << 8);
    return sum;
}

// Folds the carries into the low 16 bits, then complements. One fold may not do: 0x1FFFF gives
// 0x10000, that gives 1, and the result is 0xFFFE.
std::uint16_t checksum_fold(std::uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    put16(b, at, std::uint16_t(v >> 16));
    put16(b, at + 2, std::uint16_t(v));
}

std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t get32(const std::uint8_t* p) { return std::uint32_t(get16(p)) << 16 | get16(p + 2); }

} // namespace

Network::Network()
{
    // Packets left by an earlier Network would otherwise reach this one's peers.
    s_sent.clear();
    lwip_init();
    IP4_ADDR(&m_panel_ip, 192, 0, 2, 2);
    IP4_ADDR(&m_peer_ip, 192, 0, 2, 1);
    ip4_addr_t mask, gw;
    IP4_ADDR(&mask, 255, 255, 255, 0);
    ip4_addr_set_zero(&gw);
    netif_add(&m_netif, &m_panel_ip, &mask, &gw, nullptr, init_netif, ip4_input);
    netif_set_default(&m_netif);
    netif_set_up(&m_netif);
    netif_set_link_up(&m_netif);
}

Network::~Network() { netif_remove(&m_netif); }

err_t Network::init_netif(struct netif* netif)
{
    netif->name[0] = 't';
    netif->name[1] = 'n';
    netif->mtu = 1500;
    netif->output = output;
    netif->flags = NETIF_FLAG_BROADCAST;
    return ERR_OK;
}

err_t Network::output(struct netif*, struct pbuf* p, const ip4_addr_t*)
{
    // The chain still belongs to the stack, so its bytes are copied out into one flat packet.
    std::vector<std::uint8_t> packet(p->tot_len);
    pbuf_copy_partial(p, packet.data(), p->tot_len, 0);
    s_sent.push_back(std::move(packet));
    return ERR_OK;
}

std::size_t Network::heap_used() { return lwip_stats.mem.used; }

void Network::input(const std::vector<std::uint8_t>& packet)
{
    struct pbuf* p = pbuf_alloc(PBUF_RAW, std::uint16_t(packet.size() + kLinkRoom), PBUF_POOL);
    if (!p)
        throw std::runtime_error("the stack's buffer pool is empty");
    pbuf_take_at(p, packet.data(), std::uint16_t(packet.size()), kLinkRoom);
    pbuf_remove_header(p, kLinkRoom);
    // ip4_input takes over the buffer, so it is not freed here.
    ip4_input(p, &m_netif);
}

void Network::pump()
{
    for (int rounds = 0; rounds < 10000; ++rounds) {
        while (!s_sent.empty()) {
            std::vector<std::uint8_t> packet = std::move(s_sent.front());
            s_sent.pop_front();
            // Skips what is shorter than bare IP and TCP headers (20 + 20 bytes) or is not TCP
            // (protocol 6).
            if (packet.size() < 40 || packet[9] != 6)
                continue;
            const std::size_t ihl = std::size_t(packet[0] & 0x0F) * 4;
            const std::uint8_t* tcp = packet.data() + ihl;
            const std::size_t len = get16(&packet[2]) - ihl;
            auto it = m_peers.find(get16(tcp + 2));
            if (it != m_peers.end())
                it->second->deliver(tcp, len);
        }
        // Acknowledging comes after the queue is drained, so one acknowledgement covers a whole
        // burst. It may release more data, hence another round.
        bool moved = false;
        for (auto& [port, peer] : m_peers)
            if (peer->wants_ack()) {
                peer->ack_now();
                moved = true;
            }
        if (!moved && s_sent.empty())
            return;
    }
    throw std::runtime_error("the network never settles");
}

// Rounds up to whole TCP timer ticks: at 250 ms a tick, 300 runs two.
void Network::advance(int ms)
{
    for (int t = 0; t < ms; t += TCP_TMR_INTERVAL) {
        tcp_tmr();
        pump();
    }
}

Peer::Peer(Network& net, std::uint16_t local_port, std::uint16_t mss, std::uint16_t window)
    : m_net(net), m_port(local_port), m_mss(mss), m_window(window)
{
    m_net.attach(m_port, this);
}

Peer::~Peer() { m_net.detach(m_port); }

bool Peer::connect(std::uint16_t port)
{
    m_remote_port = port;
    send_segment(kTcpSyn, "", true);
    // The SYN takes one sequence number, counted before pumping because acknowledgements sent from
    // within pump() already carry m_snd_nxt.
    m_snd_nxt = m_iss + 1;
    m_net.pump();
    return m_synack && !m_rst;
}

// The data goes out as one segment whatever its size; m_mss is only announced to the server.
void Peer::send(const std::string& data)
{
    send_segment(kTcpAck | kTcpPsh, data);
    m_snd_nxt += std::uint32_t(data.size());
    m_net.pump();
}

void Peer::close()
{
    send_segment(kTcpFin | kTcpAck, "");
    m_snd_nxt += 1;
    m_net.pump();
}

void Peer::reset()
{
    send_segment(kTcpRst | kTcpAck, "");
    m_net.pump();
}

// Does not pump, since pump() itself calls it; other callers must pump to see the effect.
void Peer::ack_now()
{
    m_need_ack = false;
    send_segment(kTcpAck, "");
}

void Peer::deliver(const std::uint8_t* tcp, std::size_t len)
{
    const std::uint32_t seq = get32(tcp + 4), ack = get32(tcp + 8);
    const std::uint16_t flags = tcp[13];
    const std::size_t header = std::size_t(tcp[12] >> 4) * 4;
    const std::size_t payload = len - header;

    if (flags & kTcpRst) {
        m_rst = true;
        return;
    }
    // The signed difference keeps the order right when sequence numbers wrap: 5 is 10 ahead of
    // 0xFFFFFFFB.
    if ((flags & kTcpAck) && std::int32_t(ack - m_acked) > 0)
        m_acked = ack;
    if ((flags & kTcpSyn) && (flags & kTcpAck)) {
        // A repeated SYN-ACK is acknowledged again but must not set m_rcv_nxt back.
        if (!m_synack) {
            m_synack = true;
            m_rcv_nxt = seq + 1;
            m_ack_sent = m_rcv_nxt;
        }
        m_need_ack = true;
        return;
    }
    if (payload > 0) {
        // Nothing is reassembled: a repeated or early segment is dropped, yet still acknowledged
        // with the number expected next.
        if (seq == m_rcv_nxt) {
            m_received.append(reinterpret_cast<const char*>(tcp + header), payload);
            m_segment_sizes.push_back(payload);
            m_rcv_nxt += std::uint32_t(payload);
        }
        m_need_ack = true;
    }
    // The FIN counts only once all data before it has arrived: 10 bytes at 100 move m_rcv_nxt to
    // 110, and the FIN moves it to 111.
    if ((flags & kTcpFin) && seq + payload == m_rcv_nxt && !m_fin) {
        m_fin = true;
        m_rcv_nxt += 1;
        m_need_ack = true;
    }
}

// Builds a whole IPv4 packet at the current m_snd_nxt; callers advance that afterwards by what the
// segment used up.
void Peer::send_segment(std::uint16_t flags, const std::string& payload, bool with_mss)
{
    const std::size_t tcp_header = with_mss ? 24 : 20, total = 20 + tcp_header + payload.size();
    std::vector<std::uint8_t> b(total, 0);
    b[0] = 0x45;
    put16(b, 2, std::uint16_t(total));
    b[8] = 64;
    b[9] = 6;
    const std::uint32_t src = lwip_ntohl(ip4_addr_get_u32(&m_net.peer_ip()));
    const std::uint32_t dst = lwip_ntohl(ip4_addr_get_u32(&m_net.panel_ip()));
    put32(b, 12, src);
    put32(b, 16, dst);
    // Summed while the checksum field itself is still zero, as is the TCP one below.
    put16(b, 10, checksum_fold(checksum_add(0, b.data(), 20)));

    const std::size_t t = 20;
    put16(b, t, m_port);
    put16(b, t + 2, m_remote_port);
    put32(b, t + 4, m_snd_nxt);
    // Held acknowledgements hold the number in data segments too.
    if (!m_hold)
        m_ack_sent = m_rcv_nxt;
    put32(b, t + 8, (flags & kTcpSyn) ? 0 : m_ack_sent);
    b[t + 12] = std::uint8_t((tcp_header / 4) << 4);
    b[t + 13] = std::uint8_t((flags & kTcpSyn) ? kTcpSyn : flags);
    put16(b, t + 14, m_window);
    if (with_mss) {
        b[t + 20] = 2;
        b[t + 21] = 4;
        put16(b, t + 22, m_mss);
    }
    std::copy(payload.begin(), payload.end(), b.begin() + std::ptrdiff_t(t + tcp_header));

    // The TCP checksum also covers this pseudo header of addresses, protocol and TCP length; its
    // 12 bytes keep the sum aligned.
    std::vector<std::uint8_t> pseudo(12, 0);
    put32(pseudo, 0, src);
    put32(pseudo, 4, dst);
    pseudo[9] = 6;
    put16(pseudo, 10, std::uint16_t(tcp_header + payload.size()));
    std::uint32_t sum = checksum_add(0, pseudo.data(), pseudo.size());
    sum = checksum_add(sum, b.data() + t, tcp_header + payload.size());
    put16(b, t + 16, checksum_fold(sum));

    m_net.input(b);
}

} // namespace nettest
