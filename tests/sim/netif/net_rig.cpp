/*
 * Runs the firmware's network code on a simulated board, and builds and takes apart the frames a
 * test exchanges with it. The constructor wires the interrupt handlers, the frame sink and the
 * clock; start() then brings up the stack and its 10 ms tick, and run_ms() or run_until() moves
 * simulated time on. Frames enter through inject(), and what the panel transmits collects in a
 * list until the test clears it. The tick count, the tick hook and the firmware's CPU pointer are
 * global, so two rigs must not be alive together. The frame builders nest, each wrapping its
 * payload in the next layer out.
 */
#include "tests/sim/netif/net_rig.h"

#include <algorithm>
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
    // The count goes up and the hook runs before the stack sees this tick, so a hook at tick N
    // observes what the handler left at tick N - 1.
    ++g_ticks;
    if (g_tick_hook) {
        g_tick_hook();
    }
    // The 10 ms step must match the clock / 100 period that start() gives SysTick.
    lwIPTimer(10);
}

std::array<sim::VectorEntry, VECTOR_COUNT> make_vectors()
{
    std::array<sim::VectorEntry, VECTOR_COUNT> table{};
    table.fill(IntDefaultHandler);
    // Slots are Cortex-M exception numbers: 2 NMI, 3 hard fault, 15 SysTick. External interrupt n
    // sits at 16 + n, so 58 is interrupt 42.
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

// Resets the shared count and hook, so a hook must be installed after the rig is built. The CPU is
// registered before SysCtlClockSet, which is firmware code acting on the model. The sink captures
// this, so the rig must stay where it was built.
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
    // A hook may capture a test's locals, so it must not outlive the rig.
    g_tick_hook = nullptr;
    sim::set_firmware_cpu(nullptr);
}

// The stack is initialised before SysTick is enabled. At 50 MHz the period is 500,000 cycles, or
// 10 ms.
void NetRig::start(std::uint32_t mode, Ip ip, Ip mask, Ip gw)
{
    lwIPInit(kPanelMac.data(), host_order(ip), host_order(mask), host_order(gw), mode);
    SysTickPeriodSet(SysCtlClockGet() / 100);
    SysTickIntEnable();
    SysTickEnable();
}

void NetRig::run_ms(std::uint64_t ms)
{
    // 50,000 cycles make a millisecond only at 50 MHz; a change of kBoardClock must be matched
    // here.
    m_board.cpu().burn_cycles(ms * 50'000);
}

bool NetRig::run_until(const std::function<bool()>& done, std::uint64_t limit_ms)
{
    // The condition is tested before each millisecond and once after the last, so a limit of 0
    // still tests it once.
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
        // The size checks come first, so short frames are skipped, not read past their end. A
        // negative protocol matches any; otherwise byte 14 + 9 = 23 must equal it.
        if (f.size() >= kEthHeader && be16(f, 12) == ethertype &&
            (ip_protocol < 0 || (f.size() > kEthHeader + 9 && f[kEthHeader + 9] == ip_protocol))) {
            out.push_back(f);
        }
    }
    return out;
}

// at() throws on a frame that is too short.
std::uint16_t be16(const Frame& f, std::size_t at) { return std::uint16_t(f.at(at) << 8 | f.at(at + 1)); }

std::uint16_t ip_checksum(std::span<const std::uint8_t> bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // An odd last byte counts as the high half of a word padded with zero.
        sum += std::uint32_t(bytes[i]) << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    }
    // One fold can carry again: 0x1FFFF gives 0x10000, then 1. Over data that already holds its
    // correct checksum the result is 0, which the tests rely on.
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
    // The sum is taken while bytes 10 and 11 are still zero, and covers the header alone.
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

namespace {
constexpr Mac kServerMac = {0x02, 0x53, 0x45, 0x52, 0x56, 0x01};
constexpr std::size_t kBootp = kEthHeader + kIpHeader + 8;
}  // namespace

bool is_dhcp(const Frame& f, std::uint8_t type)
{
    // 244 is the 236-byte fixed part, the 4-byte cookie and room for a first option. Port 67
    // limits the match to messages going to a server.
    if (f.size() < kBootp + 244 || be16(f, 12) != 0x0800 || f[kEthHeader + 9] != 17 ||
        be16(f, kEthHeader + kIpHeader + 2) != 67) {
        return false;
    }
    // Options are code, length, data. Pad (0) has no length byte and 255 ends the list; 53, 1, 3
    // is a REQUEST.
    for (std::size_t at = kBootp + 240; at + 2 < f.size() && f[at] != 255;) {
        if (f[at] == 0) {
            ++at;
            continue;
        }
        if (f[at] == 53) {
            return f[at + 2] == type;
        }
        at += 2 + f[at + 1];
    }
    return false;
}

// The request must be a full DHCP frame, such as one is_dhcp() accepted, because its fields are
// copied without a size check.
Frame dhcp_reply(const Frame& request, std::uint8_t type, Ip offered, Ip server)
{
    Frame b(236, 0);
    b[0] = 2;  // reply
    b[1] = 1;
    b[2] = 6;
    std::copy_n(request.begin() + std::ptrdiff_t(kBootp + 4), 4, b.begin() + 4);  // transaction id
    std::copy(offered.begin(), offered.end(), b.begin() + 16);                    // yiaddr
    std::copy(server.begin(), server.end(), b.begin() + 20);                      // siaddr
    std::copy_n(request.begin() + std::ptrdiff_t(kBootp + 28), 6, b.begin() + 28); // chaddr
    const Frame options = {99, 130, 83, 99,                                      // magic cookie
                           53, 1, type,                                          // message type
                           54, 4, server[0], server[1], server[2], server[3],    // server identifier
                           51, 4, 0, 0, 0x0E, 0x10,                              // lease: one hour
                           1, 4, 255, 255, 255, 0,                               // netmask
                           3, 4, server[0], server[1], server[2], server[3],     // router
                           255};
    b.insert(b.end(), options.begin(), options.end());
    // Broadcast, since the client has no address yet.
    return udp(kBroadcast, kServerMac, server, {255, 255, 255, 255}, 67, 68, b);
}

}  // namespace net_test
