// keyvane-find: asks every panel on the network (or the one at ADDRESS) for
// its MAC address and title, and prints one line per reply.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "panel_packets.h"
#include "udp_socket.h"

// Exits with 0 when at least one valid reply was printed, and with 1 when none came or an
// exception was caught.
int main(int argc, char** argv)
{
    CLI::App app{"keyvane-find: lists the Tavrin panels that answer the device locator"};
    std::uint16_t port = netclient::kLocatorPort;
    double timeout_s = 2.0;
    std::string address = "255.255.255.255";
    app.add_option("--port", port, "the locator's UDP port")->capture_default_str();
    app.add_option("--timeout", timeout_s, "seconds to wait for replies")->capture_default_str()->check(
        CLI::PositiveNumber);
    app.add_option("ADDRESS", address, "ask only this panel (default: broadcast)");
    CLI11_PARSE(app, argc, argv);

    try {
        netclient::UdpSocket socket;
        socket.send_to(address, port, netclient::kDiscoveryRequest);

        using clock = std::chrono::steady_clock;
        // The deadline is fixed once, after the request has gone out, so a stream of replies
        // cannot prolong the wait. The cast turns fractional seconds into whole clock ticks.
        const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                                 std::chrono::duration<double>(timeout_s));
        int panels = 0;
        for (auto now = clock::now(); now < deadline; now = clock::now()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            // The cast to milliseconds rounds down, so 0.4 ms left would become a wait of 0; the
            // extra millisecond keeps the wait above zero and at least as long as the time left.
            auto datagram = socket.receive(left + std::chrono::milliseconds(1));
            if (!datagram) {
                break;
            }
            const netclient::ParsedReply parsed = netclient::parse_locator_reply(datagram->bytes);
            if (!parsed.reply) {
                std::fprintf(stderr, "keyvane-find: reply from %s ignored: %s\n", datagram->from.c_str(),
                             parsed.error.c_str());
                // A malformed reply is reported but not counted, and listening goes on for other
                // panels.
                continue;
            }
            std::printf("%s  %s  %s\n", netclient::format_mac(parsed.reply->mac).c_str(), datagram->from.c_str(),
                        parsed.reply->title.c_str());
            // Shows each panel as it answers, even when the output is piped and would otherwise be
            // buffered.
            std::fflush(stdout);
            ++panels;
        }
        return panels > 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keyvane-find: %s\n", e.what());
        return 1;
    }
}
