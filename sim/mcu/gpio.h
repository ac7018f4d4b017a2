// One GPIO port (A to G) of the panel's microcontroller.
//
// Modelled: the masked data register (address bits 9-2 select the pins an
// access reads or writes), direction, alternate function select, the pad
// registers (2/4/8 mA drive, which exclude each other as on the chip; open
// drain, pull-up, pull-down, slew rate, digital enable, analogue mode
// select), the lock and commit registers that protect the JTAG pins (PB7 and
// PC3-0 on this chip: their alternate function, pull-up, pull-down and
// digital enable bits change only while their commit bit is set, and the
// commit register takes writes only while the port is unlocked; the commit
// bits of unprotected pins always read 1), the interrupt configuration
// registers (stored) and the PrimeCell identification registers.
//
// Pin levels: a pin that is an output (direction 1), not given to a
// peripheral and digitally enabled shows its output latch. Any other pin
// shows what a board device drives onto it, else its pull-up (1) or
// pull-down (0); a floating pin reads 0. Open-drain outputs are treated as
// push-pull. The data register reads the pin levels, 0 for pins whose
// digital function is disabled. Devices on the board learn of level changes
// through subscriptions; pins given to a peripheral (alternate function) are
// that peripheral's business, which the board asks about with
// is_peripheral(); a change of a pin's direction, owner or digital enable
// is reported to configuration subscribers.
//
// Not modelled: pin interrupts (enabling any in the interrupt mask is
// reported as unmodelled, so there is no interrupt line to recompute),
// electrical contention between an output and a device driving the same pin
// (the output wins), drive strength and slew effects.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/register_device.h"

namespace sim {

class Gpio final : public RegisterDevice {
public:
    static constexpr std::uint32_t kSize = 0x1000;
    // Base address of port 'A' to 'G'.
    static constexpr std::uint32_t base_of(char port)
    {
        constexpr std::uint32_t kBases[] = {0x40004000, 0x40005000, 0x40006000, 0x40007000,
                                            0x40024000, 0x40025000, 0x40026000};
        return kBases[port - 'A'];
    }

    // Register map (offsets from the base).
    static constexpr std::uint32_t kData = 0x000;  // to 0x3FC: mask in address bits 9-2
    static constexpr std::uint32_t kDataEnd = 0x400;
    static constexpr std::uint32_t kDir = 0x400;
    static constexpr std::uint32_t kIs = 0x404;
    static constexpr std::uint32_t kIbe = 0x408;
    static constexpr std::uint32_t kIev = 0x40C;
    static constexpr std::uint32_t kIm = 0x410;
    static constexpr std::uint32_t kRis = 0x414;
    static constexpr std::uint32_t kMis = 0x418;
    static constexpr std::uint32_t kIcr = 0x41C;
    static constexpr std::uint32_t kAfsel = 0x420;
    static constexpr std::uint32_t kDr2r = 0x500;
    static constexpr std::uint32_t kDr4r = 0x504;
    static constexpr std::uint32_t kDr8r = 0x508;
    static constexpr std::uint32_t kOdr = 0x50C;
    static constexpr std::uint32_t kPur = 0x510;
    static constexpr std::uint32_t kPdr = 0x514;
    static constexpr std::uint32_t kSlr = 0x518;
    static constexpr std::uint32_t kDen = 0x51C;
    static constexpr std::uint32_t kLock = 0x520;
    static constexpr std::uint32_t kCr = 0x524;
    static constexpr std::uint32_t kAmsel = 0x528;
    static constexpr std::uint32_t kPeriphId4 = 0xFD0;  // ... 0xFFC: identification

    static constexpr std::uint32_t kUnlockKey = 0x1ACCE551;

    // Reset values common to every port; the protected JTAG pins come out of
    // reset as digital inputs with pull-up owned by the debug port.
    static constexpr std::uint8_t kDr2rReset = 0xFF;

    // changed: the pins whose level changed; levels: all pin levels now.
    using Subscriber = std::function<void(std::uint8_t changed, std::uint8_t levels)>;
    // Called after a write changed the direction, alternate function or
    // digital enable of one of the pins subscribed to (which need not move
    // any level).
    using ConfigSubscriber = std::function<void()>;

    explicit Gpio(char port);

    // Back to the reset state; board devices keep driving what they drove.
    void reset();

    std::string_view name() const override { return m_name; }
    // The display's every pixel comes through here.
    WordAccess word_access() override { return direct_word_access<Gpio>(); }

    // Hooks for board devices. A subscriber is called after every change of
    // the level of one of `pins` (from the firmware or from a device), never
    // for a write that changes none of them.
    void subscribe(Subscriber subscriber, std::uint8_t pins = 0xFF);
    // The same for a member function, called without a std::function in
    // between, and only for the edges it asks for: a rise of one of `rises`
    // or a fall of one of `falls`. The display's strobes are on this path,
    // and its controller takes a write at the rise of WR alone.
    template <auto Method, class Object>
    void subscribe_edges(Object& object, std::uint8_t rises, std::uint8_t falls)
    {
        add_listener({rises, falls, &object, [](void* self, std::uint8_t changed, std::uint8_t levels) {
                          (static_cast<Object*>(self)->*Method)(changed, levels);
                      }});
    }
    template <auto Method, class Object>
    void subscribe(Object& object, std::uint8_t pins)
    {
        subscribe_edges<Method>(object, pins, pins);
    }
    void subscribe_config(ConfigSubscriber subscriber, std::uint8_t pins = 0xFF)
    {
        m_config_subscribers.push_back({pins, std::move(subscriber)});
    }
    // A device drives the pins of `mask` to `levels`; release() lets them
    // float again.
    void drive(std::uint8_t mask, std::uint8_t levels);
    void drive_input(unsigned pin, bool level) { drive(bit(pin), level ? bit(pin) : 0); }
    void release(std::uint8_t mask);

