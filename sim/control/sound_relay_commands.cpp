// relay and sound: what the door lock and the speaker did.
#include "sim/control/sound_relay_commands.h"

#include <cmath>
#include <vector>

#include "sim/board/relay.h"
#include "sim/board/speaker.h"
#include "sim/control/control_server.h"
#include "sim/host/wav_writer.h"

namespace sim {

namespace {

double ms_of(Picos t) { return std::round(static_cast<double>(t) / kPicosPerUs) / 1000.0; }

// Samples rendered at a time, which keeps the buffer the same size however long the recording is.
constexpr std::size_t kAudioBlock = 4096;

}  // namespace

void add_sound_relay_commands(ControlServer& server, const Speaker& speaker, const Relay& relay)
{
    server.add_command("relay", [&server, &relay](const ControlServer::Json&) {
        ControlServer::Json history = ControlServer::Json::array();
        for (const Relay::Change& change : relay.history()) {
            history.push_back(ControlServer::Json::array({ms_of(change.time), change.on}));
        }
        server.reply({{"on", relay.on()}, {"history", std::move(history)}, {"dropped", relay.dropped()}});
    });

    server.add_command("sound", [&server, &speaker](const ControlServer::Json&) {
        ControlServer::Json tones = ControlServer::Json::array();
        for (const Speaker::Tone& tone : speaker.audible_tones()) {
            tones.push_back(ControlServer::Json::array(
                {ms_of(tone.start), ms_of(tone.length), static_cast<std::int64_t>(std::lround(tone.hz))}));
        }
        server.reply({{"tones", std::move(tones)}, {"dropped", speaker.dropped_audible()}});
    });
}

void save_audio(const Speaker& speaker, const std::string& path, Picos end)
{
    // The product needs 128 bits: in 64 it would overflow after about 418 seconds of panel time.
    // The division drops a sample begun but not finished, so 1.5 ms gives 66 samples, not 66.15.
    const std::uint64_t samples =
        static_cast<std::uint64_t>(static_cast<unsigned __int128>(end) * kAudioSampleRate / kPicosPerSecond);
    WavWriter wav(path, kAudioSampleRate);
    std::vector<float> block(kAudioBlock);
    for (std::uint64_t first = 0; first < samples; first += kAudioBlock) {
        // The last block may be shorter: 10,000 samples go out as 4096, 4096 and 1808.
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kAudioBlock, samples - first));
        std::span<float> part(block.data(), count);
        // `first` counts from the start of the recording, not of the block, so successive blocks
        // join up in time.
        speaker.render(first, part, kAudioSampleRate);
        wav.write(part);
    }
    wav.close();
}

}  // namespace sim
