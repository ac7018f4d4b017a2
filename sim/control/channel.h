// Where control requests come from: the process's own stdin/stdout, or a
// Unix socket that one client at a time connects to.
//
// Both read lines of at most kMaxRequestLine bytes: a longer line is handed
// on cut to kMaxRequestLine + 1 bytes (so that the server can refuse it)
// and the rest of it, up to its line feed, is dropped unbuffered. Both stop
// waiting when the `wake` descriptor becomes readable (the stop signals'
// pipe), and report that as the end of input.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace sim {

inline constexpr std::size_t kMaxRequestLine = 64 * 1024;

class ControlChannel {
public:
    virtual ~ControlChannel() = default;
    // The next request line, or nullopt when the client has gone for good
    // or the wait was interrupted.
    virtual std::optional<std::string> read_line() = 0;
    virtual void write_line(const std::string& line) = 0;
};

// `wake` < 0: nothing interrupts the wait.
std::unique_ptr<ControlChannel> make_stdio_channel(int wake = -1);

// Listens on `path` and serves one client after another; the panel waits,
// frozen, while nobody is connected. Only a stale socket at `path` is
// replaced: another file there, or a socket that a live simulator serves,
// is refused with std::runtime_error, as is an empty path. The socket is
// removed at the end unless another process has replaced it meanwhile.
std::unique_ptr<ControlChannel> make_unix_channel(const std::string& path, int wake = -1);

}  // namespace sim
