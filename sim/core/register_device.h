// A device whose registers are all 32-bit words, as on the microcontroller's
// peripheral bus.
//
// The bus takes a byte or half-word load as a load of the whole register,
// shifted to the lane asked for, and a narrow store at a register's address
// as a store of the whole register; a narrow store inside a register
// reaches nothing and is a guest error. Models implement the word forms.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/bus.h"

namespace sim {

class RegisterDevice : public Device {
public:
    std::uint32_t read(std::uint32_t offset, unsigned size) final;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) final;

protected:
    virtual std::uint32_t read_register(std::uint32_t offset) = 0;
    virtual void write_register(std::uint32_t offset, std::uint32_t value) = 0;
};

// A register offset for a guest-error message, as "0x02C".
std::string hex_offset(std::uint32_t offset);

}  // namespace sim
