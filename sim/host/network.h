// The panel's network cable: the Ethernet MAC model on one end, the chosen
// back end on the other, the capture file in between, and the pacing that
// peers living in real time need.
//
// Frames from the back end reach the MAC when the back end is polled, at a
// preemption point, so they enter at the current virtual time. The capture
// sees what is on the cable: nothing while the link is down.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "sim/host/net_backend.h"
#include "sim/host/pcap_writer.h"
#include "sim/options.h"

namespace sim {

class EthernetMac;
class Scheduler;
class TavrinBoard;

class Network {
public:
    // Called with true while virtual time must follow the wall clock.
    using RealtimeSwitch = std::function<void(bool on)>;

    Network(EthernetMac& mac, Scheduler& scheduler, std::unique_ptr<NetBackend> backend,
            std::unique_ptr<PcapWriter> pcap, RealtimeSwitch realtime);
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // The host poll: frames from the host side, and real-time pacing while
    // a host client is connected.
    void poll();

    NetBackend& backend() { return *m_backend; }

private:
    void from_panel(std::span<const std::uint8_t> frame);
    void to_panel(std::span<const std::uint8_t> frame);

    EthernetMac& m_mac;
    Scheduler& m_scheduler;
    std::unique_ptr<NetBackend> m_backend;
    std::unique_ptr<PcapWriter> m_pcap;
    RealtimeSwitch m_realtime_switch;
    bool m_realtime = false;
};

// Builds what --net, --forward, --pcap and --cable ask for and plugs it
// into the board. With peers in real time (tap, vde) the speed defaults to
// 1, and a faster one given on the command line is kept with a warning.
// Throws std::exception with a one-line message (no such device, no
// switch, a port in use, a bad value).
std::unique_ptr<Network> attach_network(TavrinBoard& board, const NetworkOptions& options, double& speed,
                                        bool speed_given);

}  // namespace sim
