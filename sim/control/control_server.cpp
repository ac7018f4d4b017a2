#include "sim/control/control_server.h"

#include "sim/control/request_fields.h"
#include "sim/core/bus.h"
#include "sim/core/diag.h"
#include "sim/core/stop.h"

namespace sim {

namespace {

// Deeper than any request needs; the parser's own stack of open values
// stays small however hostile the line.
constexpr int kMaxNesting = 32;

// How deep arrays and objects nest in `line`, counting brackets outside
// strings; stops counting once past `limit`.
int nesting_depth(const std::string& line, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : line) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) {
                break;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// A name as the client sent it, short enough to echo.
std::string echoed(const std::string& text)
{
    constexpr std::size_t kLimit = 40;
    return text.size() > kLimit ? text.substr(0, kLimit) + "..." : text;
}

}  // namespace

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
    // Log lines and echoed names may hold bytes that are not UTF-8; they are
    // replaced rather than allowed to fail the reply.
    m_channel->write_line(fields.dump(-1, ' ', false, Json::error_handler_t::replace));
    m_replied = true;
}

void ControlServer::fail(const std::string& message) { reply({{"ok", false}, {"error", message}}); }

void ControlServer::run_for(Picos duration, std::function<void()> then)
{
    if (duration > ~Picos{0} - m_scheduler.now()) {
        throw RequestError("the panel's clock ends at " + std::to_string(kMaxRequestMs) + " ms; it is at " +
                           std::to_string(to_ms(m_scheduler.now())) + " ms now");
    }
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
            guarded([&] { continuation(); }, [this](const std::string& message) { fail(message); });
        } else {
            if (m_wait_hook) {
                m_wait_hook();
            }
            std::optional<std::string> line = m_channel->read_line();
            if (!line) {
                throw SimStop{0};  // the client is gone: nothing more will happen
            }
            if (line->size() > kMaxRequestLine) {
                fail("request line is longer than " + std::to_string(kMaxRequestLine) + " bytes");
                continue;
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

template <typename Body, typename OnError>
void ControlServer::guarded(Body&& body, OnError&& on_error)
{
    try {
        body();
    } catch (const SimStop&) {
        throw;
    } catch (const BusFault&) {
        throw;  // the panel is as broken inside a request as outside one
    } catch (const StuckHandler&) {
        throw;
    } catch (const Unmodelled&) {
        throw;
    } catch (const GuestErrorStop&) {
        throw;
    } catch (const std::exception& error) {
        on_error(error.what());
    }
}

void ControlServer::handle(const std::string& line)
{
    if (nesting_depth(line, kMaxNesting) > kMaxNesting) {
        fail("request nests deeper than " + std::to_string(kMaxNesting) + " levels");
        return;
    }
    Json request;
    try {
        request = Json::parse(line);
    } catch (const Json::out_of_range&) {
        fail("request holds a number beyond the range of a double");
        return;
    } catch (const Json::exception&) {
        fail("request is not valid JSON");
        return;
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        fail("request needs a \"cmd\" string");
        return;
    }
    const std::string& name = request["cmd"].get_ref<const std::string&>();
    auto it = m_handlers.find(name);
    if (it == m_handlers.end()) {
        fail("unknown command '" + echoed(name) + "'");
        return;
    }
    m_replied = false;
    guarded([&] { it->second(request); },
            [this](const std::string& message) {
                if (!m_running && !m_replied) {
                    fail(message);
                }
            });
}

}  // namespace sim
