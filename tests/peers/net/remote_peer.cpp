/*
 * Builds and sends the datagrams that the remote tests use, reads what the simulator reports in
 * text, and drives a panel through its control requests. The waiting helpers advance the panel in
 * steps of panel time, whereas UdpClient waits in wall-clock time, so a test has to run the panel
 * between sending and receiving. run_until_exit() treats a failed request as the panel's end and
 * keeps the replies from before it.
 */
#include "tests/peers/net/remote_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace remotepeer {

Bytes magic_packet(const Bytes& mac)
{
    // Six marker bytes and four copies of a six-byte MAC: 6 + 4 * 6 = 30.
    Bytes packet(6, 0xAA);
    for (int copy = 0; copy < 4; ++copy) {
        packet.insert(packet.end(), mac.begin(), mac.end());
    }
    return packet;
}

int forwarded_udp_port(systest::SimProcess& panel, int panel_port)
{
    return forwarded_udp_port(panel.stderr_text(), panel_port);
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

int forwarded_udp_port(const std::string& said, int panel_port)
{
    std::smatch match;
    // The word boundary keeps port 2 from matching a line about port 23.
    const std::regex line("udp 127\\.0\\.0\\.1:(\\d+) is the panel's port " + std::to_string(panel_port) + "\\b");
    return std::regex_search(said, match, line) ? std::stoi(match[1]) : -1;
}

std::string wait_for_address(systest::SimProcess& panel, int limit_ms, int step_ms)
{
    // With the defaults the address is looked at when t is 0, 500 and so on up to 30000, 61 times
    // in all.
    for (int t = 0; t <= limit_ms; t += step_ms) {
        const std::string ip = panel.request({{"cmd", "state"}})["ip"];
        if (ip != "0.0.0.0") {
            return ip;
        }
        panel.request({{"cmd", "run"}, {"ms", step_ms}});
    }
    return "0.0.0.0";
}

Ending run_until_exit(systest::SimProcess& panel, int limit_ms, int step_ms)
{
    Ending ending;
    try {
        while (ending.ran_ms < limit_ms) {
            // Both are asked before the step, because a panel that exits during it can answer
            // nothing afterwards. What is kept is therefore at most one step old.
            ending.relay = panel.request({{"cmd", "relay"}});
            ending.serial = panel.request({{"cmd", "serial"}});
            panel.request({{"cmd", "run"}, {"ms", step_ms}});
            ending.ran_ms += step_ms;
        }
        // The limit passed with the panel still running: exited stays false and status stays -1.
        return ending;
    } catch (const std::runtime_error&) {
        ending.exited = true;
    }
    ending.status = panel.finish();
    return ending;
}

UdpClient::UdpClient()
{
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0) {
        throw std::runtime_error("no UDP socket");
    }
}

UdpClient::~UdpClient() { close(m_fd); }

void UdpClient::send(int port, const Bytes& payload)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sendto(m_fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
        static_cast<ssize_t>(payload.size())) {
        throw std::runtime_error("sendto failed");
    }
}

std::optional<Bytes> UdpClient::receive(int wait_ms)
{
    pollfd ready{m_fd, POLLIN, 0};
    // A wait of 0 just looks for a datagram that is already there.
    if (poll(&ready, 1, wait_ms) != 1) {
        return std::nullopt;
    }
    // A longer datagram would be cut to 2048 bytes. An empty one comes back as an empty vector,
    // not as nullopt.
    Bytes datagram(2048);
    const ssize_t n = recv(m_fd, datagram.data(), datagram.size(), 0);
    if (n < 0) {
        return std::nullopt;
    }
    datagram.resize(static_cast<std::size_t>(n));
    return datagram;
}

}  // namespace remotepeer
