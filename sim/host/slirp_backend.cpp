#include "sim/host/slirp_backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <slirp/libslirp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace sim {

// One of slirp's timers, on the simulator's scheduler.
class SlirpBackend::Timer {
public:
    Timer(Scheduler& scheduler, std::function<void()> fire) : m_timer(scheduler, std::move(fire)) {}
    Scheduler::Timer m_timer;
};

namespace {

in_addr address(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a;
}

int to_poll_events(int slirp_events)
{
    int events = 0;
    if (slirp_events & SLIRP_POLL_IN) {
        events |= POLLIN;
    }
    if (slirp_events & SLIRP_POLL_OUT) {
        events |= POLLOUT;
    }
    if (slirp_events & SLIRP_POLL_PRI) {
        events |= POLLPRI;
    }
    return events;
}

int to_slirp_events(short revents)
{
    int events = 0;
    if (revents & POLLIN) {
        events |= SLIRP_POLL_IN;
    }
    if (revents & POLLOUT) {
        events |= SLIRP_POLL_OUT;
    }
    if (revents & POLLPRI) {
        events |= SLIRP_POLL_PRI;
    }
    if (revents & (POLLERR | POLLNVAL)) {
        events |= SLIRP_POLL_ERR;
    }
    if (revents & POLLHUP) {
        events |= SLIRP_POLL_HUP;
    }
    return events;
}

std::string forward_text(const NetForward& f)
{
    return std::string(f.udp ? "udp:" : "tcp:") + std::to_string(f.host_port) + ":" + std::to_string(f.panel_port);
}

}  // namespace

long SlirpBackend::send_packet(const void* data, std::size_t length, void* opaque)
{
    auto* self = static_cast<SlirpBackend*>(opaque);
    self->deliver(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length));
    return static_cast<long>(length);
}

void SlirpBackend::guest_error(const char* message, void*)
{
    std::fprintf(stderr, "keyvane-sim: slirp: %s\n", message);
}

std::int64_t SlirpBackend::clock_ns(void* opaque)
{
    return static_cast<std::int64_t>(static_cast<SlirpBackend*>(opaque)->m_scheduler.now() / 1000);
}

void* SlirpBackend::timer_new(void (*callback)(void*), void* callback_opaque, void* opaque)
{
    auto* self = static_cast<SlirpBackend*>(opaque);
    return new Timer(self->m_scheduler, [callback, callback_opaque] { callback(callback_opaque); });
}

void* SlirpBackend::timer_new_opaque(int id, void* callback_opaque, void* opaque)
{
    auto* self = static_cast<SlirpBackend*>(opaque);
    return new Timer(self->m_scheduler, [self, id, callback_opaque] {
        slirp_handle_timer(self->m_slirp, static_cast<SlirpTimerId>(id), callback_opaque);
    });
}

void SlirpBackend::timer_free(void* timer, void*) { delete static_cast<Timer*>(timer); }

void SlirpBackend::timer_mod(void* timer, std::int64_t expire_ms, void*)
{
    static_cast<Timer*>(timer)->m_timer.arm_at(from_ms(static_cast<std::uint64_t>(std::max<std::int64_t>(0, expire_ms))));
}

int SlirpBackend::add_poll(int fd, int events, void* opaque)
{
    auto* self = static_cast<SlirpBackend*>(opaque);
    self->m_pollfds.push_back(pollfd{fd, static_cast<short>(to_poll_events(events)), 0});
    return static_cast<int>(self->m_pollfds.size() - 1);
}

int SlirpBackend::get_revents(int index, void* opaque)
{
    auto* self = static_cast<SlirpBackend*>(opaque);
    if (index < 0 || static_cast<std::size_t>(index) >= self->m_pollfds.size()) {
        return 0;
    }
    return to_slirp_events(self->m_pollfds[static_cast<std::size_t>(index)].revents);
}

SlirpBackend::SlirpBackend(Scheduler& scheduler, const std::vector<NetForward>& forwards) : m_scheduler(scheduler)
{
    SlirpConfig config{};
    config.version = 4;
    config.restricted = 0;
    config.in_enabled = true;
    config.vnetwork = address("10.0.2.0");
    config.vnetmask = address("255.255.255.0");
    config.vhost = address("10.0.2.2");
    config.in6_enabled = false;  // the panel speaks IPv4 only
    config.vhostname = "keyvane-sim";
    config.vdhcp_start = address(kPanelAddress);
    config.vnameserver = address("10.0.2.3");

    static const SlirpCb callbacks = [] {
        SlirpCb cb{};
        cb.send_packet = [](const void* data, size_t length, void* opaque) -> ssize_t {
            return send_packet(data, length, opaque);
        };
        cb.guest_error = guest_error;
        cb.clock_get_ns = clock_ns;
        cb.timer_new = timer_new;
        cb.timer_free = timer_free;
        cb.timer_mod = timer_mod;
        cb.register_poll_fd = [](int fd, void* opaque) {
            static_cast<SlirpBackend*>(opaque)->m_sockets[fd] = SocketKind::unknown;
        };
        cb.unregister_poll_fd = [](int fd, void* opaque) { static_cast<SlirpBackend*>(opaque)->m_sockets.erase(fd); };
        cb.notify = [](void*) {};
        cb.timer_new_opaque = [](SlirpTimerId id, void* callback_opaque, void* opaque) {
            return timer_new_opaque(static_cast<int>(id), callback_opaque, opaque);
        };
        return cb;
    }();

    m_slirp = slirp_new(&config, &callbacks, this);
    if (!m_slirp) {
        throw std::runtime_error("--net slirp: the user-mode network could not be set up");
    }
    const in_addr loopback = address("127.0.0.1");
    const in_addr panel = address(kPanelAddress);
    for (NetForward f : forwards) {
        const std::set<int> before = polled_sockets();
        errno = 0;
        if (slirp_add_hostfwd(m_slirp, f.udp ? 1 : 0, loopback, f.host_port, panel, f.panel_port) < 0) {
            const int error = errno;
            slirp_cleanup(m_slirp);
            m_slirp = nullptr;
            const std::string reason = error == EADDRINUSE ? "is already in use"
                                       : error != 0        ? std::string("cannot be bound: ") + std::strerror(error)
                                                           : "cannot be bound";
            throw std::runtime_error("--forward " + forward_text(f) + ": host port 127.0.0.1:" +
                                     std::to_string(f.host_port) + " " + reason);
        }
        if (f.host_port == 0) {
            f.host_port = bound_port(before);
        }
        m_forwards.push_back(f);
        if (!f.udp) {
            m_tcp_host_ports.push_back(f.host_port);
        }
    }
}

