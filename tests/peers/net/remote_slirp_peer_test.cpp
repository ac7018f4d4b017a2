// The locator and the update trigger from the host, through slirp's
// forwarded UDP ports: a socket of the test's own, Debian's socat and
// wakeonlan, and keyvane-update.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/net/net_peer.h"
#include "tests/peers/net/remote_peer.h"
#include "tests/system/support/sim_process.h"

namespace {

using remotepeer::Bytes;
using systest::Json;
using systest::SimProcess;

// The same address twice, as an argument for the tools and as bytes for packets and replies;
// change both together.
const char* kMac = "00-1A-B6-01-02-03";
const Bytes kMacBytes = {0x00, 0x1A, 0xB6, 0x01, 0x02, 0x03};

// A panel on slirp with its locator and update ports forwarded, holding an
// address (slirp's DHCP runs in panel time).
class SlirpRemote : public ::testing::Test {
protected:
    // A failed ASSERT in here leaves this helper alone, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void start(std::vector<std::string> extra = {})
    {
        // Host port 0 lets the system choose a free one, so parallel runs do not collide; the
        // chosen ports are read back from the panel's stderr below.
        std::vector<std::string> args = {"--net", "slirp", "--forward", "udp:0:23,udp:0:9", "--mac", kMac};
        args.insert(args.end(), extra.begin(), extra.end());
        // A second start() in one test replaces the earlier panel.
        panel = std::make_unique<SimProcess>(args);
        ASSERT_EQ(remotepeer::wait_for_address(*panel), "10.0.2.15");
        locator_port = remotepeer::forwarded_udp_port(*panel, 23);
        update_port = remotepeer::forwarded_udp_port(*panel, 9);
        ASSERT_GT(locator_port, 0) << panel->stderr_text();
        ASSERT_GT(update_port, 0) << panel->stderr_text();
    }

    // Whether the panel is still running after `ms` more of panel time.
    bool alive_after(int ms)
    {
        // A panel that has exited makes the request throw, which here is an answer and not an
        // error.
        try {
            panel->request({{"cmd", "run"}, {"ms", ms}});
            return panel->request({{"cmd", "state"}})["ok"] == true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }

    std::unique_ptr<SimProcess> panel;
    int locator_port = -1;
    int update_port = -1;
};

TEST_F(SlirpRemote, LocatorAnswersOnlyTheExactRequestWithThisPanelsRecord)
{
    ASSERT_NO_FATAL_FAILURE(start());
    remotepeer::UdpClient client;
    // The request FF 04 02 FB adds up to 512, which is 0 modulo 256. The five-byte case and the
    // reply also add up to 0, so they have to be turned down for their length and first byte, not
    // for their checksum.
    const struct {
        const char* what;
        Bytes request;
    } ignored[] = {
        {"five bytes", {0xFF, 0x04, 0x02, 0xFB, 0x00}},
        {"wrong checksum", {0xFF, 0x04, 0x02, 0x00}},
        {"three bytes", {0xFF, 0x04, 0x02}},
        {"a reply", {0xFE, 0x04, 0x02, 0xFC}},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.what);
        client.send(locator_port, c.request);
        // The panel handles the datagram while panel time passes; without this step the silence
        // below would prove nothing.
        panel->request({{"cmd", "run"}, {"ms", 200}});
        EXPECT_FALSE(client.receive(300)) << "answered";
    }

