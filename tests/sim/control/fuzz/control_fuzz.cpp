// libFuzzer target over the control server: the input is a stream of
// request lines, served to a CPU whose only firmware is an idle loop and
// whose log port says a line every 100 ms for its first seconds (what
// run_until and serial have to look at). Whatever the lines hold, the
// server must answer every one of them exactly once with a JSON object that
// has "ok" and "time_ms", and the run must end only through the end of
// input or quit.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/control/channel.h"
#include "sim/control/control_server.h"
#include "sim/control/request_fields.h"
#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/cpu.h"
#include "sim/core/scheduler.h"
#include "sim/core/stop.h"
#include "sim/host/serial_log.h"

namespace {

using Json = nlohmann::json;

constexpr int kLogLines = 40;

class FixedClock final : public sim::ClockTree {
public:
    std::uint64_t system_hz() const override { return 50'000'000; }
};

// Hands out the input's lines (cut as the real channels cut them) and
// checks each reply as it goes out.
class FuzzChannel final : public sim::ControlChannel {
public:
    FuzzChannel(const std::uint8_t* data, std::size_t size)
    {
        std::string text(reinterpret_cast<const char*>(data), size);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            m_lines.push_back(text.substr(start, std::min(end - start, sim::kMaxRequestLine + 1)));
            start = end + 1;
        }
    }

    std::optional<std::string> read_line() override
    {
        if (m_replies != m_asked) {
            __builtin_trap();  // a request went unanswered, or was answered twice
        }
        if (m_lines.empty()) {
            return std::nullopt;
        }
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        // Blank lines are skipped, unless too long to be read to their end.
        if (line.size() > sim::kMaxRequestLine || line.find_first_not_of(" \t\r") != std::string::npos) {
            ++m_asked;
        }
        return line;
    }

    void write_line(const std::string& line) override
    {
        ++m_replies;
        const Json reply = Json::parse(line);  // throws, and so fails, on anything but JSON
        if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean() ||
            !reply.contains("time_ms") || !reply["time_ms"].is_number_unsigned()) {
            __builtin_trap();
        }
    }

    bool all_answered() const { return m_replies == m_asked; }

private:
    std::deque<std::string> m_lines;
    std::size_t m_asked = 0;
    std::size_t m_replies = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim::Scheduler scheduler;
    sim::Bus bus;
    FixedClock clock;
    sim::Cpu cpu(scheduler, bus, clock);
    cpu.set_speed(0);

    sim::SerialLog serial;
    int logged = 0;
    sim::Scheduler::Timer log_port(scheduler, [&] {
        for (char c : "Tue Feb 26 14:00:0" + std::to_string(logged % 10) + ".00 UT 2008 => Access granted\r\n") {
            serial.put(static_cast<std::uint8_t>(c), scheduler.now());
        }
        if (++logged < kLogLines) {
            log_port.arm_in(sim::from_ms(100));
        }
    });
    log_port.arm_in(sim::from_ms(100));

    auto owned = std::make_unique<FuzzChannel>(data, size);
    FuzzChannel& channel = *owned;
    sim::ControlServer server(cpu, scheduler, std::move(owned));
    sim::add_core_commands(server, serial);
    // Every reader, on whatever fields the line brings.
    server.add_command("fields", [&server](const Json& request) {
        Json reply;
        if (request.contains("x")) {
            reply["x"] = sim::int_field(request, "x", 0, 239);
        }
        if (request.contains("ms")) {
            reply["ms"] = sim::to_ms(sim::ms_field(request, "ms"));
        }
        if (request.contains("path")) {
            reply["path"] = sim::text_field(request, "path");
        }
        if (request.contains("up")) {
            reply["up"] = sim::bool_field(request, "up");
        }
        server.reply(std::move(reply));
    });
    server.attach();

    bool quit = false;
    try {
        for (;;) {
            cpu.idle();
        }
    } catch (const sim::SimStop&) {
        quit = true;
    }
    if (!quit || !channel.all_answered()) {
        __builtin_trap();
    }
    return 0;
}
