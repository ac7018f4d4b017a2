/*
 * Carries Ethernet frames between the panel and a VDE switch over one libvdeplug connection,
 * opened by the constructor and closed by the destructor. Outgoing frames are sent at once and
 * their result is dropped; incoming ones wait until poll() drains them into deliver().
 */
#include "sim/host/vde_backend.h"

// The library's header has no C++ guards.
extern "C" {
#include <libvdeplug.h>
}
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

VdeBackend::VdeBackend(const std::string& path) : m_buffer(VDE_ETHBUFSIZE)
{
    std::string url = path;
    char description[] = "keyvane-sim";
    vde_open_args args{};
    args.port = 0;  // any free port
    // Cleared so that a stale error is not reported as the reason when vde_open fails without
    // setting one.
    errno = 0;
    m_connection = vde_open(url.data(), description, &args);
    if (!m_connection) {
        const std::string reason = errno ? std::strerror(errno) : "no switch answers";
        throw std::runtime_error("--net vde:" + path + ": no VDE switch there (" + reason +
                                 "; start one with: vde_switch -d -s " + path + ")");
    }
    m_fd = vde_datafd(m_connection);
}

VdeBackend::~VdeBackend() { vde_close(m_connection); }

void VdeBackend::send(std::span<const std::uint8_t> frame)
{
    [[maybe_unused]] ssize_t sent = vde_send(m_connection, frame.data(), frame.size(), 0);
}

void VdeBackend::poll()
{
    for (;;) {
        pollfd ready{m_fd, POLLIN, 0};
        // A timeout of 0 makes this a test, not a wait: virtual time is not held up by a quiet
        // switch.
        if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) {
            return;
        }
        const ssize_t n = vde_recv(m_connection, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        if (n <= 0) {
            return;
        }
        deliver(std::span<const std::uint8_t>(m_buffer.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace sim
