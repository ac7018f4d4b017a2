// touch, release and tap: a finger on the resistive panel.
#include "sim/control/touch_commands.h"

#include <stdexcept>
#include <string>

#include "sim/board/touch_panel.h"
#include "sim/control/control_server.h"
#include "sim/control/request_fields.h"

namespace sim {

namespace {

// `limit` is the panel's size, one more than the largest coordinate accepted.
int coordinate(const ControlServer::Json& request, const char* key, int limit)
{
    return static_cast<int>(int_field(request, key, 0, limit - 1));
}

}  // namespace

Picos hold_time(const ControlServer::Json& request) { return ms_field(request, "ms", kTapDefaultHold); }

// Holds the finger for `hold`, lifts it, runs on for kTapSettle and only then calls `then`. The
// function itself returns before that, so `server` and `panel`, captured by reference, must
// outlive the run. The lambda is mutable so that `then` can be moved on into the second run.
void tap(ControlServer& server, TouchPanel& panel, int x, int y, Picos hold, std::function<void()> then)
{
    // The run is set up first: when the clock cannot run that far, the
    // finger has not come down.
    server.run_for(hold, [&server, &panel, then = std::move(then)]() mutable {
        // Lifted before the settling run starts, so the firmware has that time to notice the
        // release before the caller hears back.
        panel.release();
        server.run_for(kTapSettle, std::move(then));
    });
    panel.touch(x, y);
}

void add_touch_commands(ControlServer& server, TouchPanel& panel)
{
    server.add_command("touch", [&server, &panel](const ControlServer::Json& request) {
        const int x = coordinate(request, "x", TouchPanel::kWidth);
        const int y = coordinate(request, "y", TouchPanel::kHeight);
        // The finger stays down after the reply, until a release or the end of a tap lifts it.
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
        // Read before tap() is called, so a bad "ms" throws with the panel untouched.
        const Picos hold = hold_time(request);
        tap(server, panel, x, y, hold, [&server] { server.reply({}); });
    });
}

}  // namespace sim
