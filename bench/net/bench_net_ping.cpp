// 1000 pings of the panel on slirp's network at full speed: the round-trip
// time in panel time, the host time each ping costs, and how much faster
// than the wall clock the panel runs while it answers them; then lwIP's
// heap and pool use after boot and after the bursts, from the stack's own
// statistics.
//
// Two kinds of ping. slirp forwards no ICMP from the host into its network,
// so the echo pinger sits on slirp's side of the cable: its requests come
// from slirp's gateway address and hardware address, and the replies go
// back through slirp like any frame the panel sends (slirp answers the
// panel's ARP for the gateway). The locator pinger is a UDP socket of the
// host that asks the panel's locator through a forwarded port, the whole
// way through slirp and back.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "lwip/memp.h"
#include "lwip/stats.h"
#include "net/lwiplib.h"
#include "platform/vectors.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/diag.h"
#include "sim/core/stop.h"
#include "sim/host/network.h"
#include "sim/host/slirp_backend.h"
#include "sim/mcu/ethernet.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kPings = 1000;
constexpr std::uint16_t kIdent = 0x4B56;
constexpr std::uint8_t kGatewayMac[6] = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};
constexpr std::uint8_t kGatewayIp[4] = {10, 0, 2, 2};
constexpr std::uint8_t kPanelIp[4] = {10, 0, 2, 15};

