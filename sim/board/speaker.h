// The panel's speaker, driven by a timer half in PWM mode through the pin
// that carries its output.
//
// Modelled: while the half is counting in PWM mode and the pin is handed
// to the timer (alternate function, digital enable), the speaker plays a pulse
// train of clock / (load + 1) Hz whose pulses are high for the fraction of
// each period that the timer's match, load and level-inversion settings
// make. At every change of any of these (a PWM parameter, the clock, the
// pin's owner) the tone being recorded ends and, if the speaker still
// sounds, a new one begins: tones are kept as segments (start, length,
// frequency, duty), one per setting, never merged, so a tune's notes and
// their timing can be read back exactly. No event is scheduled per edge.
//
// The recent segments are kept, the 40 kHz rests and silent duty cycles
// (0 or 100 %) included; audible() tells which a listener would hear. The
// rendering into samples (for a WAV file) plays audible tones only: a
// 40 kHz pulse train sampled at 44.1 kHz would fold back to an audible
// whine that the real speaker never makes.
//
// Not modelled: the speaker's own response (the samples are the drive
// waveform, box-filtered to the sample rate), a pin handed to the timer
// while the half is in another mode (silent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/core/time.h"
#include "sim/mcu/gptimer.h"

namespace sim {

class Gpio;
class Scheduler;

class Speaker {
public:
    // Above this a tone is inaudible (the firmware's rests are 40 kHz).
    static constexpr double kHearingLimitHz = 20000;

    struct Tone {
        Picos start = 0;
        Picos length = 0;
        double hz = 0;
        double duty = 0;  // fraction of each period the pin is high
        bool audible() const;
        Picos end() const { return start + length; }
        bool operator==(const Tone&) const = default;
    };

    // Called at every change of what the speaker plays: the tone that
    // starts now, or nullopt for silence (for a live view of the panel).
    using Listener = std::function<void(const std::optional<Tone>& now_playing)>;

    // Takes the timer's PWM hook and follows the pin's configuration; the
    // timer and the port must outlive the speaker.
    Speaker(Scheduler& scheduler, GpTimer& timer, GpTimer::Half half, Gpio& port, unsigned pin);
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    void set_listener(Listener listener) { m_listener = std::move(listener); }

    // The last kToneHistory ended segments are kept and older ones are
    // dropped, so that a long run does not grow without bound, unless the
    // whole run's sound is wanted (--audio): set_history_limit(SIZE_MAX).
    static constexpr std::size_t kToneHistory = 10000;
    void set_history_limit(std::size_t limit) { m_history_limit = limit; }
    // Audible tones dropped from the front of the window so far.
    std::uint64_t dropped_audible() const { return m_dropped_audible; }

    // Every segment kept, in time order; the one sounding now (if any)
    // last, with its length up to now.
    std::vector<Tone> tones() const;
    std::vector<Tone> audible_tones() const;
    // What sounds now.
    std::optional<Tone> playing() const;

    // Fills `out` with the samples at `rate` Hz that start at sample number
    // `first` (sample n covers [n / rate, (n + 1) / rate) seconds of panel
    // time): each is the average of the audible drive waveform over its
    // interval, with the pulse train's mean removed, scaled to [-1, 1].
    // Silence is 0. A tone still sounding counts as lasting until now.
    void render(std::uint64_t first, std::span<float> out, unsigned rate) const;

private:
    // Recomputes whether and what the speaker plays, after any change.
    void update();
    void start_tone(double hz, double duty);
    void end_tone();
    Picos now() const;

    Scheduler& m_scheduler;
    GpTimer& m_timer;
    GpTimer::Half m_half;
    Gpio& m_port;
    unsigned m_pin;

    std::deque<Tone> m_tones;    // ended segments, the last m_history_limit
    std::size_t m_history_limit = kToneHistory;
    std::uint64_t m_dropped_audible = 0;
    std::optional<Tone> m_open;  // the one sounding, length not yet known
    Listener m_listener;
};

}  // namespace sim
