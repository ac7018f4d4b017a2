// The panel on slirp's user-mode network and alone on a cable: the address
// it takes, the hint line that shows it, the link-local fall-back judged by
// tshark, the crossed cable, and the one-line errors of a bad --net.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/peers/net/net_peer.h"
#include "tests/system/support/sim_process.h"

namespace {

using netpeer::tshark;
using systest::Json;
using systest::SimProcess;

// Runs the panel in steps until `done` holds for its state; false if it
// never did within `limit_ms`.
template <typename Done>
bool run_until_state(SimProcess& panel, Done done, int limit_ms, int step_ms = 250)
{
    for (int t = 0; t < limit_ms; t += step_ms) {
        if (done(panel.request({{"cmd", "state"}}))) {
            return true;
        }
        panel.request({{"cmd", "run"}, {"ms", step_ms}});
    }
    return done(panel.request({{"cmd", "state"}}));
}

// The host port keyvane-sim says it took for `what` ("tcp" or "udp") to
// the panel's `port`.
int forwarded_port(SimProcess& panel, const std::string& what, int port)
{
    const std::string said = panel.stderr_text();
    std::smatch match;
    const std::regex line(what + R"( 127\.0\.0\.1:(\d+) is the panel's port )" + std::to_string(port));
    return std::regex_search(said, match, line) ? std::stoi(match[1]) : -1;
}

// Host port `port` on the loopback address, where slirp forwards from.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

double wall_seconds_of_run(SimProcess& panel, int ms)
{
    const auto start = std::chrono::steady_clock::now();
    panel.request({{"cmd", "run"}, {"ms", ms}});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SlirpPeer, PanelTakesTheQemuAddressAndTheHintShowsIt)
{
    netpeer::TempDir dir;
    SimProcess panel({"--net", "slirp", "--pcap", dir.file("boot.pcap")});
    ASSERT_TRUE(run_until_state(panel, [](const Json& s) { return s["ip"] == "10.0.2.15"; }, 20000))
        << panel.request({{"cmd", "state"}}).dump();
    // The hint line's second entry is the address.
    ASSERT_TRUE(run_until_state(panel, [](const Json& s) { return s["hint_index"] == 1; }, 8000, 100));
    EXPECT_EQ(panel.request({{"cmd", "state"}})["hint"], "IP: 10.0.2.15");
    EXPECT_EQ(panel.finish(), 0);

    // slirp's DHCP server speaks in panel time: the whole exchange and the
    // ARP check of the offered address are on the capture.
    const auto types = tshark(dir.file("boot.pcap"), "dhcp", {"dhcp.option.dhcp"});
    EXPECT_EQ(types, (std::vector<std::string>{"1", "2", "3", "5"})) << "discover, offer, request, ack";
    EXPECT_FALSE(tshark(dir.file("boot.pcap"), "arp.src.proto_ipv4 == 0.0.0.0 && arp.dst.proto_ipv4 == 10.0.2.15",
                        {"frame.number"})
                     .empty());
}

TEST(SlirpPeer, ForwardedUdpPortReachesTheLocator)
{
    SimProcess panel({"--net", "slirp", "--forward", "udp:0:23"});
    ASSERT_TRUE(run_until_state(panel, [](const Json& s) { return s["ip"] == "10.0.2.15"; }, 20000));
    // keyvane-sim says which free port it took.
    const int port = forwarded_port(panel, "udp", 23);
    ASSERT_GT(port, 0) << panel.stderr_text();

    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    timeval wait{2, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to = loopback(port);
    const std::uint8_t request[] = {0xFF, 0x04, 0x02, 0xFB};
    ASSERT_EQ(sendto(client, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
    panel.request({{"cmd", "run"}, {"ms", 200}});
    std::uint8_t reply[128] = {};
    const ssize_t n = recv(client, reply, sizeof reply, 0);
    close(client);
    ASSERT_EQ(n, 84);
    EXPECT_EQ(reply[0], 0xFE);
    const std::uint8_t mac[] = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x01};
    EXPECT_TRUE(std::equal(std::begin(mac), std::end(mac), reply + 9)) << "the panel's MAC";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply + 19)), "Tavrin Keyvane");
    EXPECT_EQ(panel.finish(), 0);
}

