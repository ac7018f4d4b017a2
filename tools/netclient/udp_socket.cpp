/*
 * Holds one IPv4 datagram socket for the life of the object: the constructor opens it, sends and
 * receives share it, and the destructor closes it. Replies to a datagram sent here therefore come
 * back to the same local port. A failed system call becomes a std::runtime_error with the system's
 * reason, while a wait that runs out is an empty result and no error.
 */
#include "udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace netclient {

namespace {
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}
}  // namespace

UdpSocket::UdpSocket()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        fail("cannot open a UDP socket");
    }
    const int on = 1;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        // The close may overwrite errno, so the reason is put back before fail() reads it. The
        // destructor does not run when a constructor throws, hence the close here.
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
        fail("cannot allow broadcasts");
    }
}

UdpSocket::~UdpSocket()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void UdpSocket::send_to(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> data)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int err = ::getaddrinfo(address.c_str(), nullptr, &hints, &found);
    // The resolver returns its own error codes, which strerror does not know, so fail() is not
    // used.
    if (err != 0) {
        throw std::runtime_error("cannot resolve '" + address + "': " + ::gai_strerror(err));
    }
    // The address is copied because the list it lies in is freed next. The hints admit AF_INET
    // alone, which makes the cast valid.
    sockaddr_in to = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    to.sin_port = htons(port);
    if (::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        fail("cannot send to " + address + " port " + std::to_string(port));
    }
}

std::optional<Datagram> UdpSocket::receive(std::chrono::milliseconds wait)
{
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0) {
        fail("cannot wait for replies");
    }
    if (ready == 0) {
        return std::nullopt;
    }
    Datagram d;
    // A longer datagram would be cut to this size; the 84-byte locator reply fits easily.
    d.bytes.resize(2048);
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n =
        ::recvfrom(m_fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
        fail("cannot receive a reply");
    }
    // An empty datagram gives an empty vector here, distinct from the nullopt of a timeout.
    d.bytes.resize(static_cast<std::size_t>(n));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    d.from = text;
    d.from_port = ntohs(from.sin_port);
    return d;
}

}  // namespace netclient