    // Observers.
    char port() const { return m_port; }
    std::uint8_t levels() const { return m_levels; }
    bool level(unsigned pin) const { return (m_levels >> pin) & 1; }
    std::uint8_t output_latch() const { return m_latch; }
    // Pins the port drives from its latch.
    std::uint8_t output_mask() const { return m_out; }
    bool is_output(unsigned pin) const { return (m_out >> pin) & 1; }
    bool is_peripheral(unsigned pin) const { return (m_afsel >> pin) & 1; }
    bool is_digital(unsigned pin) const { return (m_den >> pin) & 1; }
    bool locked() const { return m_locked; }

private:
    friend class RegisterDevice;  // direct_word_access()
    static constexpr std::uint8_t bit(unsigned pin) { return static_cast<std::uint8_t>(1u << pin); }

    std::uint32_t read_register(std::uint32_t offset) override;
    void write_register(std::uint32_t offset, std::uint32_t value) override
    {
        if (offset < kDataEnd) [[likely]] {
            // The hot path: the display pushes every pixel through here,
            // so it keeps to a few operations and leaves the rest to calls.
            const auto mask = static_cast<std::uint8_t>(offset >> 2);
            const auto latch = static_cast<std::uint8_t>((m_latch & ~mask) | (value & mask));
            if (latch == m_latch) {
                return;
            }
            m_latch = latch;
            const auto levels = static_cast<std::uint8_t>((latch & m_out) | (m_inputs & ~m_out));
            const auto changed = static_cast<std::uint8_t>(levels ^ m_levels);
            const auto rose = static_cast<std::uint8_t>(changed & levels);
            const auto fell = static_cast<std::uint8_t>(changed & ~levels);
            // A change nobody listens for (a data pin of the display, or
            // its write strobe falling) is a store; one that only the first
            // listener hears (the strobe rising) is one call.
            if (!((rose & m_rises_heard) | (fell & m_falls_heard))) {
                m_levels = levels;
            } else if (!((rose & m_rises_rest) | (fell & m_falls_rest))) {
                m_levels = levels;
                m_first.notify(m_first.self, changed, levels);
            } else {
                set_levels(levels);
            }
            return;
        }
        write_config(offset, value);
    }
    // Everything but the data register, kept out of the data path's way.
    std::uint32_t read_config(std::uint32_t offset);
    [[gnu::noinline]] void write_config(std::uint32_t offset, std::uint32_t value);
    // A write to a register whose protected bits need the commit bit.
    std::uint8_t committed(std::uint8_t old_value, std::uint32_t value) const;
    std::uint8_t input_levels() const;
    void update_pins();  // recomputes the levels after a configuration change
    void config_changed(std::uint8_t pins);
    // Takes on new pin levels (which differ from the present ones) and tells
    // the subscribers.
    [[gnu::noinline]] void set_levels(std::uint8_t levels)
    {
        const auto changed = static_cast<std::uint8_t>(levels ^ m_levels);
        m_levels = levels;
        const auto rose = static_cast<std::uint8_t>(changed & levels);
        const auto fell = static_cast<std::uint8_t>(changed & ~levels);
        for (const Listener& listener : m_listeners) {
            if ((rose & listener.rises) | (fell & listener.falls)) {
                listener.notify(listener.self, changed, levels);
            }
        }
    }

    char m_port;
    std::string m_name;
    std::uint8_t m_protected;  // pins behind the commit register

    std::uint8_t m_latch = 0;
    std::uint8_t m_dir = 0;
    std::uint8_t m_is = 0;
    std::uint8_t m_ibe = 0;
    std::uint8_t m_iev = 0;
    std::uint8_t m_afsel = 0;
    std::uint8_t m_dr2r = kDr2rReset;
    std::uint8_t m_dr4r = 0;
    std::uint8_t m_dr8r = 0;
    std::uint8_t m_odr = 0;
    std::uint8_t m_pur = 0;
    std::uint8_t m_pdr = 0;
    std::uint8_t m_slr = 0;
    std::uint8_t m_den = 0;
    std::uint8_t m_amsel = 0;
    bool m_locked = true;
    std::uint8_t m_cr = 0;

    std::uint8_t m_driven_mask = 0;    // pins a board device drives
    std::uint8_t m_driven_levels = 0;

    // Derived on every configuration change, so that a data write is a
    // handful of operations.
    std::uint8_t m_out = 0;     // dir & ~afsel & den
    std::uint8_t m_inputs = 0;  // levels of the pins not driven by the latch
    std::uint8_t m_levels = 0;

    struct Listener {
        std::uint8_t rises;
        std::uint8_t falls;
        void* self;
        void (*notify)(void* self, std::uint8_t changed, std::uint8_t levels);
    };
    void add_listener(const Listener& listener)
    {
        if (m_listeners.empty()) {
            m_first = listener;
        } else {
            m_rises_rest |= listener.rises;
            m_falls_rest |= listener.falls;
        }
        m_listeners.push_back(listener);
        m_rises_heard |= listener.rises;
        m_falls_heard |= listener.falls;
    }
    std::vector<Listener> m_listeners;
    std::uint8_t m_rises_heard = 0;  // what some listener asked for
    std::uint8_t m_falls_heard = 0;
    Listener m_first{};              // the first listener, called directly
    std::uint8_t m_rises_rest = 0;   // what the others asked for
    std::uint8_t m_falls_rest = 0;
    std::deque<Subscriber> m_subscribers;  // what the listeners of subscribe(Subscriber) call
    struct ConfigListener {
        std::uint8_t pins;
        ConfigSubscriber notify;
    };
    std::vector<ConfigListener> m_config_subscribers;
};

}  // namespace sim
