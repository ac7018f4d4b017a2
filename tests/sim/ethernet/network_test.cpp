// The network wiring and its back ends, through the MAC model's registers
// and a stepped clock: slirp answering in virtual time, the capture file as
// libpcap reads it back, the cable, the option values.
#include "sim/host/network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/core/diag.h"
#include "sim/host/null_backend.h"
#include "sim/host/slirp_backend.h"
#include "sim/mcu/ethernet.h"

namespace {

using sim::EthernetMac;
using sim::Picos;
using Bytes = std::vector<std::uint8_t>;

// Drives a MAC model by register writes, carries its frames to a back end, and checks the replies,
// the capture file and when host pacing starts and stops. Free functions build raw frames byte by
// byte. In the fixture, wire() has to run first: it creates the network, raises the link and
// enables both directions. After that send() pushes a frame out, received() drains the replies,
// and step() lets time pass while polling the host. They share one scheduler, so virtual time
// moves only when a test advances it. The two option tests need no fixture and feed strings
// straight to the parsers.
struct FixedClock : sim::ClockTree {
    std::uint64_t system_hz() const override { return 50'000'000; }
};

// wire() writes this same address into the MAC's registers, so the two must change together.
const Bytes kPanelMac = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x01};

// Stores the high byte first, as network headers want it: 0x0806 becomes 08 06. Bits above the low
// 16 are dropped, and the caller must make sure that at + 1 is still inside the buffer.
void put16(Bytes& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

unsigned get16(const Bytes& b, std::size_t at) { return unsigned{b[at]} << 8 | b[at + 1]; }

// The payload starts as zeros, and the builders rely on that for each field they leave unset.
// Padding and check sequence are absent: wire() turns both on in the transmitter.
Bytes ethernet(const Bytes& dest, unsigned type, std::size_t payload)
{
    Bytes f(14 + payload, 0);
    std::copy(dest.begin(), dest.end(), f.begin());
    std::copy(kPanelMac.begin(), kPanelMac.end(), f.begin() + 6);
    put16(f, 12, type);
    return f;
}

// A DHCP discover as a client without an address sends it.
Bytes dhcp_discover(std::uint32_t xid)
{
    // 236 bytes of fixed fields and 4 of magic cookie, then 4 bytes of options. With the 14, 20
    // and 8 byte headers the frame comes to 286 bytes.
    const std::size_t bootp = 240 + 4;
    Bytes f = ethernet(Bytes(6, 0xFF), 0x0800, 20 + 8 + bootp);
    std::uint8_t* ip = &f[14];
    ip[0] = 0x45;
    put16(f, 16, static_cast<unsigned>(20 + 8 + bootp));
    ip[8] = 64;
    ip[9] = 17;
    // The broadcast destination has to be in place before the header is summed below; the source
    // stays 0.0.0.0.
    std::fill(ip + 16, ip + 20, 0xFF);
    unsigned sum = 0;
    for (int i = 0; i < 20; i += 2) {
        sum += unsigned{ip[i]} << 8 | ip[i + 1];
    }
    // The words add up to 0x2861F, and folding the carry back gives 0x861F + 2 = 0x8621. Its
    // complement, 0x79DE, goes into the checksum field, which was still zero while summing. One
    // fold is enough for this header because the result carries no further.
    sum = (sum & 0xFFFF) + (sum >> 16);
    put16(f, 24, ~sum & 0xFFFF);
    put16(f, 34, 68);
    put16(f, 36, 67);
    // The UDP checksum at offset 40 stays zero, which in IPv4 means that none was computed.
    put16(f, 38, static_cast<unsigned>(8 + bootp));
    std::uint8_t* b = &f[42];
    b[0] = 1;  // request
    b[1] = 1;  // Ethernet
    b[2] = 6;
    b[4] = static_cast<std::uint8_t>(xid >> 24);
    b[5] = static_cast<std::uint8_t>(xid >> 16);
    b[6] = static_cast<std::uint8_t>(xid >> 8);
    b[7] = static_cast<std::uint8_t>(xid);
    std::copy(kPanelMac.begin(), kPanelMac.end(), b + 28);
    // The magic cookie, then option 53 (message type) of length 1 with value 1 for discover, then
    // the end mark.
    const std::uint8_t tail[] = {99, 130, 83, 99, 53, 1, 1, 255};
    std::copy(std::begin(tail), std::end(tail), b + 236);
    return f;
}

Bytes arp_request(const char* sender, const char* target)
{
    Bytes f = ethernet(Bytes(6, 0xFF), 0x0806, 28);
    // Ethernet and IPv4 with their address lengths 6 and 4, then operation 1, a request. The
    // target's hardware address at offset 32 stays zero, being what is asked for.
    const std::uint8_t head[] = {0, 1, 8, 0, 6, 4, 0, 1};
    std::copy(std::begin(head), std::end(head), f.begin() + 14);
    std::copy(kPanelMac.begin(), kPanelMac.end(), f.begin() + 22);
    inet_pton(AF_INET, sender, &f[28]);
    inet_pton(AF_INET, target, &f[38]);
    return f;
}

std::string dotted(const Bytes& b, std::size_t at)
{
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &b[at], text, sizeof text);
    return text;
}

