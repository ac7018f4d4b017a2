// The virtual panel: a web page, served on 127.0.0.1, that shows the
// simulated panel as a user would see it and takes touches from the mouse
// or a finger.
//
// The page shows the screen at twice its size, the relay as a lamp ("door
// open"), the speaker's tone as a note (and plays it once the user enables
// sound), the serial log, the MAC address and the panel's virtual time.
//
// Threads: the HTTP server runs on threads of its own and never touches the
// simulation. The simulation calls poll() from its host poll on the main
// thread (about every millisecond of virtual time, and about every
// millisecond of wall time while it sleeps); poll() applies the input the
// browser queued, through PanelSources, and publishes what changed into a
// PanelMailbox that the server threads read. The screen is published at
// most kFramesPerSecond times a second of wall time; lamp and speaker
// changes at once.
//
// HTTP interface (JSON bodies; the page is the only intended client), served
// by HttpServer with its bounds on slow and idle clients and body sizes:
//   GET  /                 the page (and /panel.js, /panel.css, /favicon.svg)
//   GET  /state            {"session", "running", "version", "frame",
//                           "time_ms", "mac", "relay",
//                           "tone_hz", "keys":[{"label","x","y","width","height"}],
//                           "serial":[{"seq","t_ms","text"}], "tones":[{"seq","t_ms","hz"}]}
//                          "session" is new in every run of the simulator;
//                          "running" is false while the simulation has not
//                          polled for kStoppedAfter of wall time (a control
//                          client has not asked it to run).
//                          ?since=V waits (up to kLongPoll) until the version
//                          differs from V; ?serial=N and ?tones=M return only
//                          entries with a larger seq.
//   GET  /frame            the screen as PNG (header X-Frame-Version)
//   POST /touch            {"x":X,"y":Y} finger down or moved at screen pixel
//                          X,Y (clamped to the screen); "down":false lifts it
//   POST /release          finger lifted
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/time.h"
#include "sim/host/panel_ui/panel_mailbox.h"

namespace sim {

// How the panel UI reaches the simulation. Every function is called on the
// simulation's thread, from poll(). Any may be left empty: the page then
// shows a black screen, a dark lamp, silence, no keys, or time 0, and an
// empty touch/release drops the input.
struct PanelSources {
    // The screen as RGB888, rows from the top: resize to 240*320*3 and fill.
    std::function<void(std::vector<std::uint8_t>& rgb)> lcd_frame;
    // Changes whenever the screen may have changed (a write counter will
    // do); lcd_frame is only called when it moved.
    std::function<std::uint64_t()> lcd_version;
    std::function<bool()> relay_on;
    // The speaker's tone now, 0 when silent.
    std::function<double()> tone_hz;
    // Finger down or moved at screen pixel (x, y), always on the screen.
    std::function<void(int x, int y)> touch;
    std::function<void()> release;
    // The keys the screen shows now (empty while they are hidden), with
    // their labels; read along with every publication.
    std::function<std::vector<PanelKey>()> keys;
    // Virtual time.
    std::function<Picos()> now;
    // Shown as it stands, e.g. "02-4B-56-00-00-01".
    std::string mac;
};

class PanelUi {
public:
    static constexpr int kFramesPerSecond = 30;
    // A press or a lift shorter than the touch driver's debounce would be
    // lost. A quick click in the browser arrives as a down and an up within
    // the same millisecond, so each state is held at least this long in
    // virtual time before the next change is applied (the down needs seven
    // 4 ms samples, the up three).
    static constexpr Picos kMinPress = from_ms(60);
    static constexpr Picos kMinLift = from_ms(40);
    // How long GET /state?since=V waits for a change.
    static constexpr std::chrono::milliseconds kLongPoll{250};
    static constexpr std::chrono::milliseconds kStoppedAfter = PanelMailbox::kStoppedAfter;

    // `port` 0 picks a free port (see port()).
    PanelUi(int port, PanelSources sources);
    ~PanelUi();
    PanelUi(const PanelUi&) = delete;
    PanelUi& operator=(const PanelUi&) = delete;

    // Binds 127.0.0.1:port and starts serving. Throws std::runtime_error
    // with a readable message when the port cannot be had.
    void start();
    // Simulation thread: applies input, publishes changes. Cheap when
    // nothing changed.
    void poll();
    // Simulation thread, as time stops (a control client is about to be
    // waited for): publishes what poll() has held back for the frame rate,
    // so that a page shows the screen as it stands; applies no input.
    void flush();
    // Stops serving and joins the server thread; waiting requests end.
    void stop();

    int port() const { return m_port; }
    // Different in every run; the page starts afresh when it changes.
    const std::string& session() const { return m_session; }
    std::string url() const;  // "http://127.0.0.1:8000/"

    // A complete line of the panel's log port (SerialLog listener). Any
    // thread.
    void on_serial_line(const std::string& text, Picos time);

    PanelMailbox& mailbox() { return m_mailbox; }

private:
    class Server;

    void update(bool flushing);
    void apply_inputs(Picos now);
    void publish(bool with_frame);

    int m_port;
    PanelSources m_sources;
    PanelMailbox m_mailbox;
    const std::string m_session;
    std::unique_ptr<Server> m_server;

    // Simulation thread only.
    std::deque<PanelInput> m_inputs;
    bool m_finger_down = false;
    bool m_touched_once = false;
    Picos m_last_change = 0;
    bool m_published_once = false;
    std::uint64_t m_published_lcd = 0;
    std::chrono::steady_clock::time_point m_last_frame_wall{};
    bool m_relay = false;
    double m_tone = 0;
    std::vector<std::uint8_t> m_frame;
};

}  // namespace sim
