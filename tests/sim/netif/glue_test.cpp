// The glue on the board model: the MDI/MDI-X alternation against the PHY's
// link, the five stack timers in their order and periods (from power-up and
// across the wrap of the millisecond count), and the address modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/lwiplib.h"
#include "sim/mcu/ethernet.h"
#include "tests/sim/netif/net_rig.h"

using net_test::NetRig;

namespace {

struct TimerCall {
    std::uint64_t tick;
    std::string name;
};
std::vector<TimerCall> g_calls;

void record(const char* name) { g_calls.push_back({NetRig::ticks(), name}); }

}  // namespace

// Each stack timer routine, seen on its way from the glue to lwIP.
extern "C" {
void __real_etharp_tmr(void);
void __real_tcp_tmr(void);
void __real_autoip_tmr(void);
void __real_dhcp_coarse_tmr(void);
void __real_dhcp_fine_tmr(void);
void __wrap_etharp_tmr(void) { record("arp"), __real_etharp_tmr(); }
void __wrap_tcp_tmr(void) { record("tcp"), __real_tcp_tmr(); }
void __wrap_autoip_tmr(void) { record("autoip"), __real_autoip_tmr(); }
void __wrap_dhcp_coarse_tmr(void) { record("dhcp_coarse"), __real_dhcp_coarse_tmr(); }
void __wrap_dhcp_fine_tmr(void) { record("dhcp_fine"), __real_dhcp_fine_tmr(); }
}

