// The speaker's and the relay's control requests, and the audio file at
// exit.
//
//   {"cmd":"relay"}  replies "on" (the relay now) and "history", the last
//                    10,000 changes as [t_ms, on], and "dropped", how many
//                    older ones are gone
//   {"cmd":"sound"}  replies "tones": the audible tones among the speaker's
//                    last 10,000 settings as [t_ms, duration_ms, hz], in
//                    time order, and "dropped", the older audible ones gone;
//                    a tone still sounding is included with its duration
//                    so far
//
// Times are milliseconds of panel time, to the microsecond (fractions are
// kept: a note starts at a step interrupt, a few microseconds after the
// 5 ms mark). Frequencies are rounded to the nearest Hz. The rests
// (40 kHz) and pulse trains of zero width are not tones anyone hears and
// are left out.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/time.h"

namespace sim {

class ControlServer;
class Relay;
class Speaker;

void add_sound_relay_commands(ControlServer& server, const Speaker& speaker, const Relay& relay);

// Writes what the speaker played from time 0 until `end` as a 44.1 kHz
// mono 16-bit WAV file (--audio). Throws std::runtime_error with a readable
// message when the file cannot be written.
void save_audio(const Speaker& speaker, const std::string& path, Picos end);

inline constexpr unsigned kAudioSampleRate = 44100;

}  // namespace sim