    // The reply comes back to the socket that asked: slirp hands it to the
    // request's source port.
    std::vector<Bytes> replies;
    for (int i = 0; i < 2; ++i) {
        client.send(locator_port, remotepeer::kDiscovery);
        panel->request({{"cmd", "run"}, {"ms", 200}});
        const auto reply = client.receive();
        ASSERT_TRUE(reply) << "request " << i << " unanswered";
        replies.push_back(*reply);
    }
    const Bytes& r = replies[0];
    // Checked before the fixed offsets below are used; 84 is also the 0x54 in the reply's second
    // byte.
    ASSERT_EQ(r.size(), 84u);
    EXPECT_EQ(replies[1], r) << "two requests, two identical replies";
    EXPECT_EQ((Bytes{r[0], r[1], r[2]}), (Bytes{0xFE, 0x54, 0x02}));
    // The last byte, at 83, brings the sum of all 84 to a multiple of 256, by the same rule as in
    // the request.
    EXPECT_EQ(std::accumulate(r.begin(), r.end(), 0u) % 256, 0u) << "checksum";
    // Both ends are included: zero(3, 8) looks at six bytes. The MAC fills 9 to 14 and the
    // 14-character title 19 to 32, so the ranges checked here lie around them.
    auto zero = [&](int from, int to) { return std::all_of(r.begin() + from, r.begin() + to + 1, [](auto b) { return b == 0; }); };
    EXPECT_TRUE(zero(3, 8));
    EXPECT_TRUE(zero(15, 18));
    EXPECT_TRUE(zero(33, 82)) << "the title's padding";
    EXPECT_EQ(Bytes(r.begin() + 9, r.begin() + 15), kMacBytes);
    EXPECT_EQ(std::string(r.begin() + 19, r.begin() + 33), "Tavrin Keyvane");
    // An ordinary end gives 0, in contrast to the 3 that the tests below expect after a hand-off.
    EXPECT_EQ(panel->finish(), 0);
}

TEST_F(SlirpRemote, SocatPrintsTheEightyFourBytes)
{
    if (!netpeer::have("socat")) {
        FAIL() << "socat is missing (scripts/packages.txt)";
    }
    ASSERT_NO_FATAL_FAILURE(start());
    netpeer::TempDir dir;
    const std::string out = dir.file("reply");
    // The octal escapes spell FF 04 02 FB, in a form that a plain sh printf understands. With -t 1
    // socat stays for up to a second after its input ends, which leaves time for the reply.
    netpeer::Background socat("printf '\\377\\004\\002\\373' | socat -t 1 - UDP:127.0.0.1:" +
                              std::to_string(locator_port) + " > " + out);
    // socat lives in real time: the panel runs in short steps until the
    // reply is out or socat gives up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        panel->request({{"cmd", "run"}, {"ms", 20}});
        // Opened at its end, the file gives its size through tellg().
        std::ifstream file(out, std::ios::binary | std::ios::ate);
        if (file && file.tellg() >= 84) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Waiting for socat first means the file is complete when it is read.
    EXPECT_TRUE(socat.wait().ok);
    std::ifstream file(out, std::ios::binary);
    const Bytes printed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(printed.size(), 84u);
    EXPECT_EQ(printed[0], 0xFE);
    EXPECT_EQ(Bytes(printed.begin() + 9, printed.begin() + 15), kMacBytes);
    EXPECT_EQ(panel->finish(), 0);
}

TEST_F(SlirpRemote, UpdatePayloadsOtherThanTheMagicPacketAreIgnored)
{
    ASSERT_NO_FATAL_FAILURE(start());
    remotepeer::UdpClient client;
    const Bytes magic = remotepeer::magic_packet(kMacBytes);
    Bytes wrong_marker = magic;
    // Offset 3 lies inside the six-byte 0xAA marker; the MAC copies stay right.
    wrong_marker[3] = 0xAB;
    Bytes third_copy_differs = magic;
    // Copies start at 6, 12, 18 and 24, so this is offset 22, the fifth byte of the third copy:
    // 0x02 becomes 0x03. A check of the first copy alone would miss it.
    third_copy_differs[6 + 2 * 6 + 4] ^= 0x01;
    const Bytes short_one(magic.begin(), magic.end() - 1);
    // Well formed, but the last MAC byte is 04 where this panel has 03.
    const Bytes other_panel = remotepeer::magic_packet({0x00, 0x1A, 0xB6, 0x01, 0x02, 0x04});
    const struct {
        const char* what;
        Bytes payload;
    } ignored[] = {
        {"0xAB in the marker", wrong_marker},
        {"third MAC copy differs", third_copy_differs},
        {"29 bytes", short_one},
        {"another panel's MAC", other_panel},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.what);
        client.send(update_port, c.payload);
        // ASSERT and not EXPECT: once the panel has gone, the remaining cases would have nothing
        // to talk to.
        ASSERT_TRUE(alive_after(1000)) << "the panel handed off";
    }