TEST(SlirpPeer, AnOpenConnectionPacesThePanelEvenAtFullSpeed)
{
    SimProcess panel({"--net", "slirp", "--speed", "max", "--forward", "tcp:0:80"});
    ASSERT_TRUE(run_until_state(panel, [](const Json& s) { return s["ip"] == "10.0.2.15"; }, 20000));
    const int port = forwarded_port(panel, "tcp", 80);
    ASSERT_GT(port, 0) << panel.stderr_text();

    // A client that has begun a request and not finished it: the web
    // server keeps the connection open and waits.
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = loopback(port);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const char partial[] = "GET / HTTP/1.0\r\n";
    ASSERT_EQ(send(client, partial, sizeof partial - 1, 0), static_cast<ssize_t>(sizeof partial - 1));
    panel.request({{"cmd", "run"}, {"ms", 50}});  // the connection reaches the panel
    const double held = wall_seconds_of_run(panel, 1500);
    close(client);
    panel.request({{"cmd", "run"}, {"ms", 500}});  // both ends close
    const double free = wall_seconds_of_run(panel, 1500);
    EXPECT_GE(held, 1.4) << "panel time follows the wall clock while the client is connected";
    EXPECT_LT(free, held / 2) << "and runs at full speed again once it has gone";
    EXPECT_EQ(panel.finish(), 0);
}

// Clients that give up, more of them than the panel has connections for,
// reset as wrk leaves its connections at the end of a run. slirp keeps a
// host socket until its connection with the panel is over, which for one
// the panel never took is its connection time-out: minutes of panel time
// that must not be paced.
TEST(SlirpPeer, ClientsThatHaveGoneNoLongerPaceThePanel)
{
    SimProcess panel({"--net", "slirp", "--speed", "max", "--forward", "tcp:0:80"});
    ASSERT_TRUE(run_until_state(panel, [](const Json& s) { return s["ip"] == "10.0.2.15"; }, 20000));
    const int port = forwarded_port(panel, "tcp", 80);
    ASSERT_GT(port, 0) << panel.stderr_text();

    sockaddr_in to = loopback(port);
    const char partial[] = "GET / HTTP/1.0\r\n";
    std::vector<int> clients;
    for (int i = 0; i < 12; ++i) {
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        ASSERT_EQ(send(client, partial, sizeof partial - 1, 0), static_cast<ssize_t>(sizeof partial - 1));
        clients.push_back(client);
        // slirp accepts while the panel runs; the panel takes what it has room for.
        panel.request({{"cmd", "run"}, {"ms", 20}});
    }
    const linger reset{1, 0};
    for (const int client : clients) {
        ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        close(client);
    }
    panel.request({{"cmd", "run"}, {"ms", 50}});  // and so do the resets
    EXPECT_LT(wall_seconds_of_run(panel, 5000), 2.5) << "the time after the clients left ran paced";
    EXPECT_EQ(panel.finish(), 0);
}

TEST(SlirpPeer, CrossedCableLinksAfterTheFirstSwap)
{
    SimProcess panel({"--net", "slirp", "--cable", "crossed"});
    ASSERT_TRUE(run_until_state(panel, [](const Json& s) { return s["ip"] == "10.0.2.15"; }, 20000));
    const Json link = panel.request({{"cmd", "link"}});
    EXPECT_TRUE(link["link"]);
    EXPECT_TRUE(link["mdix"]) << "a crossed cable links only with the pairs swapped";
    EXPECT_EQ(panel.finish(), 0);
}

TEST(SlirpPeer, PulledCableTakesTheLinkDownAndBack)
{
    SimProcess panel({"--net", "slirp"});
    ASSERT_TRUE(run_until_state(panel, [](const Json& s) { return s["ip"] == "10.0.2.15"; }, 20000));
    Json link = panel.request({{"cmd", "link"}, {"up", false}});
    EXPECT_FALSE(link["plugged"]);
    EXPECT_FALSE(link["link"]);
    // The firmware swaps the pairs while it finds no link; plugged back in,
    // a straight cable links with the swap undone.
    panel.request({{"cmd", "run"}, {"ms", 2500}});
    EXPECT_TRUE(panel.request({{"cmd", "link"}})["mdix"]);
    panel.request({{"cmd", "link"}, {"up", true}});
    panel.request({{"cmd", "run"}, {"ms", 2500}});
    link = panel.request({{"cmd", "link"}});
    EXPECT_TRUE(link["link"]);
    EXPECT_FALSE(link["mdix"]);
    EXPECT_FALSE(panel.request({{"cmd", "link"}, {"up", "yes"}})["ok"]);
    EXPECT_EQ(panel.finish(), 0);
    SimProcess cableless({"--cable", "none"});
    EXPECT_FALSE(cableless.request({{"cmd", "link"}, {"up", true}})["ok"]) << "no cable to plug";
}

