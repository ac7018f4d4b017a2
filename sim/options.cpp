#include "sim/options.h"

#include <cmath>
#include <stdexcept>

namespace sim {

Picos parse_duration(const std::string& text)
{
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        throw std::invalid_argument("'" + text + "' is not a duration (try 500ms, 10s, 2m or 1h)");
    }
    std::string unit = text.substr(used);
    double scale = 0;
    if (unit.empty() || unit == "s") {
        scale = 1e12;
    } else if (unit == "ms") {
        scale = 1e9;
    } else if (unit == "us") {
        scale = 1e6;
    } else if (unit == "m" || unit == "min") {
        scale = 60e12;
    } else if (unit == "h") {
        scale = 3600e12;
    } else {
        throw std::invalid_argument("'" + text + "': unknown unit '" + unit + "' (use us, ms, s, m or h)");
    }
    if (!(value >= 0) || value * scale > 1.8e19) {
        throw std::invalid_argument("'" + text + "' is out of range");
    }
    return static_cast<Picos>(std::llround(value * scale));
}

double parse_speed(const std::string& text)
{
    if (text == "max") {
        return 0;
    }
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || !(value > 0) || !std::isfinite(value)) {
        throw std::invalid_argument("--speed must be a positive number or 'max', not '" + text + "'");
    }
    return value;
}

std::uint32_t parse_u32(const std::string& text, const char* what)
{
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value > 0xFFFFFFFFull) {
        throw std::invalid_argument(std::string(what) + " must be a 32-bit number such as 0x10010002, not '" +
                                    text + "'");
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace sim
