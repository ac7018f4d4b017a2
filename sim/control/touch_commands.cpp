// touch, release and tap: a finger on the resistive panel.
#include "sim/control/touch_commands.h"

#include <stdexcept>
#include <string>

#include "sim/board/touch_panel.h"
#include "sim/control/control_server.h"

namespace sim {

namespace {

int coordinate(const ControlServer::Json& request, const char* key, int limit)
{
    if (!request.contains(key) || !request[key].is_number_integer()) {
        throw std::invalid_argument(std::string("needs an integer \"") + key + "\"");
    }
    const auto value = request[key].get<std::int64_t>();
    if (value < 0 || value >= limit) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be 0 to " + std::to_string(limit - 1) +
                                    ", not " + std::to_string(value));
    }
    return static_cast<int>(value);
}

Picos hold_time(const ControlServer::Json& request)
{
    if (!request.contains("ms")) {
        return kTapDefaultHold;
    }
    if (!request["ms"].is_number_integer() || request["ms"].get<std::int64_t>() < 0) {
        throw std::invalid_argument("\"ms\" must be a whole number of milliseconds, not negative");
    }
    return from_ms(request["ms"].get<std::uint64_t>());
}

}  // namespace

void tap(ControlServer& server, TouchPanel& panel, int x, int y, Picos hold, std::function<void()> then)
{
    panel.touch(x, y);
    server.run_for(hold, [&server, &panel, then = std::move(then)]() mutable {
        panel.release();
        server.run_for(kTapSettle, std::move(then));
    });
}

void add_touch_commands(ControlServer& server, TouchPanel& panel)
{
    server.add_command("touch", [&server, &panel](const ControlServer::Json& request) {
        const int x = coordinate(request, "x", TouchPanel::kWidth);
        const int y = coordinate(request, "y", TouchPanel::kHeight);
        panel.touch(x, y);
        server.reply({});
    });

    server.add_command("release", [&server, &panel](const ControlServer::Json&) {
        panel.release();
        server.reply({});
    });

    server.add_command("tap", [&server, &panel](const ControlServer::Json& request) {
        const int x = coordinate(request, "x", TouchPanel::kWidth);
        const int y = coordinate(request, "y", TouchPanel::kHeight);
        const Picos hold = hold_time(request);
        tap(server, panel, x, y, hold, [&server] { server.reply({}); });
    });
}

}  // namespace sim
