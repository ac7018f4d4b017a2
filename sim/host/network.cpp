/*
 * Joins the simulated Ethernet MAC to the back end chosen by the options, and copies passing
 * frames into an optional capture file. attach_network builds the back end, then the capture file,
 * then the Network, whose constructor hooks both ends with callbacks into itself. From then on
 * frames flow from the MAC through from_panel and from the back end through to_panel, while poll
 * drives the back end and switches real-time pacing.
 */
#include "sim/host/network.h"

#include <cstdio>
#include <stdexcept>

#include "sim/board/tavrin_board.h"
#include "sim/core/cpu.h"
#include "sim/core/scheduler.h"
#include "sim/host/null_backend.h"
#include "sim/host/slirp_backend.h"
#include "sim/host/tap_backend.h"
#include "sim/host/vde_backend.h"
#include "sim/mcu/ethernet.h"

namespace sim {

Network::Network(EthernetMac& mac, Scheduler& scheduler, std::unique_ptr<NetBackend> backend,
                 std::unique_ptr<PcapWriter> pcap, RealtimeSwitch realtime)
    : m_mac(mac),
      m_scheduler(scheduler),
      m_backend(std::move(backend)),
      m_pcap(std::move(pcap)),
      m_realtime_switch(std::move(realtime))
{
    m_mac.set_frame_sink([this](std::span<const std::uint8_t> frame) { from_panel(frame); });
    m_backend->set_receiver([this](std::span<const std::uint8_t> frame) { to_panel(frame); });
}

// Both callbacks hold this, and the MAC may live on, so they are removed before the members go.
// With an empty receiver, NetBackend::deliver drops its frames.
Network::~Network()
{
    m_mac.set_frame_sink(nullptr);
    m_backend->set_receiver(nullptr);
}

void Network::from_panel(std::span<const std::uint8_t> frame)
{
    // Captured before the send, because a back end may deliver an answer from inside send(), which
    // would then stand in the file ahead of its question.
    if (m_pcap) {
        m_pcap->write(m_scheduler.now(), frame);
    }
    m_backend->send(frame);
}

void Network::to_panel(std::span<const std::uint8_t> frame)
{
    if (!m_mac.phy().link_up()) {
        return;  // a pulled cable carries nothing
    }
    if (m_pcap) {
        m_pcap->write(m_scheduler.now(), frame);
    }
    m_mac.receive_frame(frame);
}

void Network::poll()
{
    m_backend->poll();
    // Read after the back end's poll, so what that poll changed counts at once. The switch is
    // called only on a change: false, true, true, false calls it twice.
    const bool realtime = m_backend->host_connection_open();
    if (realtime != m_realtime) {
        m_realtime = realtime;
        if (m_realtime_switch) {
            m_realtime_switch(realtime);
        }
    }
}

std::unique_ptr<Network> attach_network(TavrinBoard& board, const NetworkOptions& options, double& speed,
                                        bool speed_given)
{
    const NetChoice choice = parse_net(options.net);
    const Cable cable = parse_cable(options.cable);
    const std::vector<NetForward> forwards = parse_forwards(options.forward);
    if (!forwards.empty() && choice.kind != NetChoice::Kind::slirp) {
        throw std::invalid_argument("--forward needs --net slirp: other networks reach the panel directly");
    }

    std::unique_ptr<NetBackend> backend;
    switch (choice.kind) {
    case NetChoice::Kind::none:
        backend = std::make_unique<NullBackend>();
        break;
    case NetChoice::Kind::slirp: {
        auto slirp = std::make_unique<SlirpBackend>(board.scheduler(), forwards);
        // Printed before the move below, which leaves slirp empty.
        for (const NetForward& f : slirp->forwards()) {
            std::fprintf(stderr, "keyvane-sim: %s 127.0.0.1:%u is the panel's port %u\n", f.udp ? "udp" : "tcp",
                         unsigned{f.host_port}, unsigned{f.panel_port});
        }
        backend = std::move(slirp);
        break;
    }
    case NetChoice::Kind::tap:
        backend = std::make_unique<TapBackend>(choice.where);
        break;
    case NetChoice::Kind::vde:
        backend = std::make_unique<VdeBackend>(choice.where);
        break;
    }
    std::unique_ptr<PcapWriter> pcap;
    if (!options.pcap.empty()) {
        pcap = std::make_unique<PcapWriter>(options.pcap);
    }

    if (backend->peers_in_real_time()) {
        // A speed of 0 counts as faster than 1. With --speed 0.5 nothing is changed or printed.
        if (!speed_given) {
            speed = 1;
        } else if (speed == 0 || speed > 1) {
            std::fprintf(stderr,
                         "keyvane-sim: warning: --net %s with --speed faster than 1: the peers' timers run on the "
                         "wall clock and will see a hurried panel\n",
                         options.net.c_str());
        }
    }

    EthernetMac& mac = board.ethernet();
    // The cable is plugged in only after the back end and the capture file were built, so a throw
    // from either leaves it untouched.
    mac.set_cable(cable);
    mac.set_link(true);
    Cpu& cpu = board.cpu();
    return std::make_unique<Network>(mac, board.scheduler(), std::move(backend), std::move(pcap),
                                     [&cpu](bool on) { cpu.set_force_realtime(on); });
}

}  // namespace sim
