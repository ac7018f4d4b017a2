#include "sim/options.h"

#include <cmath>
#include <stdexcept>

#include <CLI/CLI.hpp>

namespace sim {

Picos parse_duration(const std::string& text)
{
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        throw std::invalid_argument("'" + text + "' is not a duration (try 500ms, 10s, 2m or 1h)");
    }
    std::string unit = text.substr(used);
    double scale = 0;
    if (unit.empty() || unit == "s") {
        scale = 1e12;
    } else if (unit == "ms") {
        scale = 1e9;
    } else if (unit == "us") {
        scale = 1e6;
    } else if (unit == "m" || unit == "min") {
        scale = 60e12;
    } else if (unit == "h") {
        scale = 3600e12;
    } else {
        throw std::invalid_argument("'" + text + "': unknown unit '" + unit + "' (use us, ms, s, m or h)");
    }
    if (!(value >= 0) || value * scale > 1.8e19) {
        throw std::invalid_argument("'" + text + "' is out of range");
    }
    return static_cast<Picos>(std::llround(value * scale));
}

double parse_speed(const std::string& text)
{
    if (text == "max") {
        return 0;
    }
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || !(value > 0) || !std::isfinite(value)) {
        throw std::invalid_argument("--speed must be a positive number or 'max', not '" + text + "'");
    }
    return value;
}

std::uint32_t parse_u32(const std::string& text, const char* what)
{
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value > 0xFFFFFFFFull) {
        throw std::invalid_argument(std::string(what) + " must be a 32-bit number such as 0x10010002, not '" +
                                    text + "'");
    }
    return static_cast<std::uint32_t>(value);
}

// ---------------------------------------------------------------------------
// Network: --net, --forward, --pcap, --cable

void add_network_options(CLI::App& app, NetworkOptions& options)
{
    app.add_option("--net", options.net, "the far end of the network cable: slirp, tap:IFNAME, vde:PATH or none")
        ->capture_default_str();
    app.add_option("--forward", options.forward,
                   "with slirp: host loopback port to panel port, tcp:8080:80,udp:2323:23 (repeatable)")
        ->delimiter(',');
    app.add_option("--pcap", options.pcap, "capture every frame on the cable into this file (panel time stamps)");
    app.add_option("--cable", options.cable, "straight, crossed (links only once the PHY swaps its pairs) or none")
        ->capture_default_str();
}

NetChoice parse_net(const std::string& text)
{
    auto after = [&](const std::string& prefix) { return text.substr(prefix.size()); };
    NetChoice choice;
    if (text == "none") {
        choice.kind = NetChoice::Kind::none;
    } else if (text == "slirp") {
        choice.kind = NetChoice::Kind::slirp;
    } else if (text.rfind("tap:", 0) == 0 && text.size() > 4) {
        choice.kind = NetChoice::Kind::tap;
        choice.where = after("tap:");
    } else if (text.rfind("vde:", 0) == 0 && text.size() > 4) {
        choice.kind = NetChoice::Kind::vde;
        choice.where = after("vde:");
    } else {
        throw std::invalid_argument("--net must be slirp, tap:IFNAME, vde:PATH or none, not '" + text + "'");
    }
    return choice;
}

std::vector<NetForward> parse_forwards(const std::vector<std::string>& texts)
{
    std::vector<NetForward> forwards;
    for (const std::string& text : texts) {
        const auto bad = [&text]() {
            return std::invalid_argument("--forward takes tcp:HOSTPORT:PANELPORT or udp:HOSTPORT:PANELPORT "
                                         "with ports 1 to 65535 (host port 0: any free one), not '" + text + "'");
        };
        const std::size_t first = text.find(':');
        const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
        if (second == std::string::npos) {
            throw bad();
        }
        const std::string protocol = text.substr(0, first);
        if (protocol != "tcp" && protocol != "udp") {
            throw bad();
        }
        auto port = [&](const std::string& digits, bool zero_allowed) {
            if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
                throw bad();
            }
            const unsigned long value = std::stoul(digits);
            if ((value == 0 && !zero_allowed) || value > 65535) {
                throw bad();
            }
            return static_cast<std::uint16_t>(value);
        };
        NetForward forward;
        forward.udp = protocol == "udp";
        forward.host_port = port(text.substr(first + 1, second - first - 1), true);
        forward.panel_port = port(text.substr(second + 1), false);
        for (const NetForward& other : forwards) {
            if (forward.host_port != 0 && other.udp == forward.udp && other.host_port == forward.host_port) {
                throw std::invalid_argument("--forward " + text + ": host port " + std::to_string(forward.host_port) +
                                            " is forwarded twice");
            }
        }
        forwards.push_back(forward);
    }
    return forwards;
}

}  // namespace sim
