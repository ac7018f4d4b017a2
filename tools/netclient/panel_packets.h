// The two datagrams the host tools speak with panels: the locator's
// discovery request and its 84-byte reply (UDP port 23), and the
// firmware-update magic packet (UDP port 9).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace netclient {

using MacAddress = std::array<std::uint8_t, 6>;

inline constexpr std::uint16_t kLocatorPort = 23;
inline constexpr std::uint16_t kUpdatePort = 9;

inline constexpr std::array<std::uint8_t, 4> kDiscoveryRequest = {0xFF, 0x04, 0x02, 0xFB};
inline constexpr std::size_t kLocatorReplySize = 84;

struct LocatorReply {
    MacAddress mac{};
    std::string title;
};

// A reply that passes every check, or why it does not.
struct ParsedReply {
    std::optional<LocatorReply> reply;
    std::string error;
};

// Checks the length, the marker, the length byte, the command and the
// checksum (all 84 bytes add up to 0 modulo 256).
ParsedReply parse_locator_reply(std::span<const std::uint8_t> datagram);

// Six 0xAA bytes, then the MAC address four times: 30 bytes.
std::vector<std::uint8_t> magic_packet(const MacAddress& mac);

// "00-1A-B6-01-02-03" or with colons; nullopt if it is not one.
std::optional<MacAddress> parse_mac(const std::string& text);
std::string format_mac(const MacAddress& mac);

}  // namespace netclient
