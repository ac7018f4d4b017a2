// A control channel that plays a fixed list of requests and keeps the
// replies, for tests of control requests without a child process.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/control/channel.h"

namespace fake {

class ScriptChannel final : public sim::ControlChannel {
public:
    ScriptChannel(std::deque<std::string> requests, std::vector<std::string>& replies)
        : m_requests(std::move(requests)), m_sink([&replies](const std::string& line) { replies.push_back(line); })
    {
    }
    ScriptChannel(std::deque<std::string> requests, std::vector<nlohmann::json>& replies)
        : m_requests(std::move(requests)),
          m_sink([&replies](const std::string& line) { replies.push_back(nlohmann::json::parse(line)); })
    {
    }

    // The end of the script is the end of input: the server then stops.
    std::optional<std::string> read_line() override
    {
        if (m_requests.empty()) {
            return std::nullopt;
        }
        std::string line = std::move(m_requests.front());
        m_requests.pop_front();
        return line;
    }
    void write_line(const std::string& line) override { m_sink(line); }

private:
    std::deque<std::string> m_requests;
    std::function<void(const std::string&)> m_sink;
};

}  // namespace fake
