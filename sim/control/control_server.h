// The control protocol: JSON lines, one request and one reply each.
//
// The panel's time stands still while the server waits for a request. A
// request either answers at once (serial, state, ...) or lets time run
// (run, run_until, tap, ...) and answers when the run ends. The server is
// entered from the CPU's stop hook, so requests are handled between two
// firmware register accesses, never in the middle of one.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/control/channel.h"
#include "sim/core/cpu.h"
#include "sim/core/scheduler.h"

namespace sim {

class ControlServer {
public:
    using Json = nlohmann::json;
    // A handler answers with reply() or lets time run with run_for(); a
    // thrown std::exception becomes an "ok":false reply with its message,
    // except the panel's own faults (bus fault, stuck handler, unmodelled
    // feature), which end the run as they would outside a request.
    using Handler = std::function<void(const Json& request)>;

    ControlServer(Cpu& cpu, Scheduler& scheduler, std::unique_ptr<ControlChannel> channel);

    void add_command(const std::string& name, Handler handler);

    // Starts serving at the first preemption point of the firmware.
    void attach();

    // Called each time the server is about to wait for a request, so that
    // host views (the panel page) can show the state time stands still in.
    void set_wait_hook(std::function<void()> hook) { m_wait_hook = std::move(hook); }

    // For handlers.
    void reply(Json fields);                 // adds "ok" (true unless given) and "time_ms"
    void fail(const std::string& message);   // "ok":false with "error"
    // Throws RequestError when the clock cannot count that far.
    void run_for(Picos duration, std::function<void()> then);
    // Ends the current run early, at the next preemption point.
    void stop_run(std::function<void()> then);
    Picos now() const { return m_scheduler.now(); }
    bool running() const { return m_running; }

    // The entry from the stop hook: serves requests until one runs time.
    void serve();

private:
    void handle(const std::string& line);
    template <typename Body, typename OnError>
    void guarded(Body&& body, OnError&& on_error);
    void resume(std::function<void()> then);

    Cpu& m_cpu;
    Scheduler& m_scheduler;
    std::unique_ptr<ControlChannel> m_channel;
    std::map<std::string, Handler> m_handlers;
    std::function<void()> m_continuation;
    std::function<void()> m_wait_hook;
    bool m_running = false;
    bool m_replied = false;
};

// run, run_until, serial and quit.
class SerialLog;
void add_core_commands(ControlServer& server, SerialLog& serial);

}  // namespace sim
