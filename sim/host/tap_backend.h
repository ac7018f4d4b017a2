// --net tap:IFNAME: the panel's cable plugged into a Linux TAP device, so it
// joins whatever the device is part of (a bridge, a network namespace). The
// device must exist already (ip tuntap add dev IFNAME mode tap); the
// simulator attaches to it and never creates or configures one.
#pragma once

#include <string>
#include <vector>

#include "sim/host/net_backend.h"

namespace sim {

class TapBackend final : public NetBackend {
public:
    // Throws std::runtime_error with a one-line message when there is no
    // such TAP device or it cannot be attached.
    explicit TapBackend(const std::string& name);
    ~TapBackend() override;
    TapBackend(const TapBackend&) = delete;
    TapBackend& operator=(const TapBackend&) = delete;

    void send(std::span<const std::uint8_t> frame) override;
    void poll() override;
    bool peers_in_real_time() const override { return true; }

private:
    std::string m_name;
    int m_fd = -1;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace sim
