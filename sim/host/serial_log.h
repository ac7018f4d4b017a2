// What the panel's log port says, as bytes for a sink and as lines for the
// control protocol.
//
// The UART model hands every transmitted byte here. Bytes go on to the
// chosen sink unchanged; complete lines (ended by a line feed, carriage
// return dropped) are kept with the virtual time at which their last byte
// left the port, and announced to listeners such as `run_until`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/time.h"

namespace sim {

class SerialSink {
public:
    virtual ~SerialSink() = default;
    virtual void put(std::uint8_t byte) = 0;
    virtual void flush() {}
};

struct SerialLine {
    Picos time;
    std::string text;
};

class SerialLog {
public:
    using Listener = std::function<void(const SerialLine&)>;

    void set_sink(std::unique_ptr<SerialSink> sink) { m_sink = std::move(sink); }
    void add_listener(Listener listener) { m_listeners.push_back(std::move(listener)); }

    void put(std::uint8_t byte, Picos now);
    void flush();

    // The last kLineHistory complete lines, oldest first; older ones are
    // dropped, so that a long run does not grow without bound.
    static constexpr std::size_t kLineHistory = 10000;
    const std::deque<SerialLine>& lines() const { return m_lines; }
    // Lines dropped from the front of the window so far.
    std::uint64_t dropped() const { return m_dropped; }
    const std::string& partial() const { return m_partial; }

private:
    std::unique_ptr<SerialSink> m_sink;
    std::vector<Listener> m_listeners;
    std::deque<SerialLine> m_lines;
    std::uint64_t m_dropped = 0;
    std::string m_partial;
};

// The sinks that `--serial` names: "stdout", "none", "file:PATH", "pty".
// Throws std::runtime_error with a readable message for anything else or
// when the file or pseudo-terminal cannot be opened. For "pty" the slave's
// path is written to `announce` (normally stderr).
std::unique_ptr<SerialSink> make_serial_sink(const std::string& spec, std::FILE* announce);

}  // namespace sim