    // 31 bytes: the MAC copies at 6 to 29 are enough, whatever comes first.
    Bytes longer = magic;
    // With the marker zeroed this differs from the 30-byte case above, where one wrong marker byte
    // was enough to be ignored. It comes last because it ends the panel.
    std::fill(longer.begin(), longer.begin() + 6, 0x00);
    longer.push_back(0x5A);
    client.send(update_port, longer);
    const remotepeer::Ending ending = remotepeer::run_until_exit(*panel, 2000);
    ASSERT_TRUE(ending.exited);
    // Without --on-update restart, 3 is the exit status expected when the boot loader takes over.
    EXPECT_EQ(ending.status, 3);
    EXPECT_NE(panel->stderr_text().find("firmware update requested from the network"), std::string::npos)
        << panel->stderr_text();
}

// The two senders of a real network: Debian's wakeonlan (102 bytes: six
// 0xFF, sixteen copies of the MAC) and keyvane-update (the 30-byte packet).
TEST_F(SlirpRemote, WakeOnLanAndKeyvaneUpdateHandThePanelToItsBootLoader)
{
    for (const char* tool : {"wakeonlan", KV_KEYVANE_UPDATE}) {
        SCOPED_TRACE(tool);
        // The panel of the previous round has exited, so each sender gets a new one, and with it
        // new host ports.
        ASSERT_NO_FATAL_FAILURE(start());
        const std::string port = std::to_string(update_port);
        // Compared as std::string because == on two char pointers would compare addresses.
        // wakeonlan gets the MAC with colons, keyvane-update with dashes.
        const std::string command = std::string(tool) == "wakeonlan"
                                        ? "wakeonlan -i 127.0.0.1 -p " + port + " 00:1A:B6:01:02:03"
                                        : std::string(tool) + " " + kMac + " 127.0.0.1 --port " + port;
        const netpeer::Result sent = netpeer::sh(command + " 2>&1");
        ASSERT_TRUE(sent.ok) << sent.out;
        // The sender has already finished; its datagram is dealt with as the panel is run on here.
        const remotepeer::Ending ending = remotepeer::run_until_exit(*panel, 2000);
        ASSERT_TRUE(ending.exited) << "no hand-off";
        EXPECT_EQ(ending.status, 3);
        EXPECT_NE(panel->stderr_text().find("firmware update requested from the network"), std::string::npos)
            << panel->stderr_text();
    }
}

TEST_F(SlirpRemote, DoorOpenWhenTheUpdateComesIsLockedBeforeTheBootLoaderRuns)
{
    ASSERT_NO_FATAL_FAILURE(start());
    panel->request({{"cmd", "tap"}, {"x", 120}, {"y", 160}});
    for (const char* key : {"2", "4", "7", "3", "#"}) {
        // A key that was not accepted stops the test here, since the door would stay shut and the
        // rest would mean nothing.
        ASSERT_TRUE(panel->request({{"cmd", "press"}, {"label", key}})["ok"]) << key;
    }
    ASSERT_TRUE(panel->request({{"cmd", "relay"}})["on"]) << "the code did not open the door";

    // Panel time, the same clock as in the relay's history, so the two can be compared below.
    const double asked = panel->request({{"cmd", "state"}})["time_ms"];
    remotepeer::UdpClient client;
    client.send(update_port, remotepeer::magic_packet(kMacBytes));
    // Steps of 5 ms instead of the default 10: the relay and log are last read before the final
    // step, so a shorter one leaves less time in which the locking could go unseen.
    const remotepeer::Ending ending = remotepeer::run_until_exit(*panel, 2000, 5);
    ASSERT_TRUE(ending.exited);
    EXPECT_EQ(ending.status, 3);

    // Seen from the last replies before the boot loader had the panel: the
    // relay went off after the request and stayed off, and the log says so.
    EXPECT_FALSE(ending.relay["on"]) << ending.relay.dump();
    // A history entry is a pair of time and state; the last one must be the switch to off.
    const Json& last = ending.relay["history"].back();
    EXPECT_FALSE(last[1].get<bool>());
    EXPECT_GE(last[0].get<double>(), asked);
    // If the request came at 4000 ms, the relay must be off before 5000; the door's own timeout
    // could not be relied on to do that.
    EXPECT_LT(last[0].get<double>(), asked + 1000) << "long before its 5 s timeout";
    std::vector<std::string> lines;
    for (const Json& line : ending.serial["lines"]) {
        lines.push_back(line["text"]);
    }
    // Guards the size() - 2 below, which would wrap round on a shorter log.
    ASSERT_GE(lines.size(), 2u);
    // The last two lines must be these in this order, with nothing logged between opening and
    // locking.
    EXPECT_NE(lines[lines.size() - 2].find("Access granted"), std::string::npos);
    EXPECT_NE(lines.back().find("Door locked"), std::string::npos);
}

