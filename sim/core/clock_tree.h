// The processor clock as the system control block sets it.
//
// The CPU charges its cycle costs at this rate and the timers, UART, SSI and
// ADC models count at it; the system control model implements it.
#pragma once

#include <cstdint>

namespace sim {

class ClockTree {
public:
    virtual ~ClockTree() = default;
    virtual std::uint64_t system_hz() const = 0;
};

}  // namespace sim
