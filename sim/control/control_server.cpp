#include "sim/control/control_server.h"

#include "sim/core/stop.h"

namespace sim {

ControlServer::ControlServer(Cpu& cpu, Scheduler& scheduler, std::unique_ptr<ControlChannel> channel)
    : m_cpu(cpu), m_scheduler(scheduler), m_channel(std::move(channel))
{
}

void ControlServer::add_command(const std::string& name, Handler handler)
{
    m_handlers[name] = std::move(handler);
}

void ControlServer::attach()
{
    m_cpu.set_stop_hook(m_scheduler.now(), [this] { serve(); });
}

void ControlServer::reply(Json fields)
{
    if (!fields.is_object()) {
        fields = Json::object();
    }
    if (!fields.contains("ok")) {
        fields["ok"] = true;
    }
    fields["time_ms"] = to_ms(m_scheduler.now());
    m_channel->write_line(fields.dump());
    m_replied = true;
}

void ControlServer::fail(const std::string& message) { reply({{"ok", false}, {"error", message}}); }

void ControlServer::run_for(Picos duration, std::function<void()> then)
{
    m_running = true;
    m_cpu.set_stop_hook(m_scheduler.now() + duration, [this, then = std::move(then)]() mutable {
        resume(std::move(then));
    });
}

void ControlServer::stop_run(std::function<void()> then)
{
    m_running = true;
    m_cpu.set_stop_hook(m_scheduler.now(), [this, then = std::move(then)]() mutable {
        resume(std::move(then));
    });
}

void ControlServer::resume(std::function<void()> then)
{
    m_running = false;
    m_continuation = std::move(then);
    serve();
}

void ControlServer::serve()
{
    for (;;) {
        if (m_continuation) {
            auto continuation = std::move(m_continuation);
            m_continuation = nullptr;
            try {
                continuation();
            } catch (const std::exception& error) {
                fail(error.what());
            }
        } else {
            std::optional<std::string> line = m_channel->read_line();
            if (!line) {
                throw SimStop{0};  // the client is gone: nothing more will happen
            }
            if (line->find_first_not_of(" \t\r") == std::string::npos) {
                continue;
            }
            handle(*line);
        }
        if (m_running) {
            return;  // the firmware runs on until the stop hook calls back
        }
        // Otherwise time stands still while the next request is read.
    }
}

void ControlServer::handle(const std::string& line)
{
    Json request;
    try {
        request = Json::parse(line);
    } catch (const Json::parse_error&) {
        fail("request is not valid JSON");
        return;
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        fail("request needs a \"cmd\" string");
        return;
    }
    auto it = m_handlers.find(request["cmd"].get<std::string>());
    if (it == m_handlers.end()) {
        fail("unknown command '" + request["cmd"].get<std::string>() + "'");
        return;
    }
    m_replied = false;
    try {
        it->second(request);
    } catch (const SimStop&) {
        throw;
    } catch (const std::exception& error) {
        if (!m_running && !m_replied) {
            fail(error.what());
        }
    }
}

}  // namespace sim
