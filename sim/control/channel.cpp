/*
 * Turns the bytes of standard input or of a Unix socket into request lines and writes reply lines
 * back. Both channels run the same loop: LineReader is asked for a buffered line first, and only
 * when it has none does wait_readable block until more bytes can be appended. They differ at end
 * of stream: standard input hands out a last unterminated line and then reports the end for good,
 * while the socket channel drops its client and waits for another. Before binding, the socket path
 * is probed, so that a socket with a listener is not replaced.
 */
#include "sim/control/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// The channels treat woken and failed alike: either one ends read_line with nullopt.
enum class Wait { ready, woken, failed };

// Waits until `fd` can be read or `wake` says stop.
Wait wait_readable(int fd, int wake)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, wake >= 0 ? 2 : 1, -1);
        // With no wake descriptor the count is 1, so poll does not look at the second entry.
        if (n < 0) {
            if (errno == EINTR) {
                continue;  // the wake pipe tells whether it was a stop signal
            }
            return Wait::failed;
        }
        // Tested before `fd`, so a stop wins over input that is ready at the same moment. Nothing
        // is read from `wake` here.
        if (wake >= 0 && fds[1].revents) {
            return Wait::woken;
        }
        // Any event counts, not just POLLIN: a hang-up or error also returns ready, and the
        // caller's read then reports it.
        if (fds[0].revents) {
            return Wait::ready;
        }
    }
}

// Splits a byte stream into bounded lines.
class LineReader {
public:
    // The next complete line if the buffer holds one (or the cut head of an
    // overlong one).
    std::optional<std::string> take()
    {
        // Loops at most twice: once to finish dropping an overlong line, then again to look for a
        // line behind it.
        for (;;) {
            const auto end = m_buffer.find('\n');
            if (m_skipping) {
                if (end == std::string::npos) {
                    m_buffer.clear();
                    return std::nullopt;
                }
                m_buffer.erase(0, end + 1);
                m_skipping = false;
                continue;
            }
            // A line of exactly 65536 bytes still passes whole, as its line feed is then at index
            // 65536.
            if (end != std::string::npos && end <= kMaxRequestLine) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            // For a line of 70000 bytes the first 65537 are returned, and m_skipping makes later
            // calls drop the other 4463 and the line feed. The extra byte is what lets the server
            // tell a cut line from one of full length.
            if (m_buffer.size() > kMaxRequestLine) {
                std::string head = m_buffer.substr(0, kMaxRequestLine + 1);
                m_buffer.erase(0, kMaxRequestLine + 1);
                m_skipping = true;
                return head;
            }
            return std::nullopt;
        }
    }
    void append(const char* data, std::size_t size) { m_buffer.append(data, size); }
    // At end of input, a last line without its line feed still counts.
    std::optional<std::string> rest()
    {
        // While skipping, what is left is the tail of a line whose head was already handed out, so
        // it is not a request of its own.
        if (m_skipping || m_buffer.empty()) {
            return std::nullopt;
        }
        std::string line = std::move(m_buffer);
        m_buffer.clear();
        return line;
    }
    void clear()
    {
        m_buffer.clear();
        m_skipping = false;
    }

private:
    // Holds at most 65536 bytes whenever take() returns nullopt, so a 4096-byte chunk brings it to
    // 69632 at most.
    std::string m_buffer;
    bool m_skipping = false;
};

class StdioChannel final : public ControlChannel {
public:
    explicit StdioChannel(int wake) : m_wake(wake) {}

    std::optional<std::string> read_line() override
    {
        for (;;) {
            // Lines that came in one chunk are handed out one per call, without polling, even if
            // `wake` is already readable.
            if (auto line = m_reader.take()) {
                return line;
            }
            // The first call after the end may return the unterminated last line; the buffer is
            // then empty, so later calls return nullopt.
            if (m_ended) {
                return m_reader.rest();
            }
            if (wait_readable(0, m_wake) != Wait::ready) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t n = read(0, chunk, sizeof chunk);
            if (n > 0) {
                m_reader.append(chunk, static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            } else {
                m_ended = true;
            }
        }
    }
    void write_line(const std::string& line) override
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        // Stdout is usually block-buffered on a pipe, so without the flush a client could wait for
        // a reply that is still in the buffer.
        std::fflush(stdout);
    }

private:
    int m_wake;
    LineReader m_reader;
    bool m_ended = false;
};

// Only stale allows the file to be removed; the other two make the constructor throw.
enum class SocketState { live, stale, unknown };

// Whether a simulator listens on the socket at `address` now; `error` says
// why when that cannot be told.
SocketState probe_socket(const sockaddr_un& address, int& error)
{
    // Non-blocking, so that a listener with a full backlog gives EAGAIN at once instead of holding
    // up the start.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        error = errno;
        return SocketState::unknown;
    }
    const int result = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved before close, which may overwrite errno.
    error = errno;
    close(probe);
    // A full backlog (EAGAIN) means someone listens and is busy.
    if (result == 0 || error == EAGAIN || error == EINPROGRESS) {
        return SocketState::live;
    }
    return error == ECONNREFUSED ? SocketState::stale : SocketState::unknown;
}

