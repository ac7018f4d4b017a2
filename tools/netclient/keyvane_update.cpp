// keyvane-update: sends the firmware-update magic packet for one panel's MAC
// address, to the broadcast address or to ADDRESS. The panel honours it only
// from its own subnet.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "panel_packets.h"
#include "udp_socket.h"

int main(int argc, char** argv)
{
    CLI::App app{"keyvane-update: asks one Tavrin panel to hand over to its boot loader"};
    std::string mac_text;
    std::string address = "255.255.255.255";
    std::uint16_t port = netclient::kUpdatePort;
    app.add_option("MAC", mac_text, "the panel's MAC address, XX-XX-XX-XX-XX-XX")->required();
    app.add_option("ADDRESS", address, "send to this address (default: broadcast)");
    app.add_option("--port", port, "the update listener's UDP port")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    const auto mac = netclient::parse_mac(mac_text);
    if (!mac) {
        std::fprintf(stderr, "keyvane-update: '%s' is not a MAC address like 00-1A-B6-01-02-03\n",
                     mac_text.c_str());
        return 1;
    }
    try {
        netclient::UdpSocket socket;
        socket.send_to(address, port, netclient::magic_packet(*mac));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keyvane-update: %s\n", e.what());
        return 1;
    }
    std::printf("update request for %s sent to %s port %u\n", netclient::format_mac(*mac).c_str(),
                address.c_str(), unsigned(port));
    return 0;
}