class NetworkTest : public ::testing::Test {
protected:
    ~NetworkTest() override
    {
        // Closes the capture before its file is removed. It also ends the network while the
        // realtime vector still exists: that member is declared later, so it would otherwise be
        // destroyed first, and the pacing callback writes to it.
        network.reset();
        if (!pcap_path.empty()) {
            std::remove(pcap_path.c_str());
        }
    }

    // Call once at the start of a test, since send() and step() depend on it. The network takes
    // ownership of the back end and of the capture writer; without capture the writer is null and
    // pcap_path stays empty, so the destructor has nothing to remove.
    void wire(std::unique_ptr<sim::NetBackend> backend, bool capture = false)
    {
        std::unique_ptr<sim::PcapWriter> pcap;
        if (capture) {
            // mkstemp fills in the X's in place, so this must be a writable array. Only the unique
            // name is wanted: the descriptor is closed and the writer is given the path.
            char name[] = "/tmp/kv_network_test_XXXXXX";
            const int fd = mkstemp(name);
            ASSERT_GE(fd, 0);
            close(fd);
            pcap_path = name;
            pcap = std::make_unique<sim::PcapWriter>(pcap_path);
        }
        network = std::make_unique<sim::Network>(mac, scheduler, std::move(backend), std::move(pcap),
                                                 [this](bool on) { realtime.push_back(on); });
        // The address goes in lowest byte first: 0x00564B02 holds 02 4B 56 00 and 0x0100 holds 00
        // 01.
        mac.write(EthernetMac::kIa0, 0x00564B02, 4);
        mac.write(EthernetMac::kIa1, 0x0100, 4);
        mac.set_link(true);
        mac.write(EthernetMac::kRctl, EthernetMac::kRctlRxEn | EthernetMac::kRctlAmul | EthernetMac::kRctlRstFifo, 4);
        mac.write(EthernetMac::kTctl, EthernetMac::kTctlTxEn | EthernetMac::kTctlPadEn | EthernetMac::kTctlCrc, 4);
    }

    // Through the transmit FIFO, then until the frame has left.
    void send(const Bytes& frame)
    {
        // The FIFO record opens with the payload length, low byte first and without the 14 header
        // bytes, so a frame must have at least those. A 42 byte ARP request gives 28, stored as 1C
        // 00.
        Bytes record{static_cast<std::uint8_t>(frame.size() - 14), static_cast<std::uint8_t>((frame.size() - 14) >> 8)};
        record.insert(record.end(), frame.begin(), frame.end());
        // The FIFO takes whole words, so the record is rounded up with zeros: 2 + 42 = 44 bytes is
        // 11 words already, while 45 would become 48.
        record.resize((record.size() + 3) / 4 * 4, 0);
        for (std::size_t i = 0; i < record.size(); i += 4) {
            mac.write(EthernetMac::kData,
                      record[i] | record[i + 1] << 8 | record[i + 2] << 16 | std::uint32_t{record[i + 3]} << 24, 4);
        }
        mac.write(EthernetMac::kTr, 1, 4);
        // The busy bit clears only as scheduled events run, so jump from deadline to deadline. The
        // dereference relies on an event being pending for as long as the bit is set.
        while (mac.read(EthernetMac::kTr, 4) & 1u) {
            scheduler.advance_to(*scheduler.next_deadline());
        }
    }

    // Lets virtual time pass the way the CPU does: host polls every ms.
    void step(Picos span)
    {
        const Picos end = scheduler.now() + span;
        while (scheduler.now() < end) {
            // The last slice is cut to end exactly on the requested instant, and the host is
            // polled after that one too.
            scheduler.advance_to(std::min(end, scheduler.now() + sim::from_ms(1)));
            network->poll();
        }
    }

