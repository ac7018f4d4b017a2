// The Ethernet PHY inside the panel's microcontroller, as its MII management
// registers show it.
//
// Modelled: the IEEE 802.3 registers 0-6: control (software reset, restart of
// auto-negotiation and power-down, all self-clearing or acting at once),
// basic status with its latching-low link status (a link failure reads as
// down once, even if the link is back, so that a poll cannot miss it), the
// capabilities of a 10/100 PHY and auto-negotiation complete, the two
// identifier words, the advertisement, the link partner's ability and the
// expansion register. Auto-negotiation completes as soon as the link comes
// up: the partner offers every 10/100 mode, so 100 Mbit/s full duplex
// results.
//
// The link needs a cable whose pairs meet the PHY's wiring: this PHY has no
// automatic crossover, so a straight cable links with the pairs as they are
// and a crossed one only while the MAC's MDI/MDI-X bit swaps them (the
// firmware alternates that bit while it finds no link). Any change that
// takes the link down (cable pulled, wiring swapped the wrong way, power
// down, software reset) latches in the status register.
//
// Not modelled: loopback, the vendor registers from 16 on (they read 0; the
// PHY interrupt, MDI-X control and LED settings live there, and writing a
// non-zero value to one is reported as unmodelled), next pages, remote fault
// and jabber.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// What the panel's Ethernet socket is wired to.
enum class Cable { none, straight, crossed };

// "straight", "crossed" or "none"; throws std::invalid_argument.
Cable parse_cable(const std::string& text);

class EthernetPhy {
public:
    static constexpr unsigned kRegisters = 32;

    // Register numbers.
    static constexpr unsigned kControl = 0;
    static constexpr unsigned kStatus = 1;
    static constexpr unsigned kId1 = 2;
    static constexpr unsigned kId2 = 3;
    static constexpr unsigned kAdvertise = 4;
    static constexpr unsigned kPartner = 5;
    static constexpr unsigned kExpansion = 6;
    static constexpr unsigned kFirstVendor = 16;

    // Control register.
    static constexpr std::uint16_t kControlReset = 1u << 15;
    static constexpr std::uint16_t kControlLoopback = 1u << 14;
    static constexpr std::uint16_t kControlSpeed100 = 1u << 13;
    static constexpr std::uint16_t kControlAnegEnable = 1u << 12;
    static constexpr std::uint16_t kControlPowerDown = 1u << 11;
    static constexpr std::uint16_t kControlRestartAneg = 1u << 9;
    static constexpr std::uint16_t kControlFullDuplex = 1u << 8;

    // Basic status register.
    static constexpr std::uint16_t kStatusCapabilities = 0x7800;  // 100/10 full/half duplex
    static constexpr std::uint16_t kStatusAnegComplete = 1u << 5;
    static constexpr std::uint16_t kStatusAnegAbility = 1u << 3;
    static constexpr std::uint16_t kStatusLink = 1u << 2;
    static constexpr std::uint16_t kStatusExtended = 1u << 0;

    // Reset values.
    static constexpr std::uint16_t kControlDefault = kControlSpeed100 | kControlAnegEnable | kControlFullDuplex;
    static constexpr std::uint16_t kId1Value = 0x0161;
    static constexpr std::uint16_t kId2Value = 0xB410;
    static constexpr std::uint16_t kAdvertiseDefault = 0x01E1;  // all 10/100 modes, IEEE 802.3
    static constexpr std::uint16_t kPartnerAbility = 0x41E1;    // acknowledge, all 10/100 modes

    EthernetPhy() { reset(); }

    // Registers back to their power-up defaults; the cable stays as it is.
    void reset();

    // An MII management read; reading the status clears its latched bits.
    std::uint16_t read(unsigned reg);
    void write(unsigned reg, std::uint16_t value);

    // Whether `write(reg, value)` would need a feature this model leaves out
    // (checked before a management write starts, so the error is raised by
    // the access that asked for it).
    static bool write_unmodelled(unsigned reg, std::uint16_t value);

    // The kind of cable fitted (stays across resets and unplugging).
    void set_cable(Cable kind);
    Cable cable_kind() const { return m_kind; }
    // The cable: plugged into a live partner or not.
    void set_link(bool up);
    bool cable() const { return m_cable; }
    // The MAC's MDI/MDI-X bit: transmit and receive pairs swapped.
    void set_swapped(bool swapped);
    // The link as the MAC sees it: a plugged cable whose pairs meet the
    // wiring, and the PHY powered up.
    bool link_up() const;
    unsigned speed_mbps() const;

private:
    bool auto_negotiated() const;
    // Runs a change of cable, wiring or power and latches a lost link.
    template <typename Change>
    void change_link(Change change);

    std::uint16_t m_control = kControlDefault;
    std::uint16_t m_advertise = kAdvertiseDefault;
    Cable m_kind = Cable::straight;
    bool m_cable = false;
    bool m_swapped = false;
    bool m_link_failed = false;  // latched until the status register is read
};

}  // namespace sim
