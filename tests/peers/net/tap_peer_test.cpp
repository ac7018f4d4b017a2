// The panel on a TAP device in a network namespace that the test makes:
// Debian's dnsmasq gives it an address, Linux's ping and arping reach it,
// tshark reads the DHCP exchange off the capture. Needs root (namespaces,
// TAP devices).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/net/net_peer.h"
#include "tests/system/support/sim_process.h"

namespace {

using netpeer::tshark;
using systest::Json;
using systest::SimProcess;

const char* kMac = "02-4B-56-00-12-34";
const char* kMacColons = "02:4b:56:00:12:34";

class TapPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!netpeer::is_root()) {
            GTEST_SKIP() << "needs root: makes a network namespace and a TAP device";
        }
        for (const char* tool : {"ip", "dnsmasq", "ping", "arping", "tshark"}) {
            ASSERT_TRUE(netpeer::have(tool)) << tool << " is missing (scripts/packages.txt)";
        }
    }

    // Runs the panel in real time until it holds an address (or 30 s).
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
};

TEST_F(TapPeer, DhcpPingAndArpingInANamespace)
{
    netpeer::TempDir dir;
    netpeer::Namespace ns;
    const std::string tap = ns.make_tap();
    const std::string pcap = dir.file("tap.pcap");
    SimProcess panel({"--net", "tap:" + tap, "--mac", kMac, "--pcap", pcap});
    ASSERT_TRUE(panel.request({{"cmd", "link"}})["link"]) << "attached before the device moves";
    const systest::RunResult second = systest::run_sim({"--net", "tap:" + tap, "--run-for", "1s", "--serial", "none"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("in use"), std::string::npos) << "one panel per TAP device: " << second.err;
    ns.move_tap_in("192.168.77.1/24");
    ns.start_dhcp(tap, "192.168.77.50", "192.168.77.60", dir.path());

    const std::string ip = wait_for_address(panel);
    ASSERT_TRUE(std::regex_match(ip, std::regex(R"(192\.168\.77\.(5\d|60))"))) << ip;

    // The peers live in real time; the panel runs while they ask. ping waits
    // for three answers (-w): with -W alone it gives up on the last one after
    // twice the longest round trip so far, and the panel answers only while
    // a run lasts.
    netpeer::Background ping(ns.in("ping -c 3 -i 0.3 -w 10 " + ip));
    netpeer::Background arping(ns.in("arping -c 2 -w 4 -I " + tap + " " + ip));
    for (int ms = 0; ms < 30000 && (ping.running() || arping.running()); ms += 100) {
        panel.request({{"cmd", "run"}, {"ms", 100}});
    }
    const netpeer::Result pinged = ping.wait();
    const netpeer::Result arped = arping.wait();
    EXPECT_TRUE(pinged.ok) << pinged.out;
    EXPECT_GE(netpeer::ping_answers(pinged.out), 3) << pinged.out;
    EXPECT_NE(pinged.out.find("ttl=255"), std::string::npos) << pinged.out;
    EXPECT_TRUE(arped.ok) << arped.out;
    EXPECT_NE(arped.out.find(kMacColons), std::string::npos) << arped.out;
    EXPECT_EQ(panel.finish(), 0);

    // The boot as tshark decodes it: the four DHCP messages in order, then
    // the ARP probe of the offered address before it is taken.
    const auto dhcp = tshark(pcap, "dhcp", {"frame.number", "dhcp.option.dhcp", "dhcp.ip.your"});
    std::vector<std::string> types;
    int ack_frame = 0;
    for (const std::string& line : dhcp) {
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        types.push_back(line.substr(first + 1, second - first - 1));
        if (types.back() == "5") {
            ack_frame = std::stoi(line.substr(0, first));
            EXPECT_EQ(line.substr(second + 1), ip);
        }
    }
    EXPECT_EQ(types, (std::vector<std::string>{"1", "2", "3", "5"})) << "discover, offer, request, ack";
    const auto probes = tshark(pcap, "arp.src.proto_ipv4 == 0.0.0.0 && arp.dst.proto_ipv4 == " + ip,
                               {"frame.number", "eth.src"});
    ASSERT_FALSE(probes.empty()) << "the offered address is probed";
    EXPECT_GT(std::stoi(probes.front()), ack_frame);
    EXPECT_NE(probes.front().find(kMacColons), std::string::npos);
}

}  // namespace
