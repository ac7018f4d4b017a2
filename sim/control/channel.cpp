#include "sim/control/channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace sim {

namespace {

class StdioChannel final : public ControlChannel {
public:
    std::optional<std::string> read_line() override
    {
        std::string line;
        if (!std::getline(std::cin, line)) {
            return std::nullopt;
        }
        return line;
    }
    void write_line(const std::string& line) override
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

class UnixChannel final : public ControlChannel {
public:
    explicit UnixChannel(std::string path) : m_path(std::move(path))
    {
        sockaddr_un address{};
        if (m_path.size() >= sizeof address.sun_path) {
            throw std::runtime_error("control socket path is too long: " + m_path);
        }
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0) {
            throw std::runtime_error(std::string("cannot create control socket: ") + std::strerror(errno));
        }
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
        unlink(m_path.c_str());
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 1) != 0) {
            int error = errno;
            close(m_listener);
            throw std::runtime_error("cannot listen on " + m_path + ": " + std::strerror(error));
        }
    }
    ~UnixChannel() override
    {
        if (m_client >= 0) {
            close(m_client);
        }
        close(m_listener);
        unlink(m_path.c_str());
    }

    std::optional<std::string> read_line() override
    {
        for (;;) {
            if (m_client < 0) {
                m_client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (m_client < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    return std::nullopt;
                }
                m_buffer.clear();
            }
            auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            ssize_t n = recv(m_client, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_buffer.append(chunk, static_cast<std::size_t>(n));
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
        if (m_client < 0) {
            return;
        }
        std::string out = line + "\n";
        std::size_t sent = 0;
        while (sent < out.size()) {
            ssize_t n = send(m_client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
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
    int m_listener = -1;
    int m_client = -1;
    std::string m_buffer;
};

}  // namespace

std::unique_ptr<ControlChannel> make_stdio_channel() { return std::make_unique<StdioChannel>(); }

std::unique_ptr<ControlChannel> make_unix_channel(const std::string& path)
{
    return std::make_unique<UnixChannel>(path);
}

}  // namespace sim
