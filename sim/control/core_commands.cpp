// run, run_until, serial and quit: the requests that need nothing but the
// clock and the log port.
#include <memory>

#include <re2/re2.h>

#include "sim/control/control_server.h"
#include "sim/control/request_fields.h"
#include "sim/core/stop.h"
#include "sim/host/serial_log.h"

namespace sim {

namespace {

// Longer than any pattern a log line needs; RE2 matches in linear time,
// but compiling a huge pattern still costs memory and time.
constexpr std::size_t kMaxPattern = 1000;

// A pending run_until: the pattern and whether the run already stopped.
struct LineWatch {
    std::unique_ptr<RE2> pattern;
    bool matched = false;
    std::string line;
};

}  // namespace

void add_core_commands(ControlServer& server, SerialLog& serial)
{
    server.add_command("run", [&server](const ControlServer::Json& request) {
        const Picos span = ms_field(request, "ms");
        server.run_for(span, [&server] { server.reply({}); });
    });

    auto watch = std::make_shared<LineWatch>();
    serial.add_listener([&server, watch](const SerialLine& line) {
        if (watch->pattern && !watch->matched && RE2::PartialMatch(line.text, *watch->pattern)) {
            watch->matched = true;
            watch->line = line.text;
            server.stop_run([&server, watch] {
                watch->pattern.reset();
                server.reply({{"line", watch->line}});
            });
        }
    });

    server.add_command("run_until", [&server, watch](const ControlServer::Json& request) {
        if (!request.contains("serial")) {
            throw RequestError("run_until needs a \"serial\" regular expression");
        }
        const std::string text = text_field(request, "serial", kMaxPattern, true);
        const Picos timeout = ms_field(request, "timeout_ms", from_ms(10'000));
        RE2::Options options;
        options.set_log_errors(false);
        auto pattern = std::make_unique<RE2>(text, options);
        if (!pattern->ok()) {
            throw RequestError("bad regular expression: " + pattern->error());
        }
        server.run_for(timeout, [&server, watch] {
            watch->pattern.reset();
            server.reply({{"ok", false}, {"error", "timeout"}});
        });
        // Armed once the run is sure to start: nothing logs in between.
        watch->pattern = std::move(pattern);
        watch->matched = false;
    });

    server.add_command("serial", [&server, &serial](const ControlServer::Json&) {
        ControlServer::Json lines = ControlServer::Json::array();
        for (const SerialLine& line : serial.lines()) {
            lines.push_back({{"t_ms", to_ms(line.time)}, {"text", line.text}});
        }
        server.reply({{"lines", std::move(lines)}, {"dropped", serial.dropped()}});
    });

    server.add_command("quit", [&server](const ControlServer::Json&) {
        server.reply({});
        throw SimStop{0};
    });
}

}  // namespace sim
