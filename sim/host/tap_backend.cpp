#include "sim/host/tap_backend.h"

#include <fcntl.h>
#include <net/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {
constexpr std::size_t kBufferBytes = 65536;  // more than any frame a TAP device gives
}

TapBackend::TapBackend(const std::string& name) : m_name(name), m_buffer(kBufferBytes)
{
    const std::string what = "--net tap:" + name + ": ";
    if (name.empty() || name.size() >= IFNAMSIZ) {
        throw std::runtime_error(what + "not an interface name");
    }
    // Attaching to a name that does not exist would create a new device;
    // the user meant one that is wired somewhere.
    if (if_nametoindex(name.c_str()) == 0) {
        throw std::runtime_error(what + "no such TAP device (create it with: ip tuntap add dev " + name +
                                 " mode tap)");
    }
    m_fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        throw std::runtime_error(what + "cannot open /dev/net/tun: " + std::strerror(errno));
    }
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    if (::ioctl(m_fd, TUNSETIFF, &request) < 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        if (error == EINVAL) {
            throw std::runtime_error(what + "not a TAP device (a TUN device, or one made with other flags)");
        }
        if (error == EBUSY) {
            throw std::runtime_error(what + "the TAP device is in use by another program");
        }
        throw std::runtime_error(what + "cannot attach to the TAP device: " + std::strerror(error));
    }
}

TapBackend::~TapBackend()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void TapBackend::send(std::span<const std::uint8_t> frame)
{
    // A device that is down or a full queue drops the frame, as a wire
    // would; nothing to tell the panel.
    [[maybe_unused]] ssize_t written = ::write(m_fd, frame.data(), frame.size());
}

void TapBackend::poll()
{
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (n <= 0) {
            return;  // EAGAIN: nothing waits
        }
        deliver(std::span<const std::uint8_t>(m_buffer.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace sim
