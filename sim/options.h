// Parsing of the keyvane-sim option values that are more than a word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/time.h"

namespace CLI {
class App;
}

namespace sim {

// "3600s", "500ms", "2m", "1h", "90us"; a bare number is seconds.
Picos parse_duration(const std::string& text);

// "1", "10", "0.5" or "max" (0 = never sleep).
double parse_speed(const std::string& text);

// "0x10010002" or decimal.
std::uint32_t parse_u32(const std::string& text, const char* what);

// ---------------------------------------------------------------------------
// Network: --net, --forward, --pcap, --cable

struct NetworkOptions {
    std::string net = "none";          // slirp, tap:IFNAME, vde:PATH or none
    std::vector<std::string> forward;  // tcp:HOSTPORT:PANELPORT or udp:...
    std::string pcap;                  // capture file, or none when empty
    std::string cable = "straight";    // straight, crossed or none
};

void add_network_options(CLI::App& app, NetworkOptions& options);

// The far end of the cable, from --net.
struct NetChoice {
    enum class Kind { none, slirp, tap, vde };
    Kind kind = Kind::none;
    std::string where;  // the TAP device's name or the VDE switch's path
};
NetChoice parse_net(const std::string& text);

// A host loopback port mapped to a port of the panel; host port 0 asks for
// any free one.
struct NetForward {
    bool udp = false;
    std::uint16_t host_port = 0;
    std::uint16_t panel_port = 0;
};
// Each text is one forward (the option splits at commas); throws
// std::invalid_argument naming the bad one.
std::vector<NetForward> parse_forwards(const std::vector<std::string>& texts);

}  // namespace sim
