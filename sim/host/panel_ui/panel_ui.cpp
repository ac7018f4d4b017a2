/*
 * Serves a panel page over HTTP and carries its touches back to the simulation. poll() and flush()
 * run update(), which samples the sources, stores changes in the mailbox and, on a poll, applies
 * queued input. The mailbox's change listener wakes the HTTP server, whose handler then answers
 * waiting /state requests from a snapshot; posted touches go into the mailbox until a later poll
 * takes them. update() and its helpers use PanelUi's own fields without a lock, so poll() and
 * flush() must not run at the same time.
 */
#include "sim/host/panel_ui/panel_ui.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "sim/host/panel_ui/http_server.h"
#include "sim/host/panel_ui/png_encode.h"
#include "sim/host/panel_ui/web_assets.h"

namespace sim {

namespace {

using Json = nlohmann::json;

// One constant for the address bound, the Host accepted by screen() and the URL shown, which have
// to agree.
constexpr const char* kHost = "127.0.0.1";

double picos_to_ms(Picos t) { return static_cast<double>(t) / static_cast<double>(kPicosPerMs); }

// An absent parameter reads as 0, which as a cursor means everything still kept, since sequence
// numbers start at 1. Nineteen digits are the most accepted because 9999999999999999999 still fits
// in 64 bits, while some numbers of twenty digits do not; stoull therefore cannot overflow here.
std::uint64_t query_u64(const HttpRequest& request, const char* name)
{
    auto it = request.query.find(name);
    if (it == request.query.end()) {
        return 0;
    }
    const std::string& text = it->second;
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument(std::string("query parameter '") + name + "' must be a number");
    }
    return std::stoull(text);
}

void send_json(HttpResponse& response, const Json& body, int status = 200)
{
    response.status = status;
    response.headers.emplace_back("Cache-Control", "no-store");
    response.content_type = "application/json";
    // Serial lines are whatever bytes the firmware sent; the page gets them
    // with invalid UTF-8 replaced rather than no state at all.
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void send_error(HttpResponse& response, int status, const std::string& message)
{
    send_json(response, Json{{"error", message}}, status);
}

// "version" is what a client passes back as `since`, and the last "seq" of each list is its next
// `serial` or `tones` cursor. "frame" carries only the picture's version, so a client can tell
// whether /frame has something new without fetching it.
Json state_json(const PanelSnapshot& snap, const std::string& mac, const std::string& session)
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
    return Json{{"session", session},          {"running", snap.running},
                {"version", snap.version},     {"frame", snap.frame_version},
                {"time_ms", snap.time_ms},     {"mac", mac},
                {"relay", snap.status.relay_on}, {"tone_hz", snap.status.tone_hz},
                {"keys", std::move(keys)},     {"serial", std::move(serial)},
                {"tones", std::move(tones)}};
}

}  // namespace

// The HTTP side. Its handler runs on the server's thread and reaches
// nothing but the mailbox and its own PNG cache.
class PanelUi::Server {
public:
    // The handler captures `this`, so a Server must stay at one address while m_http can call it.
    // No request arrives during construction, as the thread starts only with start().
    Server(PanelMailbox& mailbox, std::string mac, std::string session)
        : m_mailbox(mailbox), m_mac(std::move(mac)), m_session(std::move(session)),
          m_http([this](const HttpRequest& request, HttpResponse& response, bool must_answer) {
              return handle(request, response, must_answer);
          })
    {
    }

    // Returns the port bound.
    int bind(int port)
    {
        try {
            m_port = m_http.bind(kHost, port);
        } catch (const std::system_error& error) {
            std::string message = "the panel page cannot listen on " + std::string(kHost) + ":" +
                                  std::to_string(port) + ": " + error.code().message();
            // A port already taken is the failure a user can cure, so it alone gets the hint;
            // other errors carry just the system's message. Both leave as std::runtime_error.
            if (error.code() == std::errc::address_in_use) {
                message += " (another keyvane-sim?); choose another port with --panel-ui PORT";
            }
            throw std::runtime_error(message);
        }
        return m_port;
    }

    void start() { m_http.start(); }
    void stop() { m_http.stop(); }
    void wake() { m_http.wake(); }

private:
    // Returning false, which only get_state() does, leaves the request waiting; true means the
    // response is filled. Screening comes before any routing, so a refused request never reaches
    // the mailbox. An unmatched GET is looked up as an asset, so an unknown path gives 404,
    // whereas a POST to an unknown path gives 405.
    bool handle(const HttpRequest& request, HttpResponse& response, bool must_answer)
    {
        if (!screen(request, response)) {
            return true;
        }
        if (request.method == "GET" && request.path == "/state") {
            return get_state(request, response, must_answer);
        }
        if (request.method == "GET" && request.path == "/frame") {
            get_frame(response);
        } else if (request.method == "POST" && request.path == "/touch") {
            post_touch(request, response);
        } else if (request.method == "POST" && request.path == "/release") {
            post(response, PanelInput{PanelInput::Kind::release});
        } else if (request.method == "GET") {
            get_asset(request, response);
        } else {
            send_error(response, 405, "no " + request.method + " here");
        }
        return true;
    }