SlirpBackend::~SlirpBackend()
{
    if (m_slirp) {
        slirp_cleanup(m_slirp);
    }
}

void SlirpBackend::send(std::span<const std::uint8_t> frame)
{
    slirp_input(m_slirp, frame.data(), static_cast<int>(frame.size()));
}

void SlirpBackend::poll()
{
    m_pollfds.clear();
    std::uint32_t timeout = 0;
    slirp_pollfds_fill(m_slirp, &timeout, add_poll, this);
    int error = 0;
    if (!m_pollfds.empty()) {
        error = ::poll(m_pollfds.data(), m_pollfds.size(), 0) < 0 ? 1 : 0;
    }
    note_closed_clients();
    // Also runs slirp's TCP timers, which it keeps by clock_ns.
    slirp_pollfds_poll(m_slirp, error, get_revents, this);
    m_connections = count_connections();
}

// A forwarded connection is a connected TCP socket whose local end is one
// of the forwarded host ports (slirp accepts it there); the listening
// socket itself does not count. slirp polls an accepted socket only once
// the panel has answered, so the sockets it registered are the ones asked.
std::set<int> SlirpBackend::polled_sockets()
{
    m_pollfds.clear();
    std::uint32_t timeout = 0;
    slirp_pollfds_fill(m_slirp, &timeout, add_poll, this);
    std::set<int> fds;
    for (const pollfd& p : m_pollfds) {
        fds.insert(p.fd);
    }
    return fds;
}

// The port of the socket slirp listens on since `before` was taken.
std::uint16_t SlirpBackend::bound_port(const std::set<int>& before)
{
    for (const int fd : polled_sockets()) {
        if (before.count(fd)) {
            continue;
        }
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET) {
            return ntohs(local.sin_port);
        }
    }
    return 0;
}

SlirpBackend::SocketKind SlirpBackend::kind_of(int fd) const
{
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) < 0 || type != SOCK_STREAM) {
        return SocketKind::other;
    }
    int listening = 0;
    length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) < 0 || listening) {
        return SocketKind::other;
    }
    sockaddr_storage local{};
    length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) < 0 || local.ss_family != AF_INET) {
        return SocketKind::other;
    }
    const std::uint16_t port = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    const bool forwarded =
        std::find(m_tcp_host_ports.begin(), m_tcp_host_ports.end(), port) != m_tcp_host_ports.end();
    return forwarded ? SocketKind::forwarded_connection : SocketKind::other;
}

// A client that has closed or reset its end no longer holds the connection
// open, although slirp keeps the socket until its own connection with the
// panel is over: after its time-wait, or for one the panel never took (it
// had no room), after its connection time-out, minutes of a clock that the
// open connection kept in step with the wall. A socket slirp polls becomes
// readable when its client goes, which is when its state is asked, before
// slirp reads it; one it does not poll yet is asked at every poll.
void SlirpBackend::note_closed_clients()
{
    enum : char { kNotPolled = 0, kQuiet = 1, kReady = 2 };
    m_polled.assign(m_polled.size(), kNotPolled);
    for (const pollfd& p : m_pollfds) {
        if (p.fd < 0) {
            continue;
        }
        const auto fd = static_cast<std::size_t>(p.fd);
        if (fd >= m_polled.size()) {
            m_polled.resize(fd + 1, kNotPolled);
        }
        m_polled[fd] = (p.revents & (POLLIN | POLLHUP | POLLERR)) ? kReady : kQuiet;
    }
    for (auto& [fd, kind] : m_sockets) {
        if (kind != SocketKind::forwarded_connection) {
            continue;
        }
        const auto at = static_cast<std::size_t>(fd);
        if (at < m_polled.size() && m_polled[at] == kQuiet) {
            continue;  // its client is still there
        }
        tcp_info info{};
        socklen_t length = sizeof info;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) < 0) {
            continue;
        }
        switch (info.tcpi_state) {
        case TCP_CLOSE_WAIT:
        case TCP_LAST_ACK:
        case TCP_CLOSING:
        case TCP_TIME_WAIT:
        case TCP_CLOSE:
            kind = SocketKind::closed_connection;
            break;
        default:
            break;
        }
    }
}

// Counted at every poll: the sockets' kinds are asked of the system once.
int SlirpBackend::count_connections()
{
    if (m_tcp_host_ports.empty()) {
        return 0;
    }
    int open = 0;
    for (auto& [fd, kind] : m_sockets) {
        if (kind == SocketKind::unknown) {
            kind = kind_of(fd);
        }
        if (kind == SocketKind::forwarded_connection) {
            ++open;
        }
    }
    return open;
}

}  // namespace sim
