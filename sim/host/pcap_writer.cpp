/*
 * Writes Ethernet frames to a capture file through libpcap, using a handle that has no live
 * interface behind it and serves only to describe the file's format.
 */
#include "sim/host/pcap_writer.h"

#include <pcap/pcap.h>

#include <stdexcept>

namespace sim {

namespace {
constexpr int kSnapLength = 65535;
}

PcapWriter::PcapWriter(const std::string& path)
{
    m_pcap = pcap_open_dead_with_tstamp_precision(DLT_EN10MB, kSnapLength, PCAP_TSTAMP_PRECISION_NANO);
    if (!m_pcap) {
        throw std::runtime_error("--pcap " + path + ": cannot set up a capture");
    }
    m_dumper = pcap_dump_open(m_pcap, path.c_str());
    if (!m_dumper) {
        // Copied first, because the text lives inside the handle that is closed next.
        const std::string reason = pcap_geterr(m_pcap);
        pcap_close(m_pcap);
        throw std::runtime_error("--pcap " + path + ": " + reason);
    }
}

PcapWriter::~PcapWriter()
{
    pcap_dump_close(m_dumper);
    pcap_close(m_pcap);
}

void PcapWriter::write(Picos time, std::span<const std::uint8_t> frame)
{
    pcap_pkthdr header{};
    // Picoseconds to nanoseconds, then split: 2'500'000'000'000 ps gives 2 s and 500'000'000 ns.
    const Picos ns = time / 1000;
    header.ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    header.ts.tv_usec = static_cast<suseconds_t>(ns % 1'000'000'000);  // nanoseconds in this file
    header.caplen = static_cast<bpf_u_int32>(frame.size());
    header.len = static_cast<bpf_u_int32>(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(m_dumper), &header, frame.data());
    pcap_dump_flush(m_dumper);
}

}  // namespace sim
