// The far end of the panel's network cable, as the simulator sees it: a
// place that takes the frames the panel sends and hands back the frames the
// network sends to it. Frames carry no preamble and no check sequence.
//
// A back end never touches the MAC model: the network wiring (network.h)
// passes frames between the two, so a test can put a fake on either side.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace sim {

class NetBackend {
public:
    using Receiver = std::function<void(std::span<const std::uint8_t> frame)>;

    virtual ~NetBackend() = default;

    // Where frames from the network go. A back end may call it from send()
    // or poll(), or from one of its scheduler timers.
    void set_receiver(Receiver receiver) { m_receiver = std::move(receiver); }

    // A frame the panel put on the wire.
    virtual void send(std::span<const std::uint8_t> frame) = 0;

    // Takes whatever the host side has for the panel, without waiting.
    // Called at preemption points, so a frame enters at the current virtual
    // time.
    virtual void poll() = 0;

    // The peers' timers run on the wall clock (a real network).
    virtual bool peers_in_real_time() const { return false; }

    // A client on the host is connected to the panel right now, and its
    // timeouts run on the wall clock.
    virtual bool host_connection_open() const { return false; }

protected:
    void deliver(std::span<const std::uint8_t> frame)
    {
        if (m_receiver) {
            m_receiver(frame);
        }
    }

private:
    Receiver m_receiver;
};

}  // namespace sim
