// Two simulated panels and a network namespace on one VDE switch (Debian's
// vde2): dnsmasq in the namespace gives both an address and both answer
// ping. Needs root (the switch's TAP device in a namespace).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/peers/net/net_peer.h"
#include "tests/system/support/sim_process.h"

namespace {

using systest::SimProcess;

// The switch runs as a daemon; this stops it however the test ends.
struct Switch {
    std::string pid_file;
    ~Switch() { netpeer::sh("kill $(cat '" + pid_file + "' 2>/dev/null) 2>/dev/null"); }
};

std::string wait_for_address(SimProcess& panel)
{
    for (int t = 0; t < 30000; t += 500) {
        const std::string ip = panel.request({{"cmd", "state"}})["ip"];
        if (ip != "0.0.0.0") {
            return ip;
        }
        panel.request({{"cmd", "run"}, {"ms", 500}});
    }
    return "0.0.0.0";
}

TEST(VdePeer, TwoPanelsShareOneSwitch)
{
    if (!netpeer::is_root()) {
        GTEST_SKIP() << "needs root: the switch's TAP device goes into a network namespace";
    }
    if (netpeer::kVdeRefusedBySanitizer) {
        GTEST_SKIP() << netpeer::kVdeSanitizerReason;
    }
    for (const char* tool : {"ip", "vde_switch", "dnsmasq", "ping"}) {
        ASSERT_TRUE(netpeer::have(tool)) << tool << " is missing (scripts/packages.txt)";
    }
    netpeer::TempDir dir;
    netpeer::Namespace ns;
    const std::string socket = dir.file("switch");
    Switch vde{dir.file("vde.pid")};
    ASSERT_TRUE(netpeer::sh(ns.in("vde_switch -d -s " + socket + " -t " + ns.tap() + " -p " + vde.pid_file)).ok);
    ASSERT_TRUE(netpeer::sh(ns.in("ip addr add 192.168.78.1/24 dev " + ns.tap())).ok);
    ASSERT_TRUE(netpeer::sh(ns.in("ip link set " + ns.tap() + " up")).ok);
    ns.start_dhcp(ns.tap(), "192.168.78.50", "192.168.78.60", dir.path());

    SimProcess first({"--net", "vde:" + socket, "--mac", "02-4B-56-00-00-0A"});
    SimProcess second({"--net", "vde:" + socket, "--mac", "02-4B-56-00-00-0B"});
    std::string first_ip;
    std::string second_ip;
    {
        std::thread other([&] { second_ip = wait_for_address(second); });
        first_ip = wait_for_address(first);
        other.join();
    }
    ASSERT_EQ(first_ip.rfind("192.168.78.", 0), 0u) << first_ip;
    ASSERT_EQ(second_ip.rfind("192.168.78.", 0), 0u) << second_ip;
    EXPECT_NE(first_ip, second_ip);

    netpeer::Background ping_first(ns.in("ping -c 3 -i 0.3 -w 10 " + first_ip));
    netpeer::Background ping_second(ns.in("ping -c 3 -i 0.3 -w 10 " + second_ip));
    // The pings live in real time; both panels run while they ask. Each
    // waits for three answers (-w): with -W alone it gives up on the last one
    // after twice the longest round trip so far, and a panel answers only
    // while a run lasts.
    for (int ms = 0; ms < 30000 && (ping_first.running() || ping_second.running()); ms += 100) {
        std::thread other([&] { second.request({{"cmd", "run"}, {"ms", 100}}); });
        first.request({{"cmd", "run"}, {"ms", 100}});
        other.join();
    }
    for (netpeer::Background* ping : {&ping_first, &ping_second}) {
        const netpeer::Result result = ping->wait();
        EXPECT_TRUE(result.ok) << result.out;
        EXPECT_GE(netpeer::ping_answers(result.out), 3) << result.out;
    }
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
}

}  // namespace
