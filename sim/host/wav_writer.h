// A mono WAV file of 16-bit samples, written block by block (an hour of
// panel time is 160 million samples, never all in memory), through
// libsndfile.
#pragma once

#include <span>
#include <string>

namespace sim {

class WavWriter {
public:
    // Creates (or truncates) `path`; throws std::runtime_error with
    // libsndfile's message when it cannot.
    WavWriter(const std::string& path, unsigned sample_rate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Samples in [-1, 1] (beyond is clipped); throws std::runtime_error on
    // a short write.
    void write(std::span<const float> samples);

    // Completes the file's header; throws on failure. The destructor closes
    // too, but cannot report.
    void close();

private:
    struct File;
    File* m_file = nullptr;
    std::string m_path;
};

}  // namespace sim
