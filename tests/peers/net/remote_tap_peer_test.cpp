// The locator and the update trigger on a LAN: the panel on a TAP device in
// a network namespace with dnsmasq; socat and keyvane-find broadcast the
// request there, tshark reads the replies off the capture, and a host of
// another subnet on the same wire asks for an update in vain. Needs root.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/peers/net/net_peer.h"
#include "tests/peers/net/remote_peer.h"
#include "tests/system/support/sim_process.h"

namespace {

using netpeer::tshark;
using remotepeer::Bytes;
using systest::SimProcess;

const char* kMac = "00-1A-B6-01-02-03";
const Bytes kMacBytes = {0x00, 0x1A, 0xB6, 0x01, 0x02, 0x03};

void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RemoteTap, BroadcastAnsweredByUnicastAndAnUpdateFromAnotherSubnetIgnored)
{
    if (!netpeer::is_root()) {
        GTEST_SKIP() << "needs root: makes a network namespace and a TAP device";
    }
    for (const char* tool : {"ip", "dnsmasq", "socat", "tshark"}) {
        ASSERT_TRUE(netpeer::have(tool)) << tool << " is missing (scripts/packages.txt)";
    }
    netpeer::TempDir dir;
    netpeer::Namespace ns;
    const std::string tap = ns.make_tap();
    const std::string pcap = dir.file("tap.pcap");
    SimProcess panel({"--net", "tap:" + tap, "--mac", kMac, "--pcap", pcap});
    ASSERT_TRUE(panel.request({{"cmd", "link"}})["link"]) << "attached before the device moves";
    ns.move_tap_in("192.168.79.1/24");
    // A LAN's hosts have a default route; the limited broadcast needs one.
    ASSERT_TRUE(netpeer::sh(ns.in("ip route add default dev " + tap)).ok);
    ns.start_dhcp(tap, "192.168.79.50", "192.168.79.60", dir.path());
    const std::string ip = remotepeer::wait_for_address(panel);
    ASSERT_EQ(ip.rfind("192.168.79.", 0), 0u) << ip;
    const std::string host_mac = netpeer::sh(ns.in("cat /sys/class/net/" + tap + "/address")).out.substr(0, 17);

    // socat broadcasts from a port of its choosing and prints what comes
    // back; keyvane-find broadcasts to 255.255.255.255.
    write_file(dir.file("request"), remotepeer::kDiscovery);
    netpeer::Background socat(ns.in("socat -t 2 OPEN:" + dir.file("request") +
                                    "!!CREATE:" + dir.file("reply") +
                                    " UDP-DATAGRAM:192.168.79.255:23,broadcast,bind=:40123"));
    netpeer::Background find(ns.in(std::string(KV_KEYVANE_FIND) + " --timeout 2"));
    panel.request({{"cmd", "run"}, {"ms", 3000}});
    const netpeer::Result socat_done = socat.wait();
    const netpeer::Result found = find.wait();
    EXPECT_TRUE(socat_done.ok) << socat_done.out;
    const Bytes reply = read_file(dir.file("reply"));
    ASSERT_EQ(reply.size(), 84u) << socat_done.out;
    EXPECT_EQ(Bytes(reply.begin() + 9, reply.begin() + 15), kMacBytes);
    EXPECT_TRUE(found.ok) << found.out;
    EXPECT_TRUE(std::regex_search(found.out, std::regex("00-1a-b6-01-02-03\\s+" + ip + "\\s+Tavrin Keyvane",
                                                        std::regex::icase)))
        << found.out;

    // A host of another subnet on the same wire: the magic packet reaches
    // the panel and is refused.
    ASSERT_TRUE(netpeer::sh(ns.in("ip addr add 10.79.0.1/24 dev " + tap)).ok);
    write_file(dir.file("magic"), remotepeer::magic_packet(kMacBytes));
    netpeer::Background stranger(
        ns.in("socat -u OPEN:" + dir.file("magic") + " UDP-SENDTO:" + ip + ":9,bind=10.79.0.1"));
    panel.request({{"cmd", "run"}, {"ms", 2000}});
    EXPECT_TRUE(stranger.wait().ok);
    ASSERT_TRUE(panel.request({{"cmd", "state"}})["ok"]) << "the panel handed off";

    // The same packet from its own subnet.
    const netpeer::Result sent = netpeer::sh(ns.in(std::string(KV_KEYVANE_UPDATE) + " " + kMac + " " + ip) + " 2>&1");
    ASSERT_TRUE(sent.ok) << sent.out;
    const remotepeer::Ending ending = remotepeer::run_until_exit(panel, 3000, 100);
    ASSERT_TRUE(ending.exited);
    EXPECT_EQ(ending.status, 3);
    EXPECT_NE(panel.stderr_text().find("firmware update requested from the network"), std::string::npos);

    // On the wire: each request was a broadcast, each reply a unicast to
    // the asking host's address and source port.
    const auto requests = tshark(pcap, "udp.dstport == 23", {"eth.dst", "ip.dst", "udp.srcport"});
    const auto replies = tshark(pcap, "udp.srcport == 23", {"eth.dst", "ip.src", "ip.dst", "udp.length", "udp.dstport"});
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(replies.size(), 2u);
    std::set<std::string> asked_from;
    std::set<std::string> answered_to;
    std::set<std::string> broadcasts;
    for (const std::string& line : requests) {
        broadcasts.insert(line.substr(0, line.rfind('\t')));
        asked_from.insert(line.substr(line.rfind('\t') + 1));
    }
    for (const std::string& line : replies) {
        EXPECT_EQ(line.substr(0, line.rfind('\t')), host_mac + "\t" + ip + "\t192.168.79.1\t92");
        answered_to.insert(line.substr(line.rfind('\t') + 1));
    }
    EXPECT_EQ(broadcasts, (std::set<std::string>{"ff:ff:ff:ff:ff:ff\t192.168.79.255", "ff:ff:ff:ff:ff:ff\t255.255.255.255"}));
    EXPECT_EQ(answered_to, asked_from);
    EXPECT_EQ(answered_to.count("40123"), 1u);
    const auto magic = tshark(pcap, "udp.dstport == 9", {"ip.src"});
    EXPECT_EQ(magic, (std::vector<std::string>{"10.79.0.1", "192.168.79.1"}));
}

}  // namespace