TEST(AlonePeer, LinkLocalAddressAfterTheFifthDiscover)
{
    netpeer::TempDir dir;
    const std::string pcap = dir.file("alone.pcap");
    SimProcess panel({"--net", "none", "--pcap", pcap});
    ASSERT_TRUE(run_until_state(
        panel, [](const Json& s) { return s["ip"].get<std::string>().rfind("169.254.", 0) == 0; }, 120000, 1000))
        << panel.request({{"cmd", "state"}}).dump();
    const std::string address = panel.request({{"cmd", "state"}})["ip"];
    panel.request({{"cmd", "run"}, {"ms", 60000}});  // DHCP goes on trying
    EXPECT_EQ(panel.request({{"cmd", "state"}})["ip"], address) << "the link-local address stays";
    EXPECT_EQ(panel.finish(), 0);

    const auto discovers = tshark(pcap, "dhcp.option.dhcp == 1", {"frame.number"});
    const auto probes =
        tshark(pcap, "arp.src.proto_ipv4 == 0.0.0.0 && arp.dst.proto_ipv4 == " + address, {"frame.number"});
    ASSERT_GE(probes.size(), 1u) << "the link-local address is probed before it is taken";
    int before_probe = 0;
    for (const std::string& d : discovers) {
        before_probe += std::stoi(d) < std::stoi(probes.front()) ? 1 : 0;
    }
    EXPECT_EQ(before_probe, 5) << "link-local addressing starts when the fifth discover goes out";
    EXPECT_GT(discovers.size(), 5u) << "DHCP keeps trying in the background";
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(SlirpPeer, RunsAreRepeatableFrameForFrame)
{
    // slirp's clock and timers are the panel's: two runs put the same
    // frames on the cable at the same panel times.
    netpeer::TempDir dir;
    for (const char* name : {"one.pcap", "two.pcap"}) {
        const auto result = systest::run_sim(
            {"--net", "slirp", "--speed", "max", "--run-for", "20s", "--serial", "none", "--pcap", dir.file(name)});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    const std::string one = contents(dir.file("one.pcap"));
    EXPECT_GT(one.size(), 1000u) << "the boot's DHCP and ARP at least";
    EXPECT_TRUE(one == contents(dir.file("two.pcap")));
}

TEST(VdePeer, PeersInRealTimeSetTheSpeed)
{
    if (netpeer::kVdeRefusedBySanitizer) {
        GTEST_SKIP() << netpeer::kVdeSanitizerReason;
    }
    ASSERT_TRUE(netpeer::have("vde_switch")) << "vde_switch is missing (scripts/packages.txt)";
    netpeer::TempDir dir;
    const std::string socket = dir.file("switch");
    const std::string pid = dir.file("vde.pid");
    ASSERT_TRUE(netpeer::sh("vde_switch -d -s " + socket + " -p " + pid).ok);
    struct Stop {
        std::string pid;
        ~Stop() { netpeer::sh("kill $(cat '" + pid + "' 2>/dev/null) 2>/dev/null"); }
    } stop{pid};

    const auto start = std::chrono::steady_clock::now();
    auto result = systest::run_sim({"--net", "vde:" + socket, "--run-for", "600ms", "--serial", "none"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_GE(took, std::chrono::milliseconds(600)) << "speed 1 by default: the wall clock paces the panel";
    EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;

    result = systest::run_sim({"--net", "vde:" + socket, "--speed", "max", "--run-for", "600ms", "--serial", "none"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("warning: --net vde:"), std::string::npos) << "allowed, with a warning";
}

TEST(NetErrors, OneLineAndStatusOne)
{
    netpeer::TempDir dir;
    // A port that stays taken for the whole test.
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(listen(held, 1), 0);
    socklen_t length = sizeof where;
    getsockname(held, reinterpret_cast<sockaddr*>(&where), &length);
    const std::string port = std::to_string(ntohs(where.sin_port));

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string missing_tap = "kvnone" + std::to_string(getpid());
    const Case cases[] = {
        {{"--net", "tap:" + missing_tap}, "no such TAP device"},
        {{"--net", "vde:" + dir.file("no-switch")}, "no VDE switch there"},
        {{"--net", "slirp", "--forward", "tcp:" + port + ":80"}, "127.0.0.1:" + port + " is already in use"},
        {{"--net", "wifi"}, "--net must be"},
        {{"--net", "none", "--forward", "udp:2323:23"}, "--forward needs --net slirp"},
        {{"--cable", "twisted"}, "--cable must be"},
        {{"--pcap", dir.file("no-such-dir/boot.pcap")}, "--pcap " + dir.file("no-such-dir/boot.pcap") + ": "},
    };
    for (const Case& c : cases) {
        if (netpeer::kVdeRefusedBySanitizer && c.args[1].rfind("vde:", 0) == 0) {
            continue;  // see kVdeSanitizerReason
        }
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--run-for", "1s", "--serial", "none"});
        const systest::RunResult result = systest::run_sim(args);
        EXPECT_EQ(result.status, 1) << c.says;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    close(held);
}

}  // namespace