    // The frames waiting in the receive FIFO, without length and check sequence.
    std::vector<Bytes> received()
    {
        std::vector<Bytes> frames;
        while (mac.read(EthernetMac::kNp, 4) & 0x3F) {
            // The first word carries the length in its low half and the first two frame bytes in
            // its high half, which is why the loop below starts at 4.
            const std::uint32_t first = mac.read(EthernetMac::kData, 4);
            const std::size_t length = first & 0xFFFF;
            Bytes bytes{static_cast<std::uint8_t>(first >> 16), static_cast<std::uint8_t>(first >> 24)};
            for (std::size_t n = 4; n < length; n += 4) {
                const std::uint32_t word = mac.read(EthernetMac::kData, 4);
                for (int k = 0; k < 4; ++k) {
                    bytes.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
                }
            }
            // The length counts its own 2 bytes and the 4 of the check sequence. For a 60 byte
            // frame it is 66: 16 more words make 66 bytes here, and the cut drops the check
            // sequence and the fill of the last word.
            bytes.resize(length - 2 - 4);
            frames.push_back(bytes);
        }
        return frames;
    }

    sim::Scheduler scheduler;
    FixedClock clock;
    // Built from the two members above, so they must stay declared before it.
    EthernetMac mac{scheduler, clock};
    std::unique_ptr<sim::Network> network;
    std::vector<bool> realtime;
    std::string pcap_path;
};

TEST_F(NetworkTest, SlirpOffersTheQemuAddressInVirtualTime)
{
    wire(std::make_unique<sim::SlirpBackend>(scheduler, std::vector<sim::NetForward>{}));
    send(dhcp_discover(0x12345678));
    const Picos sent_at = scheduler.now();
    const auto frames = received();
    ASSERT_EQ(frames.size(), 1u) << "the offer comes with the discover, no host time involved";
    const Bytes& offer = frames[0];
    // Guards the fixed offsets read below, which all lie within the headers and the fixed part of
    // the reply.
    ASSERT_GE(offer.size(), 42u + 240);
    EXPECT_EQ(Bytes(offer.begin() + 42 + 28, offer.begin() + 42 + 34), kPanelMac) << "for this client";
    EXPECT_EQ(get16(offer, 12), 0x0800u);
    EXPECT_EQ(get16(offer, 36), 68u) << "to the client port";
    EXPECT_EQ(offer[42], 2) << "a reply";
    EXPECT_EQ(get16(offer, 46), 0x1234u) << "same transaction";
    EXPECT_EQ(dotted(offer, 42 + 16), "10.0.2.15");
    EXPECT_EQ(scheduler.now(), sent_at);
    EXPECT_TRUE(realtime.empty()) << "no host client, no pacing";
}

TEST_F(NetworkTest, SlirpAnswersArpForItsGateway)
{
    wire(std::make_unique<sim::SlirpBackend>(scheduler, std::vector<sim::NetForward>{}));
    send(arp_request("10.0.2.15", "10.0.2.2"));
    const auto frames = received();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(get16(frames[0], 12), 0x0806u);
    EXPECT_EQ(get16(frames[0], 20), 2u) << "a reply";
    EXPECT_EQ(dotted(frames[0], 28), "10.0.2.2");
    EXPECT_EQ(Bytes(frames[0].begin() + 32, frames[0].begin() + 38), kPanelMac);
}

TEST_F(NetworkTest, AForwardedTcpConnectionPacesThePanel)
{
    // A free loopback port: bind, note it, release it for slirp.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose. getsockname then writes the chosen port into the same
    // structure, which later serves as the address to connect to.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    socklen_t length = sizeof where;
    getsockname(probe, reinterpret_cast<sockaddr*>(&where), &length);
    close(probe);
    const std::uint16_t port = ntohs(where.sin_port);

    wire(std::make_unique<sim::SlirpBackend>(scheduler, std::vector<sim::NetForward>{{false, port, 80}}));
    step(sim::from_ms(5));
    EXPECT_TRUE(realtime.empty()) << "a listening port alone paces nothing";

    const int client = socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the handshake from the listen queue, so this returns although nothing
    // polls slirp meanwhile.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    for (int n = 0; n < 100 && realtime.empty(); ++n) {
        step(sim::from_ms(1));
        // The connection is real host work, so some real time must pass as well as virtual time.
        // The loop gives up after 100 rounds.
        usleep(1000);
    }
    ASSERT_EQ(realtime, std::vector<bool>{true});
    close(client);
    // slirp lets go of the socket once it has seen the close (the panel
    // here never answers, so its side is given up in virtual time).
    for (int n = 0; n < 400 && realtime.size() == 1; ++n) {
        // Up to 200 s of virtual time in all, with no real sleep; the loop ends at the second
        // pacing report.
        step(sim::from_ms(500));
    }
    EXPECT_EQ(realtime, (std::vector<bool>{true, false}));
}

