#include "tests/sim/netif/net_rig.h"

#include <stdexcept>

#include "net/lwiplib.h"
#include "platform/sysctl.h"
#include "platform/systick.h"
#include "platform/vectors.h"
#include "sim/core/time.h"
#include "sim/mcu/ethernet.h"

namespace net_test {

namespace {

std::uint64_t g_ticks;
std::function<void()> g_tick_hook;

void RigTick()
{
    ++g_ticks;
    if (g_tick_hook) {
        g_tick_hook();
    }
    lwIPTimer(10);
}

std::array<sim::VectorEntry, VECTOR_COUNT> make_vectors()
{
    std::array<sim::VectorEntry, VECTOR_COUNT> table{};
    table.fill(IntDefaultHandler);
    table[2] = NmiSR;
    table[3] = FaultISR;
    table[15] = RigTick;
    table[58] = lwIPEthernetIntHandler;
    return table;
}

const std::array<sim::VectorEntry, VECTOR_COUNT> g_vectors = make_vectors();

constexpr std::uint32_t kBoardClock = 0x01C00380;  // 50 MHz from the PLL

sim::BoardConfig rig_config()
{
    sim::BoardConfig config;
    config.mac = {kPanelMac[0], kPanelMac[1], kPanelMac[2], kPanelMac[3], kPanelMac[4], kPanelMac[5]};
    return config;
}

}  // namespace

NetRig::NetRig() : m_board(rig_config())
{
    g_ticks = 0;
    g_tick_hook = nullptr;
    m_board.cpu().set_vector_table(g_vectors);
    m_board.cpu().set_catch_all_handlers({IntDefaultHandler, NmiSR, FaultISR});
    sim::set_firmware_cpu(&m_board.cpu());
    m_board.ethernet().set_frame_sink(
        [this](std::span<const std::uint8_t> f) { m_sent.emplace_back(f.begin(), f.end()); });
    m_board.ethernet().set_link(true);
    SysCtlClockSet(kBoardClock);
}

NetRig::~NetRig()
{
    g_tick_hook = nullptr;
    sim::set_firmware_cpu(nullptr);
}

void NetRig::start(std::uint32_t mode, Ip ip, Ip mask, Ip gw)
{
    lwIPInit(kPanelMac.data(), host_order(ip), host_order(mask), host_order(gw), mode);
    SysTickPeriodSet(SysCtlClockGet() / 100);
    SysTickIntEnable();
    SysTickEnable();
}

void NetRig::run_ms(std::uint64_t ms)
{
    m_board.cpu().burn_cycles(ms * 50'000);
}

bool NetRig::run_until(const std::function<bool()>& done, std::uint64_t limit_ms)
{
    for (std::uint64_t ms = 0; ms < limit_ms; ++ms) {
        if (done()) {
            return true;
        }
        run_ms(1);
    }
    return done();
}

std::uint64_t NetRig::ticks() { return g_ticks; }

void NetRig::on_tick(std::function<void()> hook) { g_tick_hook = std::move(hook); }

bool NetRig::inject(const Frame& frame) { return m_board.ethernet().receive_frame(frame); }

std::vector<Frame> NetRig::sent_of(std::uint16_t ethertype, int ip_protocol) const
{
    std::vector<Frame> out;
    for (const Frame& f : m_sent) {
        if (f.size() >= kEthHeader && be16(f, 12) == ethertype &&
            (ip_protocol < 0 || (f.size() > kEthHeader + 9 && f[kEthHeader + 9] == ip_protocol))) {
            out.push_back(f);
        }
    }
    return out;
}

std::uint16_t be16(const Frame& f, std::size_t at) { return std::uint16_t(f.at(at) << 8 | f.at(at + 1)); }

std::uint16_t ip_checksum(std::span<const std::uint8_t> bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        sum += std::uint32_t(bytes[i]) << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return std::uint16_t(~sum);
}

Frame ethernet(Mac dst, Mac src, std::uint16_t type, const Frame& payload)
{
    Frame f(dst.begin(), dst.end());
    f.insert(f.end(), src.begin(), src.end());
    f.push_back(std::uint8_t(type >> 8));
    f.push_back(std::uint8_t(type));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Frame arp_request(Mac sender_mac, Ip sender, Ip target)
{
    Frame arp = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
    arp.insert(arp.end(), sender_mac.begin(), sender_mac.end());
    arp.insert(arp.end(), sender.begin(), sender.end());
    arp.insert(arp.end(), 6, 0);
    arp.insert(arp.end(), target.begin(), target.end());
    return ethernet(kBroadcast, sender_mac, 0x0806, arp);
}

Frame ipv4(Mac dst, Mac src, Ip from, Ip to, std::uint8_t protocol, const Frame& payload)
{
    const std::size_t total = kIpHeader + payload.size();
    Frame ip = {0x45, 0x00, std::uint8_t(total >> 8), std::uint8_t(total), 0x12, 0x34, 0x00, 0x00, 64, protocol, 0, 0};
    ip.insert(ip.end(), from.begin(), from.end());
    ip.insert(ip.end(), to.begin(), to.end());
    const std::uint16_t sum = ip_checksum(ip);
    ip[10] = std::uint8_t(sum >> 8);
    ip[11] = std::uint8_t(sum);
    ip.insert(ip.end(), payload.begin(), payload.end());
    return ethernet(dst, src, 0x0800, ip);
}

Frame icmp_echo(Mac dst, Ip from, Ip to, std::uint16_t id, std::uint16_t seq, const Frame& data)
{
    Frame icmp = {8, 0, 0, 0, std::uint8_t(id >> 8), std::uint8_t(id), std::uint8_t(seq >> 8), std::uint8_t(seq)};
    icmp.insert(icmp.end(), data.begin(), data.end());
    const std::uint16_t sum = ip_checksum(icmp);
    icmp[2] = std::uint8_t(sum >> 8);
    icmp[3] = std::uint8_t(sum);
    return ipv4(dst, kPeerMac, from, to, 1, icmp);
}

Frame udp(Mac dst, Mac src, Ip from, Ip to, std::uint16_t sport, std::uint16_t dport, const Frame& data)
{
    const std::size_t length = 8 + data.size();
    // Checksum 0: none, which IPv4 allows.
    Frame u = {std::uint8_t(sport >> 8), std::uint8_t(sport), std::uint8_t(dport >> 8), std::uint8_t(dport),
               std::uint8_t(length >> 8), std::uint8_t(length), 0, 0};
    u.insert(u.end(), data.begin(), data.end());
    return ipv4(dst, src, from, to, 17, u);
}

}  // namespace net_test
