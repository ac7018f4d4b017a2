// --net vde:PATH: the panel's cable plugged into a port of a VDE switch
// (vde_switch -s PATH), which several simulated panels, TAP devices and
// other programs can share as one Ethernet.
#pragma once

#include <string>
#include <vector>

#include "sim/host/net_backend.h"

struct vdeconn;

namespace sim {

class VdeBackend final : public NetBackend {
public:
    // Throws std::runtime_error with a one-line message when no switch
    // answers at `path`.
    explicit VdeBackend(const std::string& path);
    ~VdeBackend() override;
    VdeBackend(const VdeBackend&) = delete;
    VdeBackend& operator=(const VdeBackend&) = delete;

    void send(std::span<const std::uint8_t> frame) override;
    void poll() override;
    bool peers_in_real_time() const override { return true; }

private:
    struct vdeconn* m_connection = nullptr;
    int m_fd = -1;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace sim
