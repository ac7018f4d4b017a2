// A fleet: three simulated panels with their own MAC addresses and a
// network namespace on one VDE switch, dnsmasq giving the addresses.
// keyvane-find in the namespace lists all three; keyvane-update for one MAC
// sends exactly that panel to its boot loader, which starts it again
// (--on-update restart), and the fleet is whole once more. The panels run
// as a user runs them, without a control connection. Needs root.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/net/net_peer.h"
#include "tests/peers/net/remote_peer.h"
#include "tests/system/support/sim_process.h"

namespace {

using remotepeer::count;
using remotepeer::read_text;

struct Switch {
    std::string pid_file;
    ~Switch() { netpeer::sh("kill $(cat '" + pid_file + "' 2>/dev/null) 2>/dev/null"); }
};

// Waits up to `seconds` (wall clock: the panels live in real time) for
// `done`.
template <typename Done>
bool within(int seconds, Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return done();
}

struct Panel {
    std::string mac;
    std::string err;
    std::string serial;
    std::unique_ptr<netpeer::Background> process;
};

TEST(Fleet, FindListsEveryPanelAndUpdateSendsOnlyTheOneNamed)
{
    if (!netpeer::is_root()) {
        GTEST_SKIP() << "needs root: the switch's TAP device goes into a network namespace";
    }
    if (netpeer::kVdeRefusedBySanitizer) {
        GTEST_SKIP() << netpeer::kVdeSanitizerReason;
    }
    for (const char* tool : {"ip", "vde_switch", "dnsmasq"}) {
        ASSERT_TRUE(netpeer::have(tool)) << tool << " is missing (scripts/packages.txt)";
    }
    netpeer::TempDir dir;
    netpeer::Namespace ns;
    const std::string socket = dir.file("switch");
    Switch vde{dir.file("vde.pid")};
    ASSERT_TRUE(netpeer::sh(ns.in("vde_switch -d -s " + socket + " -t " + ns.tap() + " -p " + vde.pid_file)).ok);
    ASSERT_TRUE(netpeer::sh(ns.in("ip addr add 192.168.80.1/24 dev " + ns.tap())).ok);
    ASSERT_TRUE(netpeer::sh(ns.in("ip link set " + ns.tap() + " up")).ok);
    ASSERT_TRUE(netpeer::sh(ns.in("ip route add default dev " + ns.tap())).ok);
    ns.start_dhcp(ns.tap(), "192.168.80.50", "192.168.80.60", dir.path());

    std::vector<Panel> panels;
    for (const char* mac : {"02-4B-56-00-01-0A", "02-4B-56-00-01-0B", "02-4B-56-00-01-0C"}) {
        Panel panel{mac, dir.file(std::string(mac) + ".err"), dir.file(std::string(mac) + ".log"), nullptr};
        panel.process = std::make_unique<netpeer::Background>(
            "exec " + systest::sim_binary() + " --net vde:" + socket + " --mac " + mac +
            " --on-update restart --serial file:" + panel.serial + " 2> " + panel.err);
        panels.push_back(std::move(panel));
    }

    // One line per panel that answered: its MAC in lower case.
    const std::string find = ns.in(std::string(KV_KEYVANE_FIND) + " --timeout 1");
    auto listed = [&] {
        const std::string out = netpeer::sh(find).out;
        std::vector<std::string> macs;
        const std::regex line("^([0-9a-f-]{17})  192\\.168\\.80\\.\\d+  Tavrin Keyvane$");
        std::istringstream lines(out);
        for (std::string text; std::getline(lines, text);) {
            std::smatch match;
            if (std::regex_match(text, match, line)) {
                macs.push_back(match[1]);
            }
        }
        std::sort(macs.begin(), macs.end());
        return macs;
    };
    const std::vector<std::string> fleet = {"02-4b-56-00-01-0a", "02-4b-56-00-01-0b", "02-4b-56-00-01-0c"};
    // What a panel that is missing from the list said, and what the finder saw.
    auto account = [&] {
        std::string text = "keyvane-find printed:\n" + netpeer::sh(find).out;
        for (Panel& panel : panels) {
            const std::string serial = read_text(panel.serial);
            text += "\n" + panel.mac + (panel.process->running() ? " (running)" : " (ended)") + ", stderr:\n" +
                    read_text(panel.err) + "\nlast of its log:\n" +
                    serial.substr(serial.size() > 600 ? serial.size() - 600 : 0);
        }
        return text;
    };
    std::vector<std::string> seen;
    EXPECT_TRUE(within(40, [&] { return (seen = listed()) == fleet; })) << ::testing::PrintToString(seen) << "\n"
                                                                         << account();

    const netpeer::Result sent = netpeer::sh(ns.in(std::string(KV_KEYVANE_UPDATE) + " " + panels[1].mac) + " 2>&1");
    ASSERT_TRUE(sent.ok) << sent.out;
    // The hand-over, a second start-up and its splash in real time: some
    // five seconds, longer on a loaded machine.
    EXPECT_TRUE(within(30, [&] { return count(read_text(panels[1].serial), "Application started") == 2; }))
        << account();
    const std::string said = read_text(panels[1].err);
    EXPECT_EQ(count(said, "firmware update requested from the network: the boot loader has the panel"), 1u) << said;
    EXPECT_EQ(count(said, "the boot loader starts the same image again"), 1u) << said;
    for (const Panel* other : {&panels[0], &panels[2]}) {
        SCOPED_TRACE(other->mac);
        EXPECT_EQ(read_text(other->err).find("firmware update"), std::string::npos) << read_text(other->err);
        EXPECT_EQ(count(read_text(other->serial), "Application started"), 1u);
    }

    // The panel that was updated is back on the same switch port.
    EXPECT_TRUE(within(40, [&] { return (seen = listed()) == fleet; })) << ::testing::PrintToString(seen) << "\n"
                                                                         << account();
}

}  // namespace