TEST_F(NetworkTest, CaptureHoldsBothDirectionsWithPanelTime)
{
    wire(std::make_unique<sim::SlirpBackend>(scheduler, std::vector<sim::NetForward>{}), true);
    // Starts past one second so that both the seconds and the fraction of the time stamps are put
    // to the test.
    step(sim::from_ms(1500));
    send(arp_request("10.0.2.15", "10.0.2.2"));
    const Picos at = scheduler.now();
    network.reset();  // closes the file

    char error[PCAP_ERRBUF_SIZE];
    pcap_t* file = pcap_open_offline_with_tstamp_precision(pcap_path.c_str(), PCAP_TSTAMP_PRECISION_NANO, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(pcap_datalink(file), DLT_EN10MB);
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    std::vector<Bytes> frames;
    while (pcap_next_ex(file, &header, &data) == 1) {
        frames.emplace_back(data, data + header->caplen);
        // With nanosecond precision requested, tv_usec holds nanoseconds. The scheduler counts
        // picoseconds, hence the division by 1000; request and reply carry the same instant, when
        // the frame left.
        const std::uint64_t ns = std::uint64_t(header->ts.tv_sec) * 1'000'000'000 + header->ts.tv_usec;
        EXPECT_EQ(ns, at / 1000);
    }
    pcap_close(file);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(get16(frames[0], 20), 1u) << "the panel's request first";
    EXPECT_EQ(frames[0].size(), 60u) << "as it went on the wire, padded";
    EXPECT_EQ(get16(frames[1], 20), 2u) << "then slirp's reply";
}

TEST_F(NetworkTest, APulledCableCarriesNothing)
{
    wire(std::make_unique<sim::SlirpBackend>(scheduler, std::vector<sim::NetForward>{}), true);
    // Comes after wire(), which raises the link. The send that follows must still finish, so the
    // transmitter has to clear its busy bit with the cable out.
    mac.set_link(false);
    send(arp_request("10.0.2.15", "10.0.2.2"));
    EXPECT_TRUE(received().empty());
    mac.set_link(true);
    send(arp_request("10.0.2.15", "10.0.2.2"));
    EXPECT_EQ(received().size(), 1u);
    network.reset();
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* file = pcap_open_offline(pcap_path.c_str(), error);
    ASSERT_NE(file, nullptr) << error;
    int count = 0;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    while (pcap_next_ex(file, &header, &data) == 1) {
        ++count;
    }
    pcap_close(file);
    EXPECT_EQ(count, 2) << "only the exchange over the plugged cable";
}

TEST(NetworkOptions, Forwards)
{
    const auto f = sim::parse_forwards({"tcp:8080:80", "udp:2323:23", "udp:9009:9"});
    ASSERT_EQ(f.size(), 3u);
    EXPECT_FALSE(f[0].udp);
    EXPECT_EQ(f[0].host_port, 8080);
    EXPECT_EQ(f[0].panel_port, 80);
    EXPECT_TRUE(f[2].udp);
    EXPECT_EQ(f[2].host_port, 9009);
    EXPECT_EQ(f[2].panel_port, 9);
    EXPECT_EQ(sim::parse_forwards({"tcp:80:80", "udp:80:80"}).size(), 2u) << "one port, two protocols";
    EXPECT_EQ(sim::parse_forwards({"tcp:0:80", "tcp:0:81"}).size(), 2u) << "any free port, twice";
    // In turn: a missing field, an unknown protocol, panel port 0, a port beyond 16 bits, a
    // non-number, an empty field and one field too many. Port 0 is accepted on the host side only.
    for (const char* bad : {"tcp:8080", "sctp:1:2", "tcp:80:0", "tcp:65536:80", "tcp:80:x", "tcp::80", "tcp:1:2:3"}) {
        EXPECT_THROW(sim::parse_forwards({bad}), std::invalid_argument) << bad;
    }
    EXPECT_THROW(sim::parse_forwards({"tcp:8080:80", "tcp:8080:81"}), std::invalid_argument) << "twice";
}

TEST(NetworkOptions, Networks)
{
    using Kind = sim::NetChoice::Kind;
    EXPECT_EQ(sim::parse_net("none").kind, Kind::none);
    EXPECT_EQ(sim::parse_net("slirp").kind, Kind::slirp);
    const auto tap = sim::parse_net("tap:kv0");
    EXPECT_EQ(tap.kind, Kind::tap);
    EXPECT_EQ(tap.where, "kv0");
    // Only the first colon separates; later ones belong to the path.
    const auto vde = sim::parse_net("vde:/tmp/sw:x");
    EXPECT_EQ(vde.kind, Kind::vde);
    EXPECT_EQ(vde.where, "/tmp/sw:x");
    for (const char* bad : {"", "tap:", "vde:", "tun:kv0", "Slirp"}) {
        EXPECT_THROW(sim::parse_net(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