    // Requests must name this host as the browser saw it, so that a page of
    // another site cannot reach the panel through a rebound DNS name; posts
    // must be JSON, which a foreign page cannot send without a preflight
    // that this server never grants.
    bool screen(const HttpRequest& request, HttpResponse& response) const
    {
        const std::string host = request.header("host");
        const std::string port = ":" + std::to_string(m_port);
        // The bare names are accepted as well because a browser leaves the port out of Host when
        // it is the default, 80. m_port is the port really bound, so this also works when port 0
        // was asked for.
        if (host != kHost && host != kHost + port && host != "localhost" && host != "localhost" + port) {
            send_error(response, 403, "this page answers only at " + std::string(kHost) + port);
            return false;
        }
        // Only the start is compared, so "application/json; charset=utf-8" passes too.
        if (request.method == "POST" && request.header("content-type").rfind("application/json", 0) != 0) {
            send_error(response, 415, "input must be posted as application/json");
            return false;
        }
        return true;
    }

    bool get_state(const HttpRequest& request, HttpResponse& response, bool must_answer)
    {
        // Checked before any wait, so that a bad query is refused at once.
        const std::uint64_t serial = query_u64(request, "serial");
        const std::uint64_t tones = query_u64(request, "tones");
        // Waits only while the client is up to date: with since=7 and version 7 it is held, and
        // the wake that follows version 8 brings it back here to be answered. Without `since`, or
        // once the wait is over, the current state goes out even if nothing changed. The test is
        // for equality, so a `since` left from another run, even a higher one, is normally
        // answered at once.
        if (request.query.count("since") != 0 && !must_answer &&
            m_mailbox.version() == query_u64(request, "since")) {
            response.wait = kLongPoll;
            return false;
        }
        // The version may have moved since the test above; the snapshot carries its own version,
        // taken under one lock with the data, so the client's next `since` matches what it
        // received.
        const PanelSnapshot snap = m_mailbox.snapshot(serial, tones);
        send_json(response, state_json(snap, m_mac, m_session));
        return true;
    }

    void get_frame(HttpResponse& response)
    {
        std::vector<std::uint8_t> rgb;
        const std::uint64_t version = m_mailbox.frame(rgb);
        // The picture is encoded once per version, however many clients ask. The test for an empty
        // cache is needed because the black picture before the first publication has version 0,
        // the same as m_png_version's initial value.
        if (!m_png || m_png_version != version) {
            m_png = encode_png_rgb(rgb, PanelMailbox::kWidth, PanelMailbox::kHeight);
            m_png_version = version;
        }
        response.headers.emplace_back("Cache-Control", "no-store");
        response.headers.emplace_back("X-Frame-Version", std::to_string(version));
        response.content_type = "image/png";
        response.body.assign(reinterpret_cast<const char*>(m_png->data()), m_png->size());
    }

    static void get_asset(const HttpRequest& request, HttpResponse& response)
    {
        const WebAsset* asset = find_panel_web_asset(request.path);
        if (asset == nullptr) {
            send_error(response, 404, "no such page: " + request.path);
            return;
        }
        // Unlike the "no-store" of live data, this lets the browser keep a copy but makes it check
        // with the server before using it.
        response.headers.emplace_back("Cache-Control", "no-cache");
        response.content_type = std::string(asset->mime);
        response.body.assign(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size());
    }

    void post_touch(const HttpRequest& request, HttpResponse& response)
    {
        // With exceptions off, malformed JSON yields a discarded value, which is not an object and
        // so gets the same 400 as a missing coordinate. A release sent with "down" false must
        // carry x and y too, since they are checked first.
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
        // The cast drops the fraction after clamping, so x stays within 0 to 239 and y within 0 to
        // 319: x = -5 gives 0, 120.9 gives 120 and 300 gives 239.
        post(response, PanelInput{PanelInput::Kind::touch, static_cast<int>(x), static_cast<int>(y)});
    }

    // Success means queued, not yet applied: the simulation sees the input at a later poll. A full
    // queue or a closed mailbox gives 503.
    void post(HttpResponse& response, const PanelInput& input)
    {
        if (!m_mailbox.post_input(input)) {
            send_error(response, 503, "the panel is not taking input now");
            return;
        }
        response.status = 204;
    }

    PanelMailbox& m_mailbox;
    const std::string m_mac;
    const std::string m_session;
    HttpServer m_http;
    int m_port = 0;
    // The server's thread only.
    std::optional<std::vector<std::uint8_t>> m_png;
    std::uint64_t m_png_version = 0;
};

namespace {

// Tells one run of the simulator from the next behind the same port, so
// that a page left open across a restart starts afresh.
std::string new_session_id()
{
    std::random_device random;
    // Two numbers of eight hex digits each, and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", unsigned(random()), unsigned(random()));
    return text;
}

}  // namespace

