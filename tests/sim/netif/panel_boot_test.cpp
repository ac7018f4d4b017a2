// The whole firmware, booted from its reset vector on the board model, on a
// network the test plays: the panel takes an address by DHCP from the test
// and shows it on the hint line; a magic packet from its own subnet ends
// the main loop, and the hand-off locks a released door before the boot
// loader has the panel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/access.h"
#include "app/main.h"
#include "app/screen.h"
#include "lwip/udp.h"
#include "net/lwiplib.h"
#include "platform/hw_access.h"
#include "platform/vectors.h"
#include "sim/board/bootloader.h"
#include "sim/board/ili9320.h"
#include "sim/board/relay.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/stop.h"
#include "sim/core/time.h"
#include "sim/mcu/ethernet.h"
#include "tests/sim/netif/net_rig.h"

using namespace net_test;

// Whether the Ethernet interrupt (42 at the interrupt controller) was
// enabled at each udp_bind: DHCP's in lwIPInit, the locator's and the
// update listener's in main.
static std::vector<bool> g_bind_unmasked;

extern "C" {
err_t __real_udp_bind(struct udp_pcb* pcb, const ip_addr_t* ipaddr, u16_t port);
err_t __wrap_udp_bind(struct udp_pcb* pcb, const ip_addr_t* ipaddr, u16_t port)
{
    g_bind_unmasked.push_back((HWREG(0xE000E104) & (1u << 10)) != 0);
    return __real_udp_bind(pcb, ipaddr, port);
}
}

namespace {

constexpr Ip kServer = {10, 0, 0, 1};
constexpr Ip kPanelIp = {10, 0, 0, 42};
constexpr Ip kPeerIp = {10, 0, 0, 7};

// One boot per test process: the firmware's globals start only once.
class Panel {
public:
    Panel() : m_board(config())
    {
        m_board.set_serial_output([this](std::uint8_t b) { serial.push_back(char(b)); });
        m_board.ethernet().set_link(true);
        m_board.ethernet().set_frame_sink([this](std::span<const std::uint8_t> f) {
            sent.emplace_back(f.begin(), f.end());
            answer_dhcp(sent.back());
        });
        m_board.bootloader().set_on_enter([this] { entered_ms = now_ms(); });
    }

    // Boots and calls `step` every millisecond (host side, between two
    // accesses of the firmware) until the boot loader has the panel or
    // `limit_ms` have passed. Returns the run's exit status (-1: still
    // running at the limit).
    int run(std::function<void(std::uint64_t ms)> step, std::uint64_t limit_ms)
    {
        m_step = std::move(step);
        m_limit = limit_ms;
        arm(1);
        try {
            m_board.boot(std::span<const sim::VectorEntry>(__vector_table, VECTOR_COUNT),
                         {IntDefaultHandler, NmiSR, FaultISR});
        } catch (const sim::SimStop& stop) {
            return stop.status;
        }
        return -2;
    }

    std::uint64_t now_ms() { return sim::to_ms(m_board.scheduler().now()); }
    bool inject(const Frame& f) { return m_board.ethernet().receive_frame(f); }
    sim::TavrinBoard& board() { return m_board; }

    // The door released, as a right code leaves it: relay on, its timeout
    // running, the door-open mode.
    void release_door()
    {
        g_ulMode = MODE_DOOR_OPEN;
        g_ulRelayTimeout = 500;
        m_board.bus().write(0x40026000 + (0x02 << 2), 0x02, 4);  // port G pin 1 high
    }

    std::string serial;
    std::vector<Frame> sent;
    std::uint64_t entered_ms = 0;

private:
    static sim::BoardConfig config()
    {
        sim::BoardConfig c;
        c.mac = {kPanelMac[0], kPanelMac[1], kPanelMac[2], kPanelMac[3], kPanelMac[4], kPanelMac[5]};
        return c;
    }

    void answer_dhcp(const Frame& f)
    {
        if (is_dhcp(f, 1)) {
            m_pending.push_back(dhcp_reply(f, 2, kPanelIp, kServer));
        } else if (is_dhcp(f, 3)) {
            m_pending.push_back(dhcp_reply(f, 5, kPanelIp, kServer));
        }
    }

    void arm(std::uint64_t ms)
    {
        m_board.cpu().set_stop_hook(sim::from_ms(ms), [this, ms] {
            // Replies to what the panel sent leave a millisecond later.
            for (const Frame& f : std::exchange(m_pending, {})) {
                inject(f);
            }
            m_step(ms);
            if (ms >= m_limit) {
                throw sim::SimStop{-1};
            }
            arm(ms + 1);
        });
    }

