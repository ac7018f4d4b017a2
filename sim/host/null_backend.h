// --net none: a cable into a switch where nobody else is. The panel's frames
// go nowhere and nothing ever answers (DHCP falls back to a link-local
// address), while a capture still shows what the panel sent.
#pragma once

#include "sim/host/net_backend.h"

namespace sim {

class NullBackend final : public NetBackend {
public:
    void send(std::span<const std::uint8_t>) override {}
    void poll() override {}
};

}  // namespace sim
