// --net slirp: a user-mode network inside the simulator (libslirp), as QEMU
// offers it: a gateway at 10.0.2.2, a DHCP server that gives the panel
// 10.0.2.15, NAT to the host's network, and --forward host ports on the
// loopback address mapped to ports of the panel.
//
// slirp's clock and its timers are the simulator's scheduler, so its DHCP,
// ARP and TCP timers run in virtual time and a run without host clients is
// as repeatable as one with no network. A client that connects to a
// forwarded TCP port lives in real time; while one is connected (until it
// closes its end), host_connection_open() says so and the panel is paced to
// the wall clock.
#pragma once

#include <poll.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "sim/core/scheduler.h"
#include "sim/host/net_backend.h"
#include "sim/options.h"

struct Slirp;

namespace sim {

class SlirpBackend final : public NetBackend {
public:
    static constexpr const char* kPanelAddress = "10.0.2.15";

    // Throws std::runtime_error with a one-line message when a forwarded
    // host port cannot be bound (in use, or privileged). Host port 0 takes
    // any free port.
    SlirpBackend(Scheduler& scheduler, const std::vector<NetForward>& forwards);
    ~SlirpBackend() override;
    SlirpBackend(const SlirpBackend&) = delete;
    SlirpBackend& operator=(const SlirpBackend&) = delete;

    void send(std::span<const std::uint8_t> frame) override;
    void poll() override;
    bool host_connection_open() const override { return m_connections > 0; }

    // The forwards as bound: host port 0 replaced by the one it got.
    const std::vector<NetForward>& forwards() const { return m_forwards; }

private:
    class Timer;
    friend class Timer;

    // libslirp's callbacks; `opaque` is the back end.
    static long send_packet(const void* data, std::size_t length, void* opaque);
    static void guest_error(const char* message, void* opaque);
    static std::int64_t clock_ns(void* opaque);
    static void* timer_new(void (*callback)(void*), void* callback_opaque, void* opaque);
    static void* timer_new_opaque(int id, void* callback_opaque, void* opaque);
    static void timer_free(void* timer, void* opaque);
    static void timer_mod(void* timer, std::int64_t expire_ms, void* opaque);
    static int add_poll(int fd, int events, void* opaque);
    static int get_revents(int index, void* opaque);

    // What a socket of slirp's is to the pacing: told once, when first
    // counted; a forwarded connection becomes a closed one when its client
    // closes, and stays that while slirp holds it.
    enum class SocketKind { unknown, forwarded_connection, closed_connection, other };
    SocketKind kind_of(int fd) const;
    void note_closed_clients();
    int count_connections();
    std::set<int> polled_sockets();
    std::uint16_t bound_port(const std::set<int>& before);

    Scheduler& m_scheduler;
    Slirp* m_slirp = nullptr;
    std::vector<NetForward> m_forwards;
    std::vector<std::uint16_t> m_tcp_host_ports;
    std::vector<pollfd> m_pollfds;
    std::map<int, SocketKind> m_sockets;  // every socket slirp holds, polled or not
    std::vector<char> m_polled;           // by descriptor: whether the last poll asked it, and its answer
    int m_connections = 0;
};

}  // namespace sim
