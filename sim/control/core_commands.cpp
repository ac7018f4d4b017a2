// run, run_until, serial and quit: the requests that need nothing but the
// clock and the log port.
#include <regex>

#include "sim/control/control_server.h"
#include "sim/core/stop.h"
#include "sim/host/serial_log.h"

namespace sim {

namespace {

Picos duration_ms(const ControlServer::Json& request, const char* key, std::int64_t fallback)
{
    std::int64_t ms = fallback;
    if (request.contains(key)) {
        if (!request[key].is_number()) {
            throw std::invalid_argument(std::string("\"") + key + "\" must be a number of milliseconds");
        }
        ms = request[key].get<std::int64_t>();
    } else if (fallback < 0) {
        throw std::invalid_argument(std::string("missing \"") + key + "\"");
    }
    if (ms < 0) {
        throw std::invalid_argument(std::string("\"") + key + "\" must not be negative");
    }
    return from_ms(static_cast<std::uint64_t>(ms));
}

// A pending run_until: the pattern and whether the run already stopped.
struct LineWatch {
    std::optional<std::regex> pattern;
    bool matched = false;
    std::string line;
};

}  // namespace

void add_core_commands(ControlServer& server, SerialLog& serial)
{
    server.add_command("run", [&server](const ControlServer::Json& request) {
        Picos span = duration_ms(request, "ms", -1);
        server.run_for(span, [&server] { server.reply({}); });
    });

    auto watch = std::make_shared<LineWatch>();
    serial.add_listener([&server, watch](const SerialLine& line) {
        if (watch->pattern && !watch->matched && std::regex_search(line.text, *watch->pattern)) {
            watch->matched = true;
            watch->line = line.text;
            server.stop_run([&server, watch] {
                watch->pattern.reset();
                server.reply({{"line", watch->line}});
            });
        }
    });

    server.add_command("run_until", [&server, watch](const ControlServer::Json& request) {
        if (!request.contains("serial") || !request["serial"].is_string()) {
            throw std::invalid_argument("run_until needs a \"serial\" regular expression");
        }
        Picos timeout = duration_ms(request, "timeout_ms", 10'000);
        try {
            watch->pattern.emplace(request["serial"].get<std::string>(), std::regex::ECMAScript);
        } catch (const std::regex_error& error) {
            throw std::invalid_argument(std::string("bad regular expression: ") + error.what());
        }
        watch->matched = false;
        server.run_for(timeout, [&server, watch] {
            watch->pattern.reset();
            server.reply({{"ok", false}, {"error", "timeout"}});
        });
    });

    server.add_command("serial", [&server, &serial](const ControlServer::Json&) {
        ControlServer::Json lines = ControlServer::Json::array();
        for (const SerialLine& line : serial.lines()) {
            lines.push_back({{"t_ms", to_ms(line.time)}, {"text", line.text}});
        }
        server.reply({{"lines", std::move(lines)}});
    });

    server.add_command("quit", [&server](const ControlServer::Json&) {
        server.reply({});
        throw SimStop{0};
    });
}

}  // namespace sim
