// What the locator and update peer tests share: the panel's own packets,
// a host UDP socket, the ports keyvane-sim forwarded, and a run that goes on
// until the boot loader has the panel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/system/support/sim_process.h"

namespace remotepeer {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kDiscovery = {0xFF, 0x04, 0x02, 0xFB};

// The 30-byte magic packet for `mac`.
Bytes magic_packet(const Bytes& mac);

// The host loopback port keyvane-sim says (in `said`, its stderr) it
// forwards to the panel's UDP `panel_port`; -1 if it said none.
int forwarded_udp_port(const std::string& said, int panel_port);
int forwarded_udp_port(systest::SimProcess& panel, int panel_port);

// A file's whole text ("" if there is none), and how often `what` is in a
// text.
std::string read_text(const std::string& path);
std::size_t count(const std::string& text, const std::string& what);

// Runs the panel until its `state` shows an address other than 0.0.0.0;
// the address, or "0.0.0.0" after `limit_ms` of panel time.
std::string wait_for_address(systest::SimProcess& panel, int limit_ms = 30000, int step_ms = 500);

// What a panel did after a request that may hand it to the boot loader.
struct Ending {
    bool exited = false;   // keyvane-sim ended within the limit
    int status = -1;       // its exit status
    double ran_ms = 0;     // panel time from the start of the wait to the last reply
    systest::Json relay;   // the relay request's last reply
    systest::Json serial;  // the serial request's last reply
};

// Runs the panel in `step_ms` steps for at most `limit_ms`, noting the relay
// and the log at every step, until keyvane-sim exits.
Ending run_until_exit(systest::SimProcess& panel, int limit_ms, int step_ms = 10);

// A UDP socket on the host's loopback.
class UdpClient {
public:
    UdpClient();
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    void send(int port, const Bytes& payload);
    // The next datagram already waiting (or arriving within `wait_ms`).
    std::optional<Bytes> receive(int wait_ms = 500);

private:
    int m_fd = -1;
};

}  // namespace remotepeer