// Port 0 is allowed and leaves the choice to the system; start() then replaces m_port with the
// port bound.
PanelUi::PanelUi(int port, PanelSources sources)
    : m_port(port), m_sources(std::move(sources)), m_session(new_session_id())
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
    // Kept in a local until bind() succeeds: if it throws, m_server stays empty and start() can be
    // tried again, rather than returning early as though the server were up.
    auto server = std::make_unique<Server>(m_mailbox, m_sources.mac, m_session);
    m_port = server->bind(m_port);
    m_server = std::move(server);
    // The lambda holds a plain pointer, so stop() has to remove the listener before it destroys
    // the server.
    m_mailbox.set_change_listener([server = m_server.get()] { server->wake(); });
    m_server->start();
}

// The order matters. Closing the mailbox first makes further input refused. Removing the listener
// takes the mailbox's lock, so a notification under way finishes first and none can follow. Only
// then is the server stopped and destroyed, as bump() could otherwise call wake() on a dead
// object. A second call does nothing, so the destructor may follow an explicit stop().
void PanelUi::stop()
{
    if (!m_server) {
        return;
    }
    m_mailbox.close();
    m_mailbox.set_change_listener(nullptr);
    m_server->stop();
    m_server.reset();
}

// When the port was given as 0, the real one appears here only after start().
std::string PanelUi::url() const { return "http://" + std::string(kHost) + ":" + std::to_string(m_port) + "/"; }

void PanelUi::on_serial_line(const std::string& text, Picos time)
{
    m_mailbox.add_serial_line(picos_to_ms(time), text);
}

void PanelUi::poll() { update(false); }

void PanelUi::flush() { update(true); }

void PanelUi::update(bool flushing)
{
    // Each source is optional; a missing one reads as zero, off or, for the picture, black.
    const Picos now = m_sources.now ? m_sources.now() : 0;
    // A flush comes as time stops: it must not make the clock look running.
    m_mailbox.set_time(picos_to_ms(now), !flushing);

    // m_inputs is tested as well as the flag, because take_inputs() clears the flag while
    // apply_inputs() may leave entries behind for a later poll.
    if (!flushing && (!m_inputs.empty() || m_mailbox.input_pending())) {
        apply_inputs(now);
    }

    const double tone = m_sources.tone_hz ? m_sources.tone_hz() : 0;
    const bool relay = m_sources.relay_on ? m_sources.relay_on() : false;
    const std::uint64_t lcd = m_sources.lcd_version ? m_sources.lcd_version() : 0;
    const bool status_moved = relay != m_relay || tone != m_tone || !m_published_once;
    // Every change seen becomes an event with its time, while the status holds only the latest
    // tone; a reader that comes late can still replay the changes in between.
    if (tone != m_tone) {
        m_mailbox.add_tone(picos_to_ms(now), tone);
    }
    m_tone = tone;
    m_relay = relay;

    bool frame_due = lcd != m_published_lcd || !m_published_once;
    if (frame_due) {
        const auto wall = std::chrono::steady_clock::now();
        // The picture is limited by wall time, since virtual time may run faster. The first
        // picture and a flush go out regardless, the latter because no later poll may come. When
        // one is put off, m_published_lcd keeps its old value, so the next poll finds the picture
        // still due.
        if (!flushing && m_published_once &&
            wall - m_last_frame_wall < std::chrono::milliseconds(1000) / kFramesPerSecond) {
            frame_due = false;  // a later poll takes it
        } else {
            m_last_frame_wall = wall;
            m_published_lcd = lcd;
        }
    }
    // A status change goes out at once, without the picture if that was put off. A new picture
    // also sends the status along, as the keys may have changed with the screen; publish_status()
    // ignores it when nothing differs.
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
        // The buffers are swapped, so m_frame now holds an older picture and must be filled afresh
        // before the next publication.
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

// Replays queued input no faster than the firmware can notice. The front entry stays queued when
// it comes too soon, and later entries wait behind it, so order is kept. If a touch and its
// release arrive in one poll, the touch is applied at `now`; the release then finds `held` at 0
// and waits for a poll at least kMinPress later.
void PanelUi::apply_inputs(Picos now)
{
    m_mailbox.take_inputs(m_inputs);
    while (!m_inputs.empty()) {
        const PanelInput input = m_inputs.front();
        const Picos held = now - m_last_change;
        if (input.kind == PanelInput::Kind::touch) {
            // The very first touch has no lift before it, so it need not wait.
            if (!m_finger_down && m_touched_once && held < kMinLift) {
                return;  // the lift before it has not been seen yet
            }
            if (m_sources.touch) {
                m_sources.touch(input.x, input.y);
            }
            // Only the landing of the finger restarts the time. Further touches of a drag move it
            // at once, and kMinPress counts from the first contact.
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
        // Reached also by a release with no finger down, which is dropped without calling the
        // source.
        m_inputs.pop_front();
    }
}

}  // namespace sim
