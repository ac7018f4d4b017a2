// Small helpers shared by the platform unit tests: building the expected
// register traffic and reading it back from fake::Port.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "tests/fakes/fake_port.h"

namespace fake {
// Readable failure messages for register traffic.
inline void PrintTo(const Access& a, std::ostream* os)
{
    *os << (a.is_write ? "W " : "R ") << std::hex << "0x" << a.address << " = 0x" << a.value
        << std::dec << " (" << a.size << ")";
}
}  // namespace fake

namespace platform_test {

inline fake::Access W(std::uint32_t address, std::uint32_t value)
{
    return {true, address, value, 4};
}

inline fake::Access R(std::uint32_t address, std::uint32_t value)
{
    return {false, address, value, 4};
}

// How many times `address` was read.
inline int ReadsOf(const fake::Port& port, std::uint32_t address)
{
    int n = 0;
    for (const fake::Access& a : port.log()) {
        if (!a.is_write && a.address == address) {
            ++n;
        }
    }
    return n;
}

}  // namespace platform_test
