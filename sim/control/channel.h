// Where control requests come from: the process's own stdin/stdout, or a
// Unix socket that one client at a time connects to.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace sim {

class ControlChannel {
public:
    virtual ~ControlChannel() = default;
    // The next request line, or nullopt when the client has gone for good.
    virtual std::optional<std::string> read_line() = 0;
    virtual void write_line(const std::string& line) = 0;
};

std::unique_ptr<ControlChannel> make_stdio_channel();

// Listens on `path` (replacing a stale socket file) and serves one client
// after another; the panel waits, frozen, while nobody is connected.
std::unique_ptr<ControlChannel> make_unix_channel(const std::string& path);

}  // namespace sim
