/*
 * Streams float samples into a mono 16-bit WAV file through libsndfile. A non-null m_file means
 * the file is open: write() demands it, and close() and the destructor do nothing without it.
 */
#include "sim/host/wav_writer.h"

#include <sndfile.h>

#include <stdexcept>

namespace sim {

struct WavWriter::File {
    SNDFILE* handle;
};

WavWriter::WavWriter(const std::string& path, unsigned sample_rate) : m_path(path)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* handle = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!handle) {
        throw std::runtime_error("cannot write the audio file '" + path + "': " + sf_strerror(nullptr));
    }
    // Out-of-range floats are clipped rather than wrapped.
    sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_file = new File{handle};
}

WavWriter::~WavWriter()
{
    if (m_file) {
        sf_close(m_file->handle);
        delete m_file;
    }
}

void WavWriter::write(std::span<const float> samples)
{
    if (!m_file) {
        throw std::logic_error("the audio file '" + m_path + "' is already closed");
    }
    const sf_count_t count = static_cast<sf_count_t>(samples.size());
    // With one channel a frame is one sample, so the sample count serves as the frame count.
    if (sf_writef_float(m_file->handle, samples.data(), count) != count) {
        throw std::runtime_error("writing the audio file '" + m_path + "' failed: " + sf_strerror(m_file->handle));
    }
}

void WavWriter::close()
{
    if (!m_file) {
        return;
    }
    File* file = m_file;
    // Cleared before the result is known, so that the destructor does not close the handle again
    // after a throw.
    m_file = nullptr;
    const int status = sf_close(file->handle);
    delete file;
    if (status != 0) {
        // The handle is gone by now, so the message comes from the status number.
        throw std::runtime_error("closing the audio file '" + m_path + "' failed: " + sf_error_number(status));
    }
}

}  // namespace sim
