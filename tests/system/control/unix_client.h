// A client of keyvane-sim's control socket, for the tests that start the
// simulator with --control unix:PATH.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace systest {

// A fresh path for a socket, unique to this process and `name`.
inline std::string socket_path(const std::string& name)
{
    return "/tmp/keyvane-" + std::to_string(getpid()) + "-" + name + ".sock";
}

inline bool is_socket(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Waits (a while) until a simulator listens at `path`. The probe is a
// client that leaves at once, which the simulator takes in its stride.
inline bool wait_for_socket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    for (int i = 0; i < 3000; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (live) {
            return true;
        }
        usleep(10'000);
    }
    return false;
}

class UnixClient {
public:
    explicit UnixClient(const std::string& path)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (m_fd < 0 || connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to " + path + ": " + std::strerror(errno));
        }
    }
    ~UnixClient() { close(m_fd); }
    UnixClient(const UnixClient&) = delete;
    UnixClient& operator=(const UnixClient&) = delete;

    nlohmann::json request(const nlohmann::json& request)
    {
        const std::string line = request.dump() + "\n";
        if (send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("the simulator does not read its socket");
        }
        for (;;) {
            const auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                const std::string reply = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return nlohmann::json::parse(reply);
            }
            char chunk[4096];
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                throw std::runtime_error("the simulator closed its socket");
            }
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd = -1;
    std::string m_buffer;
};

}  // namespace systest
