/*
 * Converts between the panel's network bytes and the values the tools use: locator replies are
 * checked and unpacked, update packets built, and MAC addresses read and written as text. The
 * functions share no state and do no network traffic themselves; bad input comes back as an empty
 * optional, with a reason in the case of replies.
 */
#include "panel_packets.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace netclient {

namespace {
constexpr std::size_t kMacOffset = 9;
constexpr std::size_t kTitleOffset = 19;
constexpr std::size_t kTitleSize = 64;
}  // namespace

ParsedReply parse_locator_reply(std::span<const std::uint8_t> datagram)
{
    // The length check must come first, since the fixed offsets below are read without further
    // bounds checks.
    if (datagram.size() != kLocatorReplySize) {
        return {std::nullopt, "length " + std::to_string(datagram.size()) + ", not 84"};
    }
    if (datagram[0] != 0xFE || datagram[1] != kLocatorReplySize || datagram[2] != 0x02) {
        return {std::nullopt, "not a discovery reply"};
    }
    // The sum covers the whole datagram: if the other bytes end in 0x34, the balancing byte is
    // 0xCC, making 0x100.
    const unsigned sum = std::accumulate(datagram.begin(), datagram.end(), 0u);
    if (sum % 256 != 0) {
        return {std::nullopt, "bad checksum"};
    }
    LocatorReply reply;
    std::copy_n(datagram.begin() + kMacOffset, 6, reply.mac.begin());
    // A title that fills all 64 bytes needs no terminating zero.
    for (std::size_t i = 0; i < kTitleSize && datagram[kTitleOffset + i] != 0; ++i) {
        reply.title.push_back(static_cast<char>(datagram[kTitleOffset + i]));
    }
    return {reply, {}};
}

std::vector<std::uint8_t> magic_packet(const MacAddress& mac)
{
    // Six 0xAA bytes and four copies of the address make 30 bytes.
    std::vector<std::uint8_t> packet(6, 0xAA);
    for (int copy = 0; copy < 4; ++copy) {
        packet.insert(packet.end(), mac.begin(), mac.end());
    }
    return packet;
}

std::optional<MacAddress> parse_mac(const std::string& text)
{
    if (text.size() != 17) {
        return std::nullopt;
    }
    MacAddress mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        // The last pair has no separator after it, hence i < 5; dashes and colons may be mixed.
        if (i < 5 && text[i * 3 + 2] != '-' && text[i * 3 + 2] != ':') {
            return std::nullopt;
        }
        unsigned value = 0;
        for (std::size_t j = 0; j < 2; ++j) {
            const char c = text[i * 3 + j];
            unsigned digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
            value = value * 16 + digit;
        }
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

std::string format_mac(const MacAddress& mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

}  // namespace netclient