// --on-update restart: the boot loader boots the same image again; the
// forwarded ports stay, so the locator answers the new boot on the same
// host port. Without --control, as a user runs it.
TEST(SlirpRestart, BootLoaderStartsTheSameImageAgainOnTheSamePorts)
{
    netpeer::TempDir dir;
    const std::string err = dir.file("err");
    const std::string serial = dir.file("serial");
    // exec puts the simulator in the shell's place, so no shell stays between it and the
    // Background. Its stderr goes to a file because the test has to read it while the panel runs,
    // and --run-for bounds the run.
    netpeer::Background sim("exec " + systest::sim_binary() +
                            " --net slirp --forward udp:0:23,udp:0:9 --mac " + kMac +
                            " --speed 4 --run-for 60s --on-update restart --serial file:" + serial + " 2> " + err);
    using remotepeer::count;
    using remotepeer::read_text;
    // Reads the file again at each call, so it gives -1 until the simulator has printed the line.
    auto port = [&](int panel_port) { return remotepeer::forwarded_udp_port(read_text(err), panel_port); };
    // Asks the locator every 100 ms (wall clock) for up to `seconds`.
    remotepeer::UdpClient client;
    // Ten seconds means up to 100 requests, each waiting at most 100 ms for its reply.
    auto answered = [&](int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            client.send(port(23), remotepeer::kDiscovery);
            if (auto reply = client.receive(100); reply && reply->size() == 84) {
                // Late replies to earlier requests are thrown away; otherwise one from the first
                // boot could pass for an answer from the second.
                while (client.receive(0)) {
                }
                return true;
            }
        }
        return false;
    };
    // Up to five seconds for both forwarding lines to appear; nothing can be sent before the ports
    // are known.
    for (int i = 0; i < 50 && (port(23) < 0 || port(9) < 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GT(port(9), 0) << read_text(err);
    // The first boot has to be up before the update is sent, or there would be no running
    // application to hand over.
    ASSERT_TRUE(answered(10)) << "the first boot never answered: " << read_text(err);

    client.send(port(9), remotepeer::magic_packet(kMacBytes));
    // The log goes on across the restart, so the second start shows as a second "Application
    // started"; this waits up to ten seconds for it.
    for (int i = 0; i < 100 && count(read_text(serial), "Application started") < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string said = read_text(err);
    EXPECT_EQ(count(said, "firmware update requested from the network"), 1u) << said;
    EXPECT_EQ(count(said, "the boot loader starts the same image again"), 1u) << said;
    // One line for two boots shows that the forwarding was kept, so port(23) still names the host
    // port that the first boot used.
    EXPECT_EQ(count(said, "is the panel's port 23"), 1u) << "the ports were forwarded again: " << said;
    EXPECT_EQ(count(read_text(serial), "Application started"), 2u) << read_text(serial);
    // A fresh request from the same socket: the log shows that the application started, and this
    // shows that its network works again too.
    EXPECT_TRUE(answered(10)) << "the second boot never answered on the same port";
}

}  // namespace
