// 1000 pings of the panel on slirp's network at full speed: the round-trip
// time in panel time, the host time each ping costs, and how much faster
// than the wall clock the panel runs while it answers them; then lwIP's
// heap and pool use after boot and after the burst, from the stack's own
// statistics.
//
// slirp forwards no ICMP from the host into its network, so the pinger sits
// on slirp's side of the cable: its echo requests come from slirp's gateway
// address and hardware address, and the replies go back through slirp like
// any frame the panel sends (slirp answers the panel's ARP for the gateway).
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
    explicit PingingSlirp(sim::Scheduler& scheduler) : m_slirp(scheduler, {})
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
    std::function<void(int)> m_on_reply;

private:
    sim::SlirpBackend m_slirp;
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
    PingingSlirp& pinger = *backend;
    bool forced_realtime = false;
    sim::Network network(board.ethernet(), scheduler, std::move(backend), nullptr,
                         [&](bool on) { forced_realtime = forced_realtime || on; });
    board.ethernet().set_link(true);

    enum class Phase { boot, settle, pinging, done } phase = Phase::boot;
    sim::Picos settle_until = 0;
    MemoryUse after_boot;
    int sent = 0;
    int answered = 0;
    int lost = 0;
    bool outstanding = false;
    sim::Picos sent_at = 0;
    sim::Picos rtt_total = 0, rtt_min = ~sim::Picos{0}, rtt_max = 0;
    sim::Picos burst_start = 0;
    Clock::time_point host_start;
    std::chrono::nanoseconds host_burst{0};

    pinger.m_on_reply = [&](int sequence) {
        if (!outstanding || sequence != sent - 1) {
            return;
        }
        const sim::Picos rtt = scheduler.now() - sent_at;
        rtt_total += rtt;
        rtt_min = std::min(rtt_min, rtt);
        rtt_max = std::max(rtt_max, rtt);
        ++answered;
        outstanding = false;
    };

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
                burst_start = now;
                host_start = Clock::now();
            }
            return;
        case Phase::pinging:
            if (outstanding && now - sent_at > sim::from_ms(1000)) {
                ++lost;
                outstanding = false;
            }
            if (!outstanding) {
                if (sent == kPings) {
                    host_burst = Clock::now() - host_start;
                    phase = Phase::done;
                    throw sim::SimStop{0};
                }
                std::uint8_t mac[6];
                for (int i = 0; i < 6; ++i) {
                    mac[i] = config.mac[static_cast<std::size_t>(i)];
                }
                sent_at = now;
                outstanding = true;
                pinger.inject(echo_request(mac, static_cast<std::uint16_t>(sent++)));
            }
            return;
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
    const sim::Picos burst = scheduler.now() - burst_start;
    const MemoryUse after_burst = memory_use();

    std::printf("%d pings of 10.0.2.15 on slirp's network at --speed max: %d answered, %d lost\n", sent, answered,
                lost);
    if (answered > 0) {
        std::printf("  round trip (panel time): mean %.1f us, min %.1f us, max %.1f us\n",
                    double(rtt_total) / answered / 1e6, double(rtt_min) / 1e6, double(rtt_max) / 1e6);
    }
    std::printf("  host time per ping: %.1f us (%.3f s for the burst)\n", host_burst.count() / 1e3 / sent,
                host_burst.count() / 1e9);
    std::printf("  panel time / host time during the burst: %.1fx (%.3f s of panel time)%s\n",
                double(burst) / 1e3 / double(host_burst.count()), double(burst) / 1e12,
                forced_realtime ? " (paced: a host connection was open)" : "");
    std::printf("lwIP memory in use (lwip_stats): after boot -> after the burst\n");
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
    return answered == sent && back_to_baseline ? 0 : 1;
}
