/*
 * Answers management reads and writes of a simulated PHY from a little stored state, working out
 * link, speed and negotiation results afresh on each request. The cable and wiring setters and
 * ordinary control writes go through change_link, which compares link_up before and after the
 * change and latches a loss in m_link_failed. A status read reports that latch and then clears it,
 * so reading has a side effect and its order relative to link changes matters.
 */
#include "sim/mcu/ethernet_phy.h"

#include <stdexcept>
#include <string>

#include "sim/core/diag.h"

namespace sim {

namespace {
constexpr const char* kName = "ethernet phy";
}

void EthernetPhy::reset()
{
    // Cable kind, plug state and pair swap are not register state and stay untouched. The latch is
    // cleared here, so write sets it again after calling this for a software reset.
    m_control = kControlDefault;
    m_advertise = kAdvertiseDefault;
    m_link_failed = false;
}

Cable parse_cable(const std::string& text)
{
    if (text == "straight") {
        return Cable::straight;
    }
    if (text == "crossed") {
        return Cable::crossed;
    }
    if (text == "none") {
        return Cable::none;
    }
    throw std::invalid_argument("--cable must be straight, crossed or none, not '" + text + "'");
}

bool EthernetPhy::link_up() const
{
    // Cable::none matches neither half, so the link stays down with it even while m_cable is true.
    const bool pairs_meet = (m_kind == Cable::straight && !m_swapped) || (m_kind == Cable::crossed && m_swapped);
    return m_cable && pairs_meet && !(m_control & kControlPowerDown);
}

template <typename Change>
void EthernetPhy::change_link(Change change)
{
    const bool was_up = link_up();
    change();
    // A change made while the link is already down leaves an earlier latch as it was.
    if (was_up && !link_up()) {
        m_link_failed = true;
    }
}

bool EthernetPhy::auto_negotiated() const { return link_up() && (m_control & kControlAnegEnable); }

unsigned EthernetPhy::speed_mbps() const
{
    if (auto_negotiated()) {
        return 100;  // the best mode both ends offer
    }
    // The forced speed bit is reported even with the link down.
    return (m_control & kControlSpeed100) ? 100 : 10;
}

void EthernetPhy::set_cable(Cable kind)
{
    change_link([&] { m_kind = kind; });
}

void EthernetPhy::set_link(bool up)
{
    change_link([&] { m_cable = up; });
}

void EthernetPhy::set_swapped(bool swapped)
{
    change_link([&] { m_swapped = swapped; });
}

std::uint16_t EthernetPhy::read(unsigned reg)
{
    switch (reg) {
    case kControl:
        return m_control;
    case kStatus: {
        std::uint16_t status = kStatusCapabilities | kStatusAnegAbility | kStatusExtended;
        // After a cable is pulled and refitted, the first read lacks the link bit; the latch is
        // cleared below, so the next read shows it.
        if (link_up() && !m_link_failed) {
            status |= kStatusLink;
        }
        if (auto_negotiated()) {
            status |= kStatusAnegComplete;
        }
        m_link_failed = false;
        return status;
    }
    case kId1:
        return kId1Value;
    case kId2:
        return kId2Value;
    case kAdvertise:
        return m_advertise;
    case kPartner:
        return auto_negotiated() ? kPartnerAbility : 0;
    case kExpansion:
        return auto_negotiated() ? 0x0001 : 0;  // the partner can auto-negotiate
    default:
        return 0;  // reserved and vendor registers
    }
}

bool EthernetPhy::write_unmodelled(unsigned reg, std::uint16_t value)
{
    if (reg == kControl) {
        return (value & kControlLoopback) != 0;
    }
    return reg >= kFirstVendor && value != 0;
}

void EthernetPhy::write(unsigned reg, std::uint16_t value)
{
    switch (reg) {
    case kControl: {
        if (value & kControlReset) {
            // A software reset drops the link and brings it up again, which
            // the status latches.
            const bool was_up = link_up();
            // The link is sampled on both sides of this call: before it for a link the reset
            // interrupts, after it for one that appears because the reset cleared power-down.
            reset();
            m_link_failed = was_up || link_up();
            return;
        }
        const bool powering_up = (m_control & kControlPowerDown) && !(value & kControlPowerDown);
        // Restarting auto-negotiation completes at once; the bit clears itself.
        change_link([&] { m_control = value & ~(kControlReset | kControlRestartAneg); });
        // change_link cannot latch this case itself, because the link was down before the change.
        if (powering_up && link_up()) {
            m_link_failed = true;  // the link comes back through a failure
        }
        return;
    }
    case kAdvertise:
        // The low five bits are fixed whatever is written: 0x0DFF is stored as 0x0DE1.
        m_advertise = static_cast<std::uint16_t>((value & 0xFFE0) | 0x0001);  // selector: IEEE 802.3
        return;
    case kStatus:
    case kId1:
    case kId2:
    case kPartner:
    case kExpansion:
        guest_error(kName, "write to read-only PHY register " + std::to_string(reg));
        return;
    default:
        if (reg < kFirstVendor) {
            guest_error(kName, "write to reserved PHY register " + std::to_string(reg));
        }
        return;  // vendor registers: only zero gets here, and zero is their state
    }
}

}  // namespace sim
