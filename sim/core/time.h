// Virtual time of the simulated board.
//
// Time is kept in picoseconds so that cycle costs at any clock the firmware
// can select (12 MHz internal oscillator, 50 MHz PLL, ...) add up without
// drift. 2^64 ps is about 213 days of panel time.
#pragma once

#include <cstdint>

namespace sim {

using Picos = std::uint64_t;

constexpr Picos kPicosPerSecond = 1'000'000'000'000ULL;
constexpr Picos kPicosPerMs = 1'000'000'000ULL;
constexpr Picos kPicosPerUs = 1'000'000ULL;

constexpr Picos from_ms(std::uint64_t ms) { return ms * kPicosPerMs; }
constexpr Picos from_us(std::uint64_t us) { return us * kPicosPerUs; }
constexpr std::uint64_t to_ms(Picos t) { return t / kPicosPerMs; }

// Duration of `cycles` clock periods at `hz`, exact to the picosecond. A
// clock whose period is a whole number of picoseconds (the panel's 50 MHz)
// needs no 128-bit division, which is a library call.
constexpr Picos cycles_to_picos(std::uint64_t cycles, std::uint64_t hz)
{
    if (kPicosPerSecond % hz == 0) {
        return cycles * (kPicosPerSecond / hz);
    }
    return static_cast<Picos>(static_cast<unsigned __int128>(cycles) * kPicosPerSecond / hz);
}

// Whole clock periods at `hz` that fit in `t`.
constexpr std::uint64_t picos_to_cycles(Picos t, std::uint64_t hz)
{
    if (kPicosPerSecond % hz == 0) {
        return t / (kPicosPerSecond / hz);
    }
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(t) * hz / kPicosPerSecond);
}

}  // namespace sim
