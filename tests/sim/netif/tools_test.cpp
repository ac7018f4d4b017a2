// keyvane-find and keyvane-update against the panel's own firmware: each
// tool runs as a process and sends to a loopback port of this test, which
// carries its datagram to the panel on the board model as a frame, and the
// panel's answer back to the tool. Also the tools' checks of what they get.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "net/locator.h"
#include "net/lwiplib.h"
#include "net/swupdate.h"
#include "panel_packets.h"
#include "platform/interrupt.h"
#include "tests/sim/netif/net_rig.h"

using namespace net_test;

namespace {

constexpr Ip kPanelIp = {192, 168, 1, 2};
constexpr Ip kToolIp = {192, 168, 1, 10};

int g_requests;
void Requested() { ++g_requests; }

// A loopback UDP port that stands in for the panel's address.
class Relay {
public:
    Relay()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // sin_port stays 0, so the kernel picks a free port; getsockname reads it back for the
        // tool's --port option.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // Without a limit, a tool that sends nothing would hang the test. On timeout recvfrom
        // returns -1 and receive() gives an empty frame.
        timeval wait{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Relay() { ::close(m_fd); }

    // The tool's datagram, or empty after 5 s.
    Frame receive()
    {
        Frame buf(2048);
        socklen_t len = sizeof m_tool;
        // Keeps the tool's own address in m_tool, which answer() sends to, so receive() has to
        // come first.
        const ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&m_tool), &len);
        buf.resize(n > 0 ? std::size_t(n) : 0);
        return buf;
    }
    void answer(const Frame& data)
    {
        ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&m_tool), sizeof m_tool);
    }

    std::uint16_t port = 0;

private:
    int m_fd = -1;
    sockaddr_in m_tool{};
};

struct ToolRun {
    std::string out;
    int status = -1;
};

// Starts a tool; finish() collects what it printed and its exit status.
class Tool {
public:
    // popen returns at once and the tool runs alongside the test, which can then serve its
    // datagram. Its stderr is merged into the output, so finish() collects error messages too.
    explicit Tool(const std::string& command) { m_pipe = ::popen((command + " 2>&1").c_str(), "r"); }
    ToolRun finish()
    {
        ToolRun r;
        std::array<char, 256> buf;
        // Reads until the tool closes its output, so whatever the tool waits for must be sent
        // before finish() is called.
        while (std::fgets(buf.data(), int(buf.size()), m_pipe)) {
            r.out += buf.data();
        }
        const int status = ::pclose(m_pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

private:
    FILE* m_pipe = nullptr;
};

class Tools : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_requests = 0;
        rig.start(IPADDR_USE_STATIC, kPanelIp, {255, 255, 255, 0});
        IntDisable(INT_ETHERNET);
        LocatorInit();
        Mac mac = kPanelMac;
        LocatorMACAddrSet(mac.data());
        LocatorAppTitleSet("Tavrin Keyvane");
        SoftwareUpdateInit(Requested);
        IntEnable(INT_ETHERNET);
        rig.inject(arp_request(kPeerMac, kToolIp, kPanelIp));
        rig.run_ms(20);
        rig.sent().clear();
    }

    // The tool's datagram to the panel's port, and the UDP payloads the
    // panel sent back.
    std::vector<Frame> Carry(const Frame& datagram, std::uint16_t panel_port)
    {
        rig.inject(udp(kPanelMac, kPeerMac, kToolIp, kPanelIp, 40000, panel_port, datagram));
        rig.run_ms(5);
        std::vector<Frame> replies;
        for (const Frame& f : rig.sent_of(0x0800, 17)) {
            const std::size_t at = kEthHeader + kIpHeader + 8;
            // The IP total length sets the end, so that frame padding is not passed on to the
            // tool, which checks the length.
            replies.emplace_back(f.begin() + at, f.begin() + kEthHeader + be16(f, kEthHeader + 2));
        }
        return replies;
    }

    NetRig rig;
    Relay relay;
};

TEST_F(Tools, FindListsThePanelFromItsOwnReply)
{
    Tool find(std::string(KV_KEYVANE_FIND) + " --timeout 2 --port " + std::to_string(relay.port) + " 127.0.0.1");
    const Frame request = relay.receive();
    EXPECT_EQ(request, (Frame{0xFF, 0x04, 0x02, 0xFB}));
    const auto replies = Carry(request, 23);
    ASSERT_EQ(replies.size(), 1u);
    relay.answer(replies[0]);
    const ToolRun run = find.finish();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "00-1a-b6-01-02-03  127.0.0.1  Tavrin Keyvane\n");
}

TEST_F(Tools, FindRejectsAReplyWithABadChecksumAndFailsWithoutAPanel)
{
    Tool find(std::string(KV_KEYVANE_FIND) + " --timeout 1 --port " + std::to_string(relay.port) + " 127.0.0.1");
    Frame reply = Carry(relay.receive(), 23).at(0);
    // Byte 40 lies in the zero fill after the title, which ends at byte 32, so only the sum goes
    // wrong: 1 instead of 0 modulo 256.
    reply[40] ^= 0x01;
    relay.answer(reply);
    // The altered reply without its last byte: 83 bytes instead of 84.
    relay.answer(Frame(reply.begin(), reply.end() - 1));
    const ToolRun run = find.finish();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("bad checksum"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("length 83"), std::string::npos) << run.out;
}

TEST_F(Tools, UpdateSendsTheMagicPacketThePanelHonours)
{
    Tool update(std::string(KV_KEYVANE_UPDATE) + " 00-1A-B6-01-02-03 127.0.0.1 --port " +
                std::to_string(relay.port));
    const Frame packet = relay.receive();
    EXPECT_EQ(packet.size(), 30u);
    // finish() comes before the packet is carried to the panel: the tool waits for no answer, and
    // status 0 says only that it sent.
    EXPECT_EQ(update.finish().status, 0);
    EXPECT_TRUE(Carry(packet, 9).empty());
    EXPECT_EQ(g_requests, 1);

    // Another panel's address asks nothing of this one.
    Tool other(std::string(KV_KEYVANE_UPDATE) + " 00:1a:b6:01:02:04 127.0.0.1 --port " +
               std::to_string(relay.port));
    Carry(relay.receive(), 9);
    EXPECT_EQ(other.finish().status, 0);
    // The counter was not reset after the first packet, so 1 means that the second added nothing.
    EXPECT_EQ(g_requests, 1);
}

TEST(ToolPackets, MacAddressesAndBadInput)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"00-1A-B6-01-02-03", true}, {"00:1a:b6:01:02:03", true}, {"00-1A-B6-01-02", false},
        {"00-1A-B6-01-02-0G", false}, {"00.1A.B6.01.02.03", false}, {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netclient::parse_mac(c.text).has_value(), c.ok) << c.text;
    }
    // Mixed-case input with colons comes out in lower case with dashes, the form keyvane-find
    // prints.
    EXPECT_EQ(netclient::format_mac(*netclient::parse_mac("00:1A:b6:01:02:FF")), "00-1a-b6-01-02-ff");
    // Three bytes are no MAC address, so the tool fails by itself and finish() needs no relay step
    // before it.
    Tool bad(std::string(KV_KEYVANE_UPDATE) + " 00-1A-B6");
    EXPECT_EQ(bad.finish().status, 1);
}

}  // namespace