    sim::TavrinBoard m_board;
    std::function<void(std::uint64_t)> m_step;
    std::uint64_t m_limit = 0;
    std::vector<Frame> m_pending;
};

Frame MagicPacket(Ip from)
{
    Frame data(6, 0xAA);
    for (int i = 0; i < 4; ++i) {
        data.insert(data.end(), kPanelMac.begin(), kPanelMac.end());
    }
    return udp(kBroadcast, kPeerMac, from, {255, 255, 255, 255}, 40000, 9, data);
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(PanelBoot, IpHintShowsTheAddressDhcpGave)
{
    Panel panel;
    std::string before;
    std::string after;
    std::uint64_t addressed_at = 0;
    panel.run(
        [&](std::uint64_t ms) {
            if (ms == 5000) {
                before = g_pcHintAddr;  // the stack is up, no address yet
            }
            if (addressed_at == 0 && lwIPLocalIPAddrGet() != 0) {
                addressed_at = ms;
            }
            if (addressed_at != 0 && ms == addressed_at + 20) {
                after = g_pcHintAddr;
            }
        },
        15'000);
    ASSERT_NE(addressed_at, 0u) << "no address by DHCP";
    EXPECT_EQ(before.find("IP:"), std::string::npos) << before;
    EXPECT_EQ(after, "            IP: 10.0.0.42            ");
}

TEST(PanelBoot, StartUpReachesTheStackWithTheEthernetInterruptMasked)
{
    Panel panel;
    bool unmasked_after = false;
    panel.run(
        [&](std::uint64_t ms) {
            if (ms == 6000) {
                unmasked_after = (panel.board().bus().read(0xE000E104, 4) & (1u << 10)) != 0;
            }
        },
        6000);
    EXPECT_EQ(g_bind_unmasked, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(unmasked_after);
}

TEST(RemoteUpdate, ReleasedDoorIsLockedBeforeTheBootLoaderTakesOver)
{
    Panel panel;
    std::uint64_t addressed_at = 0;
    std::uint64_t sent_at = 0;
    bool relay_on_before_packet = false;
    const int status = panel.run(
        [&](std::uint64_t ms) {
            if (addressed_at == 0 && lwIPLocalIPAddrGet() != 0) {
                addressed_at = ms;
                panel.release_door();
                // From behind a router: refused.
                panel.inject(MagicPacket({10, 9, 9, 9}));
            }
            if (addressed_at != 0 && sent_at == 0 && ms == addressed_at + 1000) {
                relay_on_before_packet = panel.board().relay().on();
                sent_at = ms;
                panel.inject(MagicPacket(kPeerIp));
            }
        },
        20'000);

    ASSERT_NE(addressed_at, 0u) << "no address by DHCP";
    EXPECT_EQ(lwIPLocalIPAddrGet(), 0x2A00000Au);
    ASSERT_NE(sent_at, 0u);
    EXPECT_TRUE(relay_on_before_packet) << "the refused packet must not have ended the run";
    ASSERT_EQ(status, sim::Bootloader::kUpdateExitStatus);

    // Off before the boot loader ran, and the lock logged once.
    const auto& history = panel.board().relay().history();
    ASSERT_FALSE(history.empty());
    EXPECT_FALSE(history.back().on);
    EXPECT_LT(sim::to_ms(history.back().time), panel.entered_ms);
    EXPECT_GE(sim::to_ms(history.back().time), sent_at);
    EXPECT_EQ(count(panel.serial, "Door locked"), 1u) << panel.serial;
    // The half-second wait follows the request.
    EXPECT_GE(panel.entered_ms - sent_at, 500u);
    EXPECT_LT(panel.entered_ms - sent_at, 600u);
}

TEST(RemoteUpdate, PacketDuringStartUpBeforeAnAddressIsNoRequest)
{
    // The listener is bound, DHCP has not answered yet: a magic packet from
    // what will be the panel's subnet must not take it out of service.
    Panel panel;
    std::uint64_t sent_at = 0;
    bool taken = false;
    const int status = panel.run(
        [&](std::uint64_t ms) {
            if (sent_at == 0 && g_bind_unmasked.size() == 3 && lwIPLocalIPAddrGet() == 0) {
                sent_at = ms;
                taken = panel.inject(MagicPacket(kPeerIp));
            }
        },
        8000);
    ASSERT_NE(sent_at, 0u);
    EXPECT_TRUE(taken) << "the controller refused the frame";
    EXPECT_NE(lwIPLocalIPAddrGet(), 0u);  // the run went on to its address
    EXPECT_EQ(status, -1) << "the boot loader was entered";
    EXPECT_EQ(panel.entered_ms, 0u);
}

TEST(RemoteUpdate, ShutDoorHandsOverWithoutALockLine)
{
    Panel panel;
    bool sent = false;
    const int status = panel.run(
        [&](std::uint64_t) {
            if (!sent && lwIPLocalIPAddrGet() != 0) {
                sent = true;
                panel.inject(MagicPacket(kPeerIp));
            }
        },
        20'000);
    ASSERT_TRUE(sent);
    ASSERT_EQ(status, sim::Bootloader::kUpdateExitStatus);
    EXPECT_EQ(count(panel.serial, "Door locked"), 0u) << panel.serial;
    EXPECT_TRUE(panel.board().relay().history().empty() || !panel.board().relay().history().back().on);
}

// A request that comes before the main loop (the callback's flag set while
// the splash still runs) is taken when the loop first tests the flag: the
// one pass after the loop paints the keypad screen that start-up queued,
// then half a second, then the hand-off, and the screen stays as it was.
TEST(RemoteUpdate, RequestDuringTheSplashIsTakenWhenTheLoopFirstLooks)
{
    Panel panel;
    auto hint_lit = [&] {
        std::size_t lit = 0;
        for (unsigned y = 300; y < 320; ++y) {
            for (unsigned x = 0; x < 240; ++x) {
                lit += panel.board().lcd().view_rgb(x, y) != 0;
            }
        }
        return lit;
    };
    std::uint64_t painted_at = 0;
    const int status = panel.run(
        [&](std::uint64_t ms) {
            if (ms == 1000) {
                g_bFirmwareUpdate = true;  // what SoftwareUpdateRequestCallback does
            }
            if (painted_at == 0 && ms > 4000 && ms % 5 == 0 && hint_lit() > 0) {
                painted_at = ms;
            }
        },
        10'000);
    ASSERT_EQ(status, sim::Bootloader::kUpdateExitStatus);
    ASSERT_NE(painted_at, 0u) << "the keypad screen was never painted";
    EXPECT_GE(painted_at, 4390u) << "painted before the splash ended";
    EXPECT_GE(panel.entered_ms - painted_at, 490u);
    EXPECT_LT(panel.entered_ms - painted_at, 600u);
    EXPECT_EQ(count(panel.serial, "Application started"), 1u) << panel.serial;
}

}  // namespace
