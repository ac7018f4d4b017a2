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

    // The word that system_hz() returns, if the implementation keeps the rate
    // in one (always up to date, for as long as the tree lives). A tree that
    // publishes it announces each change with the scheduler's
    // request_attention(), and the CPU reads the word when it looks; nullptr
    // (the default) means ask system_hz() at every access.
    virtual const std::uint64_t* system_hz_word() const { return nullptr; }
};

}  // namespace sim
