/*
 * Keeps the latest picture, status and clock plus bounded queues of tones, serial lines and input,
 * so that two sides can trade them without calling each other. A publication changes its field
 * under m_mutex and then goes through bump(), which moves the version, wakes blocked readers and
 * calls the listener. Input flows the other way, from post_input() to take_inputs(), and leaves
 * the version alone. The clock is kept in atomics outside the lock.
 */
#include "sim/host/panel_ui/panel_mailbox.h"

#include <algorithm>

namespace sim {

PanelMailbox::PanelMailbox() : m_frame(kFrameBytes, 0) {}

// The listener runs with m_mutex held, and the mutex is not recursive, so a listener that calls a
// locking member of the mailbox would deadlock.
void PanelMailbox::bump()
{
    ++m_version;
    m_changed.notify_all();
    if (m_listener) {
        m_listener();
    }
}

void PanelMailbox::set_time(double t_ms, bool running)
{
    m_time_ms.store(t_ms, std::memory_order_relaxed);
    // With `running` false the old stamp stays, so a snapshot stops reporting a running simulation
    // once kStoppedAfter has passed since the last running call.
    if (running) {
        m_time_set_at.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                            std::memory_order_relaxed);
    }
}

void PanelMailbox::set_change_listener(std::function<void()> listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

std::uint64_t PanelMailbox::version() const
{
    std::lock_guard lock(m_mutex);
    return m_version;
}

void PanelMailbox::publish_frame(std::vector<std::uint8_t>& rgb)
{
    rgb.resize(kFrameBytes);
    std::lock_guard lock(m_mutex);
    m_frame.swap(rgb);
    ++m_frame_version;
    bump();
}

bool PanelMailbox::publish_status(const PanelStatus& status)
{
    std::lock_guard lock(m_mutex);
    if (status == m_status) {
        return false;
    }
    m_status = status;
    bump();
    return true;
}

void PanelMailbox::add_tone(double t_ms, double hz)
{
    std::lock_guard lock(m_mutex);
    m_tones.push_back({m_next_tone_seq++, t_ms, hz});
    // The 513th tone pushes out the oldest; numbering goes on, so a reader's cursor stays valid
    // across the gap.
    if (m_tones.size() > kMaxToneEvents) {
        m_tones.pop_front();
    }
    bump();
}

void PanelMailbox::add_serial_line(double t_ms, std::string text)
{
    std::lock_guard lock(m_mutex);
    m_serial.push_back({m_next_serial_seq++, t_ms, std::move(text)});
    if (m_serial.size() > kMaxSerialLines) {
        m_serial.pop_front();
    }
    bump();
}

void PanelMailbox::take_inputs(std::deque<PanelInput>& out)
{
    std::lock_guard lock(m_mutex);
    out.insert(out.end(), m_inputs.begin(), m_inputs.end());
    m_inputs.clear();
    // Cleared under the same lock as the queue: a post is either in this batch or sets the flag
    // again afterwards.
    m_input_pending.store(false, std::memory_order_release);
}

bool PanelMailbox::post_input(const PanelInput& input)
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_inputs.size() >= kMaxInputs) {
        return false;
    }
    m_inputs.push_back(input);
    m_input_pending.store(true, std::memory_order_release);
    return true;
}

std::uint64_t PanelMailbox::wait_for_change(std::uint64_t seen, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping, so a change made before the call returns at once.
    m_changed.wait_for(lock, timeout, [&] { return m_closed || m_version != seen; });
    return m_version;
}

PanelSnapshot PanelMailbox::snapshot(std::uint64_t serial_after, std::uint64_t tones_after) const
{
    PanelSnapshot snap;
    std::lock_guard lock(m_mutex);
    snap.version = m_version;
    snap.frame_version = m_frame_version;
    snap.time_ms = m_time_ms.load(std::memory_order_relaxed);
    const auto set_at = m_time_set_at.load(std::memory_order_relaxed);
    // A zero stamp means no running set_time yet, which counts as standing still.
    snap.running = set_at != 0 && std::chrono::steady_clock::now().time_since_epoch() -
                                          std::chrono::steady_clock::duration(set_at) < kStoppedAfter;
    snap.status = m_status;
    // Both sequences are sorted by seq, so the new part is a suffix.
    auto newer_serial = std::find_if(m_serial.begin(), m_serial.end(),
                                     [&](const PanelSerialLine& line) { return line.seq > serial_after; });
    snap.serial.assign(newer_serial, m_serial.end());
    auto newer_tone = std::find_if(m_tones.begin(), m_tones.end(),
                                   [&](const PanelToneEvent& tone) { return tone.seq > tones_after; });
    snap.tones.assign(newer_tone, m_tones.end());
    return snap;
}

std::uint64_t PanelMailbox::frame(std::vector<std::uint8_t>& rgb) const
{
    std::lock_guard lock(m_mutex);
    rgb = m_frame;
    return m_frame_version;
}

void PanelMailbox::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

bool PanelMailbox::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

}  // namespace sim
