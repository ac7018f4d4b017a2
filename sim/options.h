// Parsing of the keyvane-sim option values that are more than a word.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/time.h"

namespace sim {

// "3600s", "500ms", "2m", "1h", "90us"; a bare number is seconds.
Picos parse_duration(const std::string& text);

// "1", "10", "0.5" or "max" (0 = never sleep).
double parse_speed(const std::string& text);

// "0x10010002" or decimal.
std::uint32_t parse_u32(const std::string& text, const char* what);

}  // namespace sim