namespace {

// Ticks (10 ms) after which the handler swapped the wiring: a change is
// seen by the next tick, before its own handler entry.
struct SwapLog {
    explicit SwapLog(NetRig& rig, bool crossed_cable) : m_rig(rig)
    {
        // A crossed cable to a partner that does not cross over: the PHY
        // links only with the pairs swapped.
        if (crossed_cable) {
            m_rig.board().ethernet().set_cable(sim::Cable::crossed);
            m_rig.board().ethernet().set_link(true);
        }
        NetRig::on_tick([this] {
            const bool mdix = m_rig.board().ethernet().mdix();
            if (mdix != m_last) {
                swaps.push_back(NetRig::ticks() - 1);
                m_last = mdix;
            }
            if (pull_at != 0 && NetRig::ticks() == pull_at) {
                m_rig.board().ethernet().set_link(false);
            }
        });
    }
    std::vector<std::uint64_t> swaps;
    std::uint64_t pull_at = 0;

private:
    NetRig& m_rig;
    bool m_last = false;
};

std::vector<std::uint64_t> every(std::uint64_t first, std::uint64_t step, std::uint64_t last)
{
    std::vector<std::uint64_t> out;
    for (std::uint64_t t = first; t <= last; t += step) {
        out.push_back(t);
    }
    return out;
}

TEST(Mdix, AlternatesEveryTwoSecondsWhileNoLinkIsFound)
{
    NetRig rig;
    rig.board().ethernet().set_link(false);
    SwapLog log(rig, false);
    rig.start(IPADDR_USE_DHCP);
    rig.run_ms(10'050);
    EXPECT_EQ(log.swaps, every(200, 200, 1000));
}

TEST(Mdix, CrossedCableLinksAfterTheFirstSwapAndStaysSwapped)
{
    NetRig rig;
    rig.board().ethernet().set_link(false);
    SwapLog log(rig, true);
    rig.start(IPADDR_USE_DHCP);
    rig.run_ms(12'000);
    EXPECT_EQ(log.swaps, std::vector<std::uint64_t>{200});
    EXPECT_TRUE(rig.board().ethernet().mdix());
}

TEST(Mdix, PulledCableAlternatesFromTheLastTimeTheLinkWasSeen)
{
    NetRig rig;
    SwapLog log(rig, false);
    log.pull_at = 500;  // the entry after tick 499 (4990 ms) saw it last
    rig.start(IPADDR_USE_DHCP);
    rig.run_ms(9'500);
    EXPECT_EQ(log.swaps, every(699, 200, 899));
}

std::vector<std::uint64_t> calls_of(const std::string& name)
{
    std::vector<std::uint64_t> out;
    for (const TimerCall& c : g_calls) {
        if (c.name == name) {
            out.push_back(c.tick);
        }
    }
    return out;
}

struct Period {
    const char* name;
    std::uint64_t ticks;
};
constexpr Period kPeriods[] = {
    {"arp", 500}, {"tcp", 25}, {"autoip", 10}, {"dhcp_coarse", 6000}, {"dhcp_fine", 50},
};

TEST(StackTimers, EachFirstRunsWhenTheCountReachesItsPeriod)
{
    g_calls.clear();
    NetRig rig;
    rig.start(IPADDR_USE_DHCP);
    rig.run_ms(60'005);
    ASSERT_GE(NetRig::ticks(), 6000u);
    for (const Period& p : kPeriods) {
        EXPECT_EQ(calls_of(p.name), every(p.ticks, p.ticks, NetRig::ticks())) << p.name;
    }
    // At 60 s every one is due: they run in the glue's order.
    std::vector<std::string> at_60s;
    for (const TimerCall& c : g_calls) {
        if (c.tick == 6000) {
            at_60s.push_back(c.name);
        }
    }
    EXPECT_EQ(at_60s, (std::vector<std::string>{"arp", "tcp", "autoip", "dhcp_coarse", "dhcp_fine"}));
}

TEST(StackTimers, KeepTheirPeriodsAcrossTheWrapOfTheCount)
{
    g_calls.clear();
    NetRig rig;
    // The count passes 0xFFFFFFF6 at tick 6999 and 0 at tick 7000. The
    // request this leaves pending runs when the driver enables the
    // interrupt (tick 0), with every stamp still 0: all are due.
    constexpr std::uint64_t kWrapTick = 7000;
    lwIPTimer(std::uint32_t((std::uint64_t{1} << 32) - 10 * kWrapTick));
    rig.start(IPADDR_USE_DHCP);
    rig.run_ms(130'005);
    ASSERT_GE(NetRig::ticks(), 13000u);
    for (const Period& p : kPeriods) {
        EXPECT_EQ(calls_of(p.name), every(0, p.ticks, NetRig::ticks())) << p.name;
    }
}

TEST(Address, StaticModeHasItsAddressAtOnceInNetworkOrder)
{
    NetRig rig;
    rig.start(IPADDR_USE_STATIC, {192, 168, 1, 2}, {255, 255, 255, 0}, {192, 168, 1, 1});
    EXPECT_EQ(lwIPLocalIPAddrGet(), 0x0201A8C0u);  // 192 in bits 7-0
}

TEST(Address, DhcpModeHasNoneUntilAServerAnswers)
{
    NetRig rig;
    // A static address given with mode 1 is not used.
    rig.start(IPADDR_USE_DHCP, {192, 168, 1, 2}, {255, 255, 255, 0});
    EXPECT_EQ(lwIPLocalIPAddrGet(), 0u);
    rig.run_ms(3'000);
    EXPECT_EQ(lwIPLocalIPAddrGet(), 0u);
    EXPECT_FALSE(rig.sent_of(0x0800, 17).empty());  // discovers went out
}

TEST(Address, WithoutAServerLinkLocalStartsAtTheFifthDiscoverAndDhcpGoesOn)
{
    NetRig rig;
    std::vector<std::uint64_t> discovers;  // ticks at which each went out
    std::size_t seen = 0;
    std::uint64_t addressed = 0;
    NetRig::on_tick([&] {
        for (; seen < rig.sent().size(); ++seen) {
            if (net_test::is_dhcp(rig.sent()[seen], 1)) {
                discovers.push_back(NetRig::ticks());
            }
        }
        if (addressed == 0 && lwIPLocalIPAddrGet() != 0) {
            addressed = NetRig::ticks();
        }
    });
    rig.start(IPADDR_USE_DHCP);
    rig.run_ms(100'000);

    ASSERT_GE(discovers.size(), 6u);
    ASSERT_NE(addressed, 0u);
    EXPECT_GT(addressed, discovers[4]);  // after the fifth...
    EXPECT_LT(addressed, discovers[5]);  // ...and DHCP still tries afterwards
    const std::uint32_t ip = lwIPLocalIPAddrGet();
    EXPECT_EQ(ip & 0xFFFF, 0xFEA9u) << std::hex << ip;  // 169.254 in the low bytes

    // The link-local address was probed (sender 0.0.0.0) before it was taken.
    std::size_t probes = 0;
    for (const auto& f : rig.sent_of(0x0806)) {
        const bool from_nobody = f[28] == 0 && f[29] == 0 && f[30] == 0 && f[31] == 0;
        const std::uint32_t target = std::uint32_t(f[38]) | std::uint32_t(f[39]) << 8 |
                                     std::uint32_t(f[40]) << 16 | std::uint32_t(f[41]) << 24;
        probes += from_nobody && target == ip;
    }
    EXPECT_GE(probes, 3u);
}

TEST(Address, UnknownModeStartsNeitherDhcpNorLinkLocal)
{
    NetRig rig;
    rig.start(3, {192, 168, 1, 2}, {255, 255, 255, 0});
    rig.run_ms(30'000);
    EXPECT_EQ(lwIPLocalIPAddrGet(), 0u);
    EXPECT_TRUE(rig.sent_of(0x0800).empty());
    EXPECT_TRUE(rig.sent_of(0x0806).empty());
}

}  // namespace
