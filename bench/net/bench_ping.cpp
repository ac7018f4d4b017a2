// 1000 pings to the panel on the board model, frames injected straight into
// the Ethernet controller model (no network back end in the way): what one
// ping costs in host time, the panel's round trip in its own time, how much
// faster than real time the panel runs while it answers, and whether the
// stack's heap and pools are back where they started afterwards.
#include <chrono>
#include <cstdio>

#include "lwip/memp.h"
#include "lwip/priv/memp_priv.h"
#include "lwip/stats.h"
#include "net/lwiplib.h"
#include "platform/interrupt.h"
#include "sim/core/time.h"
#include "tests/sim/netif/net_rig.h"

using namespace net_test;

namespace {

constexpr Ip kPanel = {192, 168, 1, 2};
constexpr Ip kPeer = {192, 168, 1, 10};
constexpr int kPings = 1000;

struct Use {
    unsigned heap;
    unsigned pool;
    unsigned pbuf;
    unsigned arp_queue;
    unsigned seg;
};

Use use_now()
{
    IntMasterDisable();
    Use u{unsigned(lwip_stats.mem.used), unsigned(lwip_stats.memp[MEMP_PBUF_POOL]->used),
          unsigned(lwip_stats.memp[MEMP_PBUF]->used), unsigned(lwip_stats.memp[MEMP_ARP_QUEUE]->used),
          unsigned(lwip_stats.memp[MEMP_TCP_SEG]->used)};
    IntMasterEnable();
    return u;
}

void print_use(const char* when, const Use& u)
{
    std::printf("  %-18s heap %4u bytes, pool buffers %2u, pbuf headers %2u, ARP queue %2u, TCP segments %2u\n",
                when, u.heap, u.pool, u.pbuf, u.arp_queue, u.seg);
}

}  // namespace

int main()
{
    NetRig rig;
    rig.start(IPADDR_USE_STATIC, kPanel, {255, 255, 255, 0});
    rig.inject(arp_request(kPeerMac, kPeer, kPanel));
    rig.run_ms(100);
    const Use before = use_now();

    const Frame data(56, 0x5A);
    sim::Picos panel_rtt = 0;
    int answered = 0;
    const sim::Picos panel_start = rig.board().scheduler().now();
    const auto host_start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPings; ++i) {
        rig.sent().clear();
        const sim::Picos sent_at = rig.board().scheduler().now();
        rig.inject(icmp_echo(kPanelMac, kPeer, kPanel, 7, std::uint16_t(i), data));
        // Steps of 20 us until the reply is on the wire.
        for (int step = 0; step < 5000 && rig.sent_of(0x0800, 1).empty(); ++step) {
            rig.board().cpu().burn_cycles(1000);
        }
        if (!rig.sent_of(0x0800, 1).empty()) {
            ++answered;
            panel_rtt += rig.board().scheduler().now() - sent_at;
        }
        rig.run_ms(1);  // the gap between pings
    }
    const double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
    const double panel_s = double(rig.board().scheduler().now() - panel_start) / double(sim::kPicosPerSecond);
    rig.run_ms(100);
    const Use after = use_now();

    std::printf("%d pings, %d answered\n", kPings, answered);
    std::printf("  host time per ping:  %.1f us\n", host_s * 1e6 / kPings);
    std::printf("  panel round trip:    %.1f us (mean, in panel time, to the reply's last bit)\n",
                answered ? double(panel_rtt) / answered / double(sim::kPicosPerUs) : 0.0);
    std::printf("  panel time / host time while answering: %.0fx\n", panel_s / host_s);
    std::printf("lwIP memory in use\n");
    print_use("before the burst:", before);
    print_use("after the burst:", after);
    const bool back = before.heap == after.heap && before.pool == after.pool && before.pbuf == after.pbuf;
    std::printf("  %s\n", back ? "back to the baseline" : "NOT back to the baseline");
    return answered == kPings && back ? 0 : 1;
}
