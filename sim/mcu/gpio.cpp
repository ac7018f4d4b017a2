/*
 * Models a GPIO port by deriving pin levels from the output latch, the pad configuration and what
 * board devices drive. Configuration writes, drive() and release() end in update_pins where levels
 * may move; it refreshes the cached m_out and m_inputs, on which the fast data write in the header
 * relies, and passes changed levels to the subscribers. Configuration subscribers are told
 * afterwards, so they see the new state. Writes to the protected JTAG pins are filtered through
 * committed().
 */
#include "sim/mcu/gpio.h"

#include <cstdio>
#include <stdexcept>

#include "sim/core/diag.h"

namespace sim {

namespace {

// PrimeCell identification, 0xFD0 to 0xFFC.
constexpr std::uint8_t kIdentification[12] = {0x00, 0x00, 0x00, 0x00, 0x61, 0x00,
                                              0x18, 0x01, 0x0D, 0xF0, 0x05, 0xB1};

// The JTAG/SWD pins: PB7 (TRST) and PC3-0 (TCK, TMS, TDI, TDO).
constexpr std::uint8_t protected_pins(char port)
{
    // A zero mask leaves a port with nothing to protect, so committed() then passes every bit
    // through.
    return port == 'B' ? 0x80 : port == 'C' ? 0x0F : 0x00;
}

}  // namespace

Gpio::Gpio(char port)
    : m_port(port),
      m_name(std::string("gpio-") + static_cast<char>(port - 'A' + 'a')),
      m_protected(protected_pins(port))
{
    // Checked before reset(), so a bad port letter leaves no usable object.
    if (port < 'A' || port > 'G') {
        throw std::invalid_argument("GPIO port must be A to G");
    }
    reset();
}

void Gpio::reset()
{
    m_latch = 0;
    m_dir = 0;
    m_is = 0;
    m_ibe = 0;
    m_iev = 0;
    m_dr2r = kDr2rReset;
    m_dr4r = 0;
    m_dr8r = 0;
    m_odr = 0;
    m_pdr = 0;
    m_slr = 0;
    m_amsel = 0;
    // The debug port owns its pins until the firmware takes them.
    m_afsel = m_protected;
    m_pur = m_protected;
    m_den = m_protected;
    m_locked = true;
    m_cr = 0;
    // The levels are settled before the configuration subscribers run. Pins driven by devices keep
    // their drive, so inputs may still read high after a reset.
    update_pins();
    config_changed(0xFF);
}

// ---------------------------------------------------------------------------
// Register access (8-bit registers, each in a word of its own)

std::uint32_t Gpio::read_register(std::uint32_t offset)
{
    if (offset < kDataEnd) {
        // The shift drops the two byte-address bits: offset 0x020 selects mask 0x08, pin 3 alone,
        // and 0x3FC selects all eight pins.
        const auto mask = static_cast<std::uint8_t>(offset >> 2);
        return m_levels & m_den & mask;
    }
    return read_config(offset);
}

void Gpio::subscribe(Subscriber subscriber, std::uint8_t pins)
{
    // The listener keeps a pointer to the stored function, so the container must not move its
    // elements; a deque's push_back leaves existing ones in place, where a vector could reallocate
    // them.
    m_subscribers.push_back(std::move(subscriber));
    add_listener({pins, pins, &m_subscribers.back(), [](void* self, std::uint8_t changed, std::uint8_t levels) {
                      (*static_cast<Subscriber*>(self))(changed, levels);
                  }});
}

std::uint32_t Gpio::read_config(std::uint32_t offset)
{
    switch (offset) {
    case kDir: return m_dir;
    case kIs: return m_is;
    case kIbe: return m_ibe;
    case kIev: return m_iev;
    // Zero is the one mask write_config accepts, so the mask and both interrupt status registers
    // read 0.
    case kIm: return 0;
    case kRis: return 0;
    case kMis: return 0;
    case kAfsel: return m_afsel;
    case kDr2r: return m_dr2r;
    case kDr4r: return m_dr4r;
    case kDr8r: return m_dr8r;
    case kOdr: return m_odr;
    case kPur: return m_pur;
    case kPdr: return m_pdr;
    case kSlr: return m_slr;
    case kDen: return m_den;
    case kLock: return m_locked ? 1 : 0;
    // On port C with nothing committed this reads 0xF0: the four JTAG pins show 0, the unprotected
    // ones 1.
    case kCr: return static_cast<std::uint8_t>(m_cr | ~m_protected);
    case kAmsel: return m_amsel;
    default:
        if (offset >= kPeriphId4) {
            // One table entry per word, so 0xFFC gives index 11, the last; the offset must stay
            // below kSize.
            return kIdentification[(offset - kPeriphId4) / 4];
        }
        guest_error(name(), "read of unmodelled register " + hex(offset));
        return 0;
    }
}

void Gpio::write_config(std::uint32_t offset, std::uint32_t value)
{
    const auto byte = static_cast<std::uint8_t>(value);
    // The old values are kept to work out below which pins changed. Cases that break can affect
    // levels or configuration; those that return skip that work.
    const std::uint8_t dir = m_dir;
    const std::uint8_t afsel = m_afsel;
    const std::uint8_t den = m_den;
    switch (offset) {
    case kDir:
        m_dir = byte;
        break;
    case kIs:
        m_is = byte;
        return;
    case kIbe:
        m_ibe = byte;
        return;
    case kIev:
        m_iev = byte;
        return;
    case kIm:
        if (byte != 0) {
            throw Unmodelled(name(), "pin interrupts");
        }
        return;
    case kIcr:
        return;  // no pin interrupt is ever raised
    case kAfsel:
        m_afsel = committed(m_afsel, byte);
        break;
    // One drive strength per pin: choosing one clears the other two.
    case kDr2r:
        // From reset, writing 0x0F to kDr4r leaves 0xF0 here.
        m_dr2r = byte;
        m_dr4r &= ~byte;
        m_dr8r &= ~byte;
        return;
    case kDr4r:
        m_dr4r = byte;
        m_dr2r &= ~byte;
        m_dr8r &= ~byte;
        return;
    case kDr8r:
        m_dr8r = byte;
        m_dr2r &= ~byte;
        m_dr4r &= ~byte;
        return;
    case kOdr:
        m_odr = byte;
        return;
    // Pull-up and pull-down exclude each other the same way.
    case kPur:
        m_pur = committed(m_pur, byte);
        // Masking with the new m_pur matters for frozen pins: a pull-up request that was refused
        // must not remove the pin's pull-down.
        m_pdr &= ~(m_pur & byte);
        break;
    case kPdr:
        m_pdr = committed(m_pdr, byte);
        m_pur &= ~(m_pdr & byte);
        break;
    case kSlr:
        m_slr = byte;
        return;
    case kDen:
        m_den = committed(m_den, byte);
        break;
    case kLock:
        // The whole 32-bit value is compared, and anything but the key locks again. Locking leaves
        // m_cr alone, so pins already committed stay writable.
        m_locked = value != kUnlockKey;
        return;
    case kCr:
        if (m_locked) {
            guest_error(name(), "commit register written while locked");
            return;
        }
        m_cr = byte & m_protected;
        return;
    case kAmsel:
        m_amsel = byte;
        return;
    case kRis:
    case kMis:
        guest_error(name(), "write to read-only register " + hex(offset));
        return;
    default:
        guest_error(name(), "write to unmodelled register " + hex(offset));
        return;
    }
    update_pins();
    // Pull-up and pull-down writes reach this point too, but give no changed bits, so they can
    // move levels without a configuration notice.
    const auto changed = static_cast<std::uint8_t>((m_dir ^ dir) | (m_afsel ^ afsel) | (m_den ^ den));
    if (changed) {
        config_changed(changed);
    }
}

void Gpio::config_changed(std::uint8_t pins)
{
    for (std::size_t i = 0; i < m_config_subscribers.size(); ++i) {
        if (m_config_subscribers[i].pins & pins) {
            m_config_subscribers[i].notify();
        }
    }
}

std::uint8_t Gpio::committed(std::uint8_t old_value, std::uint32_t value) const
{
    // With m_protected 0x0F and m_cr 0x01 the frozen pins are 0x0E, so writing 0 over 0x0F gives
    // 0x0E.
    const auto frozen = static_cast<std::uint8_t>(m_protected & ~m_cr);
    return static_cast<std::uint8_t>((old_value & frozen) | (value & ~frozen));
}

// ---------------------------------------------------------------------------
// Pins

std::uint8_t Gpio::input_levels() const
{
    const auto floating = static_cast<std::uint8_t>(~m_driven_mask);
    // A driven level overrides the pull-up. Pull-down needs no term, since a floating pin without
    // pull-up is already 0.
    return static_cast<std::uint8_t>((m_driven_levels & m_driven_mask) | (m_pur & floating));
}

void Gpio::update_pins()
{
    // A latch bit written while its pin is an input has no effect on the level until the pin
    // becomes an output here.
    m_out = static_cast<std::uint8_t>(m_dir & ~m_afsel & m_den);
    m_inputs = input_levels();
    const auto levels = static_cast<std::uint8_t>((m_latch & m_out) | (m_inputs & ~m_out));
    if (levels != m_levels) {
        set_levels(levels);
    }
}

void Gpio::drive(std::uint8_t mask, std::uint8_t levels)
{
    m_driven_mask |= mask;
    // The drive is recorded even for an output pin, where the latch wins, and shows once the pin
    // turns into an input.
    m_driven_levels = static_cast<std::uint8_t>((m_driven_levels & ~mask) | (levels & mask));
    update_pins();
}

void Gpio::release(std::uint8_t mask)
{
    // Stale bits may stay in m_driven_levels, as input_levels() masks them out.
    m_driven_mask &= ~mask;
    update_pins();
}

}  // namespace sim
