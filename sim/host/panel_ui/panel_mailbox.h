// The locked exchange between the simulation and the panel page's server.
//
// The simulation is single-threaded; the web server answers on threads of
// its own. They meet only here: the simulation publishes what the panel
// shows (screen, lamp, speaker, serial log, clock) and takes the input the
// browser posted; the server threads read the latest publication and queue
// input. Every member is safe to call from any thread. Nothing here calls
// back into the simulation.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// A key the screen shows, in screen pixels (top-left corner and size).
struct PanelKey {
    std::string label;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PanelKey&) const = default;
};

// What changes slowly and is sent whole.
struct PanelStatus {
    bool relay_on = false;
    double tone_hz = 0;
    std::vector<PanelKey> keys;

    bool operator==(const PanelStatus&) const = default;
};

struct PanelToneEvent {
    std::uint64_t seq = 0;  // 1, 2, 3, ... in order of change
    double t_ms = 0;        // virtual time of the change
    double hz = 0;          // 0: silent from then on
};

struct PanelSerialLine {
    std::uint64_t seq = 0;
    double t_ms = 0;
    std::string text;
};

struct PanelInput {
    enum class Kind { touch, release };
    Kind kind = Kind::touch;
    int x = 0;
    int y = 0;
};

// A consistent copy of everything but the picture. The sequences hold only
// entries newer than the cursors the reader passed.
struct PanelSnapshot {
    bool running = false;
    std::uint64_t version = 0;
    std::uint64_t frame_version = 0;
    double time_ms = 0;
    PanelStatus status;
    std::vector<PanelSerialLine> serial;
    std::vector<PanelToneEvent> tones;
};

class PanelMailbox {
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 320;
    static constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;
    // Older entries are dropped; a page that was away that long only
    // misses history.
    static constexpr std::size_t kMaxSerialLines = 2000;
    static constexpr std::size_t kMaxToneEvents = 512;
    static constexpr std::size_t kMaxInputs = 1024;
    // A simulation that has not set the time for this long of wall time is
    // standing still (or gone).
    static constexpr std::chrono::milliseconds kStoppedAfter{300};

    PanelMailbox();

    // --- Simulation side -------------------------------------------------
    // Takes the picture (RGB888, rows from the top, kFrameBytes long) by
    // swapping buffers: `rgb` comes back holding an older picture.
    void publish_frame(std::vector<std::uint8_t>& rgb);
    // Returns whether anything differed from the last publication.
    bool publish_status(const PanelStatus& status);
    void add_tone(double t_ms, double hz);
    void add_serial_line(double t_ms, std::string text);
    // The clock moves on every poll; it alone wakes no reader. `running`:
    // the simulation goes on (false: the time is only brought up to date).
    void set_time(double t_ms, bool running = true);

    // Cheap test for the simulation's poll: is there input to take?
    bool input_pending() const { return m_input_pending.load(std::memory_order_acquire); }
    // Moves all queued input, oldest first, to the end of `out`.
    void take_inputs(std::deque<PanelInput>& out);

    // Called, under the mailbox's lock, after every change that wakes
    // readers: it must be quick and must not call back into the mailbox.
    void set_change_listener(std::function<void()> listener);

    // --- Server side -----------------------------------------------------
    std::uint64_t version() const;
    // Returns false when the queue is full (the browser is far ahead of a
    // stalled simulation) or the mailbox is closed.
    bool post_input(const PanelInput& input);

    // Blocks until the version moves past `seen`, the timeout passes or the
    // mailbox is closed; returns the current version.
    std::uint64_t wait_for_change(std::uint64_t seen, std::chrono::milliseconds timeout);
    PanelSnapshot snapshot(std::uint64_t serial_after, std::uint64_t tones_after) const;
    // Copies the latest picture (black before the first) and returns its
    // frame version.
    std::uint64_t frame(std::vector<std::uint8_t>& rgb) const;

    // Wakes every waiting reader for good (the server is stopping).
    void close();
    bool closed() const;

private:
    void bump();  // with m_mutex held

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    std::uint64_t m_version = 0;
    std::uint64_t m_frame_version = 0;
    std::vector<std::uint8_t> m_frame;
    PanelStatus m_status;
    std::deque<PanelToneEvent> m_tones;
    std::uint64_t m_next_tone_seq = 1;
    std::deque<PanelSerialLine> m_serial;
    std::uint64_t m_next_serial_seq = 1;
    std::deque<PanelInput> m_inputs;
    std::atomic<bool> m_input_pending{false};
    std::atomic<double> m_time_ms{0};
    // steady_clock ticks of the last set_time, 0 before the first.
    std::atomic<std::chrono::steady_clock::rep> m_time_set_at{0};
    std::function<void()> m_listener;
};

}  // namespace sim
