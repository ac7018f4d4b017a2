// --pcap: every frame on the panel's cable, both directions, in a capture
// file that Wireshark and tshark read. Time stamps are the panel's virtual
// time, to the nanosecond, so a capture of a run is as repeatable as the run.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sim/core/time.h"

struct pcap;
struct pcap_dumper;

namespace sim {

class PcapWriter {
public:
    // Throws std::runtime_error with a readable message when the file
    // cannot be created.
    explicit PcapWriter(const std::string& path);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // Each frame reaches the file at once, so a capture read while the
    // simulator runs (or after it was killed) is whole up to its last frame.
    void write(Picos time, std::span<const std::uint8_t> frame);

private:
    struct pcap* m_pcap = nullptr;
    struct pcap_dumper* m_dumper = nullptr;
};

}  // namespace sim