std::uint16_t checksum(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += std::uint32_t{data[i]} << 8 | data[i + 1];
    }
    if (length & 1) {
        sum += std::uint32_t{data[length - 1]} << 8;
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

void put16(std::uint8_t* at, std::uint16_t v)
{
    at[0] = static_cast<std::uint8_t>(v >> 8);
    at[1] = static_cast<std::uint8_t>(v);
}

Bytes echo_request(const std::uint8_t* panel_mac, std::uint16_t sequence)
{
    constexpr std::size_t kPayload = 56;  // ping's default
    Bytes f(14 + 20 + 8 + kPayload, 0);
    std::memcpy(&f[0], panel_mac, 6);
    std::memcpy(&f[6], kGatewayMac, 6);
    put16(&f[12], 0x0800);
    std::uint8_t* ip = &f[14];
    ip[0] = 0x45;
    put16(ip + 2, static_cast<std::uint16_t>(20 + 8 + kPayload));
    put16(ip + 4, sequence);
    ip[8] = 64;
    ip[9] = 1;
    std::memcpy(ip + 12, kGatewayIp, 4);
    std::memcpy(ip + 16, kPanelIp, 4);
    put16(ip + 10, checksum(ip, 20));
    std::uint8_t* icmp = ip + 20;
    icmp[0] = 8;
    put16(icmp + 4, kIdent);
    put16(icmp + 6, sequence);
    for (std::size_t i = 0; i < kPayload; ++i) {
        icmp[8 + i] = static_cast<std::uint8_t>(i);
    }
    put16(icmp + 2, checksum(icmp, 8 + kPayload));
    return f;
}

// The sequence number of an echo reply to the pinger, or -1.
int echo_reply(std::span<const std::uint8_t> f)
{
    if (f.size() < 42 || f[12] != 0x08 || f[13] != 0x00 || f[23] != 1 || std::memcmp(&f[30], kGatewayIp, 4) != 0) {
        return -1;
    }
    const std::uint8_t* icmp = &f[14 + (f[14] & 0x0F) * 4];
    if (icmp[0] != 0 || (icmp[4] << 8 | icmp[5]) != kIdent) {
        return -1;
    }
    return icmp[6] << 8 | icmp[7];
}

// slirp, with the pinger on its side of the cable.
class PingingSlirp final : public sim::NetBackend {
public:
    explicit PingingSlirp(sim::Scheduler& scheduler) : m_slirp(scheduler, {{true, 0, 23}})
    {
        m_slirp.set_receiver([this](std::span<const std::uint8_t> f) { deliver(f); });
    }
    void send(std::span<const std::uint8_t> f) override
    {
        const int sequence = echo_reply(f);
        if (sequence >= 0 && m_on_reply) {
            m_on_reply(sequence);
        }
        m_slirp.send(f);
    }
    void poll() override { m_slirp.poll(); }
    void inject(const Bytes& f) { deliver(f); }
    std::uint16_t locator_port() const { return m_slirp.forwards().front().host_port; }
    std::function<void(int)> m_on_reply;

private:
    sim::SlirpBackend m_slirp;
};

// One burst of pings, one outstanding at a time; a ping unanswered after a
// second of panel time is lost.
struct Burst {
    int sent = 0;
    int answered = 0;
    int lost = 0;
    bool outstanding = false;
    sim::Picos sent_at = 0;
    sim::Picos rtt_total = 0, rtt_min = ~sim::Picos{0}, rtt_max = 0;
    sim::Picos start = 0, span = 0;
    Clock::time_point host_start;
    std::chrono::nanoseconds host{0};

    void begin(sim::Picos now)
    {
        start = now;
        host_start = Clock::now();
    }
    void end(sim::Picos now)
    {
        span = now - start;
        host = Clock::now() - host_start;
    }
    bool finished() const { return !outstanding && sent == kPings; }
    // Whether the next ping goes now.
    bool next(sim::Picos now)
    {
        if (outstanding && now - sent_at > sim::from_ms(1000)) {
            ++lost;
            outstanding = false;
        }
        if (outstanding || sent == kPings) {
            return false;
        }
        outstanding = true;
        sent_at = now;
        return true;
    }
    void answer(sim::Picos now)
    {
        const sim::Picos rtt = now - sent_at;
        rtt_total += rtt;
        rtt_min = std::min(rtt_min, rtt);
        rtt_max = std::max(rtt_max, rtt);
        ++answered;
        outstanding = false;
    }
    void print(const char* what) const
    {
        std::printf("%d %s: %d answered, %d lost\n", sent, what, answered, lost);
        if (answered > 0) {
            std::printf("  round trip (panel time): mean %.1f us, min %.1f us, max %.1f us\n",
                        double(rtt_total) / answered / 1e6, double(rtt_min) / 1e6, double(rtt_max) / 1e6);
        }
        std::printf("  host time per ping: %.1f us (%.3f s for the burst)\n", host.count() / 1e3 / sent,
                    host.count() / 1e9);
        std::printf("  panel time / host time during the burst: %.1fx (%.3f s of panel time)\n",
                    double(span) / 1e3 / double(host.count()), double(span) / 1e12);
    }
};

struct MemoryUse {
    unsigned long heap_used = 0;
    std::vector<unsigned long> pool_used;
};

struct PoolName {
    memp_t type;
    const char* name;
};
constexpr PoolName kPools[] = {
#define LWIP_MEMPOOL(name, num, size, desc) {MEMP_##name, #name},
#include "lwip/priv/memp_std.h"
};

MemoryUse memory_use()
{
    MemoryUse use;
    use.heap_used = lwip_stats.mem.used;
    for (const PoolName& pool : kPools) {
        use.pool_used.push_back(lwip_stats.memp[pool.type]->used);
    }
    return use;
}

}  // namespace

