// The system bus of the simulated microcontroller.
//
// Each on-chip peripheral model is a Device mapped at its base address. An
// access that no device claims, or that reaches a device whose clock gate is
// off, is a bus fault: the simulator reports it and stops, where the panel
// would sit in its fault handler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

class Device {
public:
    virtual ~Device() = default;
    virtual std::string_view name() const = 0;
    // `offset` is relative to the device's base; `size` is 1, 2 or 4 bytes.
    virtual std::uint32_t read(std::uint32_t offset, unsigned size) = 0;
    virtual void write(std::uint32_t offset, std::uint32_t value, unsigned size) = 0;
};

struct BusFault : std::runtime_error {
    BusFault(std::uint32_t address, bool is_write, unsigned size, std::string why);
    std::uint32_t address;
    bool is_write;
    unsigned size;
};

class Bus {
public:
    using GateQuery = std::function<bool()>;

    // Claims [base, base + size). `gate` (optional) tells whether the
    // device's clock is on; an access while it is off is a bus fault.
    void map(std::uint32_t base, std::uint32_t size, Device& device, GateQuery gate = {});

    std::uint32_t read(std::uint32_t address, unsigned size);
    void write(std::uint32_t address, std::uint32_t value, unsigned size);

    // The device mapped at `address`, or nullptr.
    Device* device_at(std::uint32_t address) const;

private:
    struct Region {
        std::uint32_t size;
        Device* device;
        GateQuery gate;
    };
    const Region* find(std::uint32_t address, std::uint32_t& base) const;

    std::map<std::uint32_t, Region> m_regions;  // by base address
};

}  // namespace sim
