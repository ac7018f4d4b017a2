#include "sim/host/panel_ui/panel_ui.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "sim/host/panel_ui/png_encode.h"
#include "sim/host/panel_ui/web_assets.h"

namespace sim {

namespace {

using Json = nlohmann::json;

constexpr const char* kHost = "127.0.0.1";

double picos_to_ms(Picos t) { return static_cast<double>(t) / static_cast<double>(kPicosPerMs); }

std::uint64_t query_u64(const httplib::Request& request, const char* name)
{
    if (!request.has_param(name)) {
        return 0;
    }
    const std::string text = request.get_param_value(name);
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            throw std::invalid_argument(std::string("query parameter '") + name + "' must be a number");
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

void send_json(httplib::Response& response, const Json& body, int status = 200)
{
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    // Serial lines are whatever bytes the firmware sent; the page gets them
    // with invalid UTF-8 replaced rather than no state at all.
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response& response, int status, const std::string& message)
{
    send_json(response, Json{{"error", message}}, status);
}

Json state_json(const PanelSnapshot& snap, const std::string& mac)
{
    Json keys = Json::array();
    for (const PanelKey& key : snap.status.keys) {
        keys.push_back({{"label", key.label}, {"x", key.x}, {"y", key.y}, {"width", key.width}, {"height", key.height}});
    }
    Json serial = Json::array();
    for (const PanelSerialLine& line : snap.serial) {
        serial.push_back({{"seq", line.seq}, {"t_ms", line.t_ms}, {"text", line.text}});
    }
    Json tones = Json::array();
    for (const PanelToneEvent& tone : snap.tones) {
        tones.push_back({{"seq", tone.seq}, {"t_ms", tone.t_ms}, {"hz", tone.hz}});
    }
    return Json{{"version", snap.version},     {"frame", snap.frame_version},
                {"time_ms", snap.time_ms},     {"mac", mac},
                {"relay", snap.status.relay_on}, {"tone_hz", snap.status.tone_hz},
                {"keys", std::move(keys)},     {"serial", std::move(serial)},
                {"tones", std::move(tones)}};
}

}  // namespace

// The HTTP side. Its handlers run on httplib's worker threads and reach
// nothing but the mailbox and their own PNG cache.
class PanelUi::Server {
public:
    Server(PanelMailbox& mailbox, std::string mac) : m_mailbox(mailbox), m_mac(std::move(mac))
    {
        // httplib's default also sets SO_REUSEPORT, which would let a second
        // simulator share the port silently, each answering half the
        // requests. Reusing an address in TIME_WAIT is all a restart needs.
        m_http.set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        m_http.set_keep_alive_max_count(10000);
        m_http.set_payload_max_length(64 * 1024);
        m_http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            return screen(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                             : httplib::Server::HandlerResponse::Handled;
        });
        m_http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                send_error(response, 400, e.what());
            } catch (...) {
                send_error(response, 500, "internal error");
            }
        });
        m_http.Get("/state", [this](const httplib::Request& request, httplib::Response& response) {
            get_state(request, response);
        });
        m_http.Get("/frame", [this](const httplib::Request&, httplib::Response& response) { get_frame(response); });
        m_http.Post("/touch", [this](const httplib::Request& request, httplib::Response& response) {
            post_touch(request, response);
        });
        m_http.Post("/release", [this](const httplib::Request&, httplib::Response& response) {
            post(response, PanelInput{PanelInput::Kind::release});
        });
        m_http.Get(R"(/[A-Za-z0-9._-]*)", [](const httplib::Request& request, httplib::Response& response) {
            const WebAsset* asset = find_panel_web_asset(request.path);
            if (asset == nullptr) {
                send_error(response, 404, "no such page: " + request.path);
                return;
            }
            response.set_header("Cache-Control", "no-cache");
            response.set_content(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size(),
                                 std::string(asset->mime).c_str());
        });
    }

    // Returns the port bound.
    int bind(int port)
    {
        int bound = port;
        if (port == 0) {
            bound = m_http.bind_to_any_port(kHost);
        } else if (!m_http.bind_to_port(kHost, port)) {
            bound = -1;
        }
        if (bound <= 0) {
            throw std::runtime_error("the panel page cannot listen on " + std::string(kHost) + ":" +
                                     std::to_string(port) + " (is the port in use?)");
        }
        m_port = bound;
        return bound;
    }

    void serve() { m_http.listen_after_bind(); }
    // httplib's stop() does nothing before its accept loop runs, so the
    // loop must be running before start() returns.
    void wait_until_serving() const
    {
        while (!m_http.is_running()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    void stop() { m_http.stop(); }

private:
    // Requests must name this host as the browser saw it, so that a page of
    // another site cannot reach the panel through a rebound DNS name; posts
    // must be JSON, which a foreign page cannot send without a preflight
    // that this server never grants.
    bool screen(const httplib::Request& request, httplib::Response& response) const
    {
        const std::string host = request.get_header_value("Host");
        const std::string port = ":" + std::to_string(m_port);
        if (host != kHost && host != kHost + port && host != "localhost" && host != "localhost" + port) {
            send_error(response, 403, "this page answers only at " + std::string(kHost) + port);
            return false;
        }
        if (request.method == "POST" && request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
            send_error(response, 415, "input must be posted as application/json");
            return false;
        }
        return true;
    }

    void get_state(const httplib::Request& request, httplib::Response& response)
    {
        if (request.has_param("since")) {
            m_mailbox.wait_for_change(query_u64(request, "since"), kLongPoll);
        }
        const PanelSnapshot snap = m_mailbox.snapshot(query_u64(request, "serial"), query_u64(request, "tones"));
        send_json(response, state_json(snap, m_mac));
    }

    void get_frame(httplib::Response& response)
    {
        std::vector<std::uint8_t> rgb;
        const std::uint64_t version = m_mailbox.frame(rgb);
        std::shared_ptr<const std::vector<std::uint8_t>> png;
        {
            std::lock_guard lock(m_png_mutex);
            if (m_png && m_png_version == version) {
                png = m_png;
            }
        }
        if (!png) {
            png = std::make_shared<const std::vector<std::uint8_t>>(
                encode_png_rgb(rgb, PanelMailbox::kWidth, PanelMailbox::kHeight));
            std::lock_guard lock(m_png_mutex);
            m_png = png;
            m_png_version = version;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Frame-Version", std::to_string(version));
        response.set_content(reinterpret_cast<const char*>(png->data()), png->size(), "image/png");
    }

    void post_touch(const httplib::Request& request, httplib::Response& response)
    {
        const Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("x") || !body.contains("y") || !body["x"].is_number() ||
            !body["y"].is_number()) {
            send_error(response, 400, "a touch is {\"x\":X,\"y\":Y} in screen pixels, with optional \"down\"");
            return;
        }
        if (body.contains("down") && !body["down"].is_boolean()) {
            send_error(response, 400, "\"down\" must be true or false");
            return;
        }
        if (!body.value("down", true)) {
            post(response, PanelInput{PanelInput::Kind::release});
            return;
        }
        // A drag may leave the screen; the finger stays on its edge.
        const double x = std::clamp(body["x"].get<double>(), 0.0, double(PanelMailbox::kWidth - 1));
        const double y = std::clamp(body["y"].get<double>(), 0.0, double(PanelMailbox::kHeight - 1));
        post(response, PanelInput{PanelInput::Kind::touch, static_cast<int>(x), static_cast<int>(y)});
    }

    void post(httplib::Response& response, const PanelInput& input)
    {
        if (!m_mailbox.post_input(input)) {
            send_error(response, 503, "the panel is not taking input now");
            return;
        }
        response.status = 204;
    }

    PanelMailbox& m_mailbox;
    const std::string m_mac;
    httplib::Server m_http;
    int m_port = 0;
    std::mutex m_png_mutex;
    std::shared_ptr<const std::vector<std::uint8_t>> m_png;
    std::uint64_t m_png_version = 0;
};

PanelUi::PanelUi(int port, PanelSources sources) : m_port(port), m_sources(std::move(sources))
{
    if (port < 0 || port > 65535) {
        throw std::invalid_argument("the panel page's port must be 0 to 65535, not " + std::to_string(port));
    }
}

PanelUi::~PanelUi() { stop(); }

void PanelUi::start()
{
    if (m_server) {
        return;
    }
    auto server = std::make_unique<Server>(m_mailbox, m_sources.mac);
    m_port = server->bind(m_port);
    m_server = std::move(server);
    m_thread = std::thread([server = m_server.get()] { server->serve(); });
    m_server->wait_until_serving();
}

void PanelUi::stop()
{
    if (!m_server) {
        return;
    }
    m_mailbox.close();
    m_server->stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_server.reset();
}

std::string PanelUi::url() const { return "http://" + std::string(kHost) + ":" + std::to_string(m_port) + "/"; }

void PanelUi::on_serial_line(const std::string& text, Picos time)
{
    m_mailbox.add_serial_line(picos_to_ms(time), text);
}

void PanelUi::poll()
{
    const Picos now = m_sources.now ? m_sources.now() : 0;
    m_mailbox.set_time(picos_to_ms(now));

    if (!m_inputs.empty() || m_mailbox.input_pending()) {
        apply_inputs(now);
    }

    const double tone = m_sources.tone_hz ? m_sources.tone_hz() : 0;
    const bool relay = m_sources.relay_on ? m_sources.relay_on() : false;
    const std::uint64_t lcd = m_sources.lcd_version ? m_sources.lcd_version() : 0;
    const bool status_moved = relay != m_relay || tone != m_tone || !m_published_once;
    if (tone != m_tone) {
        m_mailbox.add_tone(picos_to_ms(now), tone);
    }
    m_tone = tone;
    m_relay = relay;

    bool frame_due = lcd != m_published_lcd || !m_published_once;
    if (frame_due) {
        const auto wall = std::chrono::steady_clock::now();
        if (m_published_once && wall - m_last_frame_wall < std::chrono::milliseconds(1000) / kFramesPerSecond) {
            frame_due = false;  // a later poll takes it
        } else {
            m_last_frame_wall = wall;
            m_published_lcd = lcd;
        }
    }
    if (frame_due || status_moved) {
        publish(frame_due);
    }
}

void PanelUi::publish(bool with_frame)
{
    if (with_frame) {
        if (m_sources.lcd_frame) {
            m_sources.lcd_frame(m_frame);
            m_frame.resize(PanelMailbox::kFrameBytes);
        } else {
            m_frame.assign(PanelMailbox::kFrameBytes, 0);
        }
        m_mailbox.publish_frame(m_frame);
    }
    PanelStatus status;
    status.relay_on = m_relay;
    status.tone_hz = m_tone;
    if (m_sources.keys) {
        status.keys = m_sources.keys();
    }
    m_mailbox.publish_status(status);
    m_published_once = true;
}

void PanelUi::apply_inputs(Picos now)
{
    m_mailbox.take_inputs(m_inputs);
    while (!m_inputs.empty()) {
        const PanelInput input = m_inputs.front();
        const Picos held = now - m_last_change;
        if (input.kind == PanelInput::Kind::touch) {
            if (!m_finger_down && m_touched_once && held < kMinLift) {
                return;  // the lift before it has not been seen yet
            }
            if (m_sources.touch) {
                m_sources.touch(input.x, input.y);
            }
            if (!m_finger_down) {
                m_finger_down = true;
                m_touched_once = true;
                m_last_change = now;
            }
        } else if (m_finger_down) {
            if (held < kMinPress) {
                return;  // the press has not been seen yet
            }
            if (m_sources.release) {
                m_sources.release();
            }
            m_finger_down = false;
            m_last_change = now;
        }
        m_inputs.pop_front();
    }
}

}  // namespace sim
