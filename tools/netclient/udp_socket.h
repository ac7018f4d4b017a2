// A UDP socket for the host tools: IPv4, allowed to broadcast, with a
// receive that waits at most a given time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace netclient {

struct Datagram {
    std::vector<std::uint8_t> bytes;
    std::string from;  // dotted address of the sender
    std::uint16_t from_port = 0;
};

class UdpSocket {
public:
    // Throws std::runtime_error with the system's reason.
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // `address` is a dotted IPv4 address or a host name.
    void send_to(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> data);
    // The next datagram, or nullopt once `wait` has passed without one.
    std::optional<Datagram> receive(std::chrono::milliseconds wait);

private:
    int m_fd = -1;
};

}  // namespace netclient