class UnixChannel final : public ControlChannel {
public:
    UnixChannel(std::string path, int wake) : m_path(std::move(path)), m_wake(wake)
    {
        sockaddr_un address{};
        if (m_path.empty()) {
            throw std::runtime_error("--control unix: needs a path, as in unix:/tmp/keyvane.sock");
        }
        // The terminating zero must fit too: with the 108-byte sun_path of Linux the longest path
        // is 107 bytes.
        if (m_path.size() >= sizeof address.sun_path) {
            throw std::runtime_error("control socket path is too long: " + m_path);
        }
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);

        struct stat existing {};
        // lstat does not follow links, so a symbolic link is refused as not a socket even when it
        // points to one.
        if (lstat(m_path.c_str(), &existing) == 0) {
            if (!S_ISSOCK(existing.st_mode)) {
                throw std::runtime_error(m_path + " exists and is not a socket; not replacing it");
            }
            int error = 0;
            switch (probe_socket(address, error)) {
            case SocketState::live:
                throw std::runtime_error("another simulator serves " + m_path + "; choose another path");
            case SocketState::unknown:
                throw std::runtime_error("cannot tell whether " + m_path + " is in use (" + std::strerror(error) +
                                         "); not replacing it");
            case SocketState::stale:
                break;
            }
            // bind fails with EADDRINUSE while a file exists at the path, so the stale one has to
            // go first.
            unlink(m_path.c_str());  // a socket nobody listens on: left by a run that died
        }

        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0) {
            throw std::runtime_error(std::string("cannot create control socket: ") + std::strerror(errno));
        }
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 1) != 0) {
            const int error = errno;
            // Closed by hand, because the destructor does not run when the constructor throws.
            close(m_listener);
            throw std::runtime_error("cannot listen on " + m_path + ": " + std::strerror(error));
        }
        // Device and inode identify the file just created, so the destructor can tell it from a
        // later one at the same path.
        struct stat mine {};
        if (lstat(m_path.c_str(), &mine) == 0) {
            m_device = mine.st_dev;
            m_inode = mine.st_ino;
        }
    }
    ~UnixChannel() override
    {
        if (m_client >= 0) {
            close(m_client);
        }
        close(m_listener);
        // Only our own socket: a newer one at the same path is not ours to
        // remove.
        struct stat now {};
        if (lstat(m_path.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) && now.st_dev == m_device &&
            now.st_ino == m_inode) {
            unlink(m_path.c_str());
        }
    }

    // The client is kept from call to call, and its leaving is not the end of input: only a
    // wake-up or a failed wait or accept returns nullopt.
    std::optional<std::string> read_line() override
    {
        for (;;) {
            if (m_client < 0) {
                if (wait_readable(m_listener, m_wake) != Wait::ready) {
                    return std::nullopt;
                }
                m_client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (m_client < 0) {
                    // The connection was interrupted or given up before it was accepted; m_client
                    // is still negative, so the loop waits for another.
                    if (errno == EINTR || errno == ECONNABORTED) {
                        continue;
                    }
                    return std::nullopt;
                }
                // Drops an unfinished line or skip state of the previous client, which would
                // otherwise run into the new client's first request.
                m_reader.clear();
            }
            if (auto line = m_reader.take()) {
                return line;
            }
            if (wait_readable(m_client, m_wake) != Wait::ready) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t n = recv(m_client, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_reader.append(chunk, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                close(m_client);
                m_client = -1;  // wait for the next client
            }
        }
    }

    void write_line(const std::string& line) override
    {
        // With no client connected the line is dropped, not kept for the next one.
        if (m_client < 0) {
            return;
        }
        std::string out = line + "\n";
        std::size_t sent = 0;
        // send may take only part of a long reply, so it goes on from the first unsent byte.
        while (sent < out.size()) {
            // MSG_NOSIGNAL turns a write to a departed client into an EPIPE error; the default
            // SIGPIPE would end the process.
            const ssize_t n = send(m_client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;  // the client left; its next read finds out
            }
            sent += static_cast<std::size_t>(n);
        }
    }

private:
    std::string m_path;
    // Borrowed: the destructor closes the client and the listener but leaves this open.
    int m_wake;
    int m_listener = -1;
    int m_client = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    LineReader m_reader;
};

}  // namespace

std::unique_ptr<ControlChannel> make_stdio_channel(int wake) { return std::make_unique<StdioChannel>(wake); }

std::unique_ptr<ControlChannel> make_unix_channel(const std::string& path, int wake)
{
    // The constructor already listens, so a client can connect before the first read_line and wait
    // in the backlog.
    return std::make_unique<UnixChannel>(path, wake);
}

}  // namespace sim