int main()
{
    sim::BoardConfig config;
    sim::TavrinBoard board(config);
    sim::Cpu& cpu = board.cpu();
    sim::set_firmware_cpu(&cpu);
    cpu.set_speed(0);
    sim::Scheduler& scheduler = board.scheduler();

    auto backend = std::make_unique<PingingSlirp>(scheduler);
    const std::uint16_t locator_port = backend->locator_port();
    PingingSlirp& pinger = *backend;
    bool forced_realtime = false;
    sim::Network network(board.ethernet(), scheduler, std::move(backend), nullptr,
                         [&](bool on) { forced_realtime = forced_realtime || on; });
    board.ethernet().set_link(true);

    enum class Phase { boot, settle, pinging, locating, done } phase = Phase::boot;
    sim::Picos settle_until = 0;
    MemoryUse after_boot;
    Burst echo;
    Burst locate;
    std::uint8_t mac[6];
    std::copy(config.mac.begin(), config.mac.end(), mac);

    pinger.m_on_reply = [&](int sequence) {
        if (echo.outstanding && sequence == echo.sent - 1) {
            echo.answer(scheduler.now());
        }
    };

    // The host side of the locator forward.
    const int client = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in locator{};
    locator.sin_family = AF_INET;
    locator.sin_port = htons(locator_port);
    locator.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::uint8_t request[] = {0xFF, 0x04, 0x02, 0xFB};

    cpu.set_host_poll(sim::from_ms(1), [&] {
        network.poll();
        const sim::Picos now = scheduler.now();
        switch (phase) {
        case Phase::boot:
            if (lwIPLocalIPAddrGet() != 0) {
                phase = Phase::settle;  // let the ARP announcements and the first timers pass
                settle_until = now + sim::from_ms(5000);
            } else if (now > sim::from_ms(60000)) {
                std::fprintf(stderr, "bench_net_ping: the panel took no address from slirp in 60 s\n");
                throw sim::SimStop{1};
            }
            return;
        case Phase::settle:
            if (now >= settle_until) {
                after_boot = memory_use();
                phase = Phase::pinging;
                echo.begin(now);
            }
            return;
        case Phase::pinging:
            if (echo.next(now)) {
                pinger.inject(echo_request(mac, static_cast<std::uint16_t>(echo.sent++)));
            } else if (echo.finished()) {
                echo.end(now);
                phase = Phase::locating;
                locate.begin(now);
            }
            return;
        case Phase::locating: {
            std::uint8_t reply[128];
            if (locate.outstanding && recv(client, reply, sizeof reply, 0) == 84 && reply[0] == 0xFE) {
                locate.answer(now);
            }
            if (locate.next(now)) {
                ++locate.sent;
                sendto(client, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&locator),
                       sizeof locator);
                network.poll();  // slirp takes it at once; the reply is read at the next host poll
            } else if (locate.finished()) {
                locate.end(now);
                phase = Phase::done;
                throw sim::SimStop{0};
            }
            return;
        }
        case Phase::done:
            return;
        }
    });

    int status = 0;
    try {
        board.boot(std::span<const sim::VectorEntry>(__vector_table, 60), {IntDefaultHandler, NmiSR, FaultISR});
    } catch (const sim::SimStop& stop) {
        status = stop.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_net_ping: %s\n", error.what());
        return 2;
    }
    if (status != 0) {
        return status;
    }
    close(client);
    const MemoryUse after_burst = memory_use();

    echo.print("echo requests to 10.0.2.15 on slirp's network at --speed max");
    locate.print("locator requests from the host through slirp's udp forward at --speed max");
    std::printf("  (the host side is polled every 1 ms of panel time: the round trip counts from that)\n");
    if (forced_realtime) {
        std::printf("  (paced to the wall clock for a while: a host connection was open)\n");
    }
    std::printf("lwIP memory in use (lwip_stats): after boot -> after the bursts\n");
    std::printf("  %-16s %6lu -> %6lu bytes\n", "heap", after_boot.heap_used, after_burst.heap_used);
    for (std::size_t i = 0; i < std::size(kPools); ++i) {
        std::printf("  %-16s %6lu -> %6lu\n", kPools[i].name, after_boot.pool_used[i], after_burst.pool_used[i]);
    }
    std::printf("  heap high-water mark %lu bytes; pool exhaustion errors: %lu\n",
                static_cast<unsigned long>(lwip_stats.mem.max),
                [] {
                    unsigned long errors = 0;
                    for (const PoolName& pool : kPools) {
                        errors += lwip_stats.memp[pool.type]->err;
                    }
                    return errors;
                }());
    const bool back_to_baseline = after_burst.heap_used == after_boot.heap_used &&
                                  after_burst.pool_used == after_boot.pool_used;
    std::printf("  %s\n", back_to_baseline ? "back to the baseline" : "NOT back to the baseline");
    return echo.answered == kPings && locate.answered == kPings && back_to_baseline ? 0 : 1;
}
