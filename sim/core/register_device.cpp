#include "sim/core/register_device.h"

#include <cstdio>

#include "sim/core/diag.h"

namespace sim {

std::string hex_offset(std::uint32_t offset)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(offset));
    return text;
}

std::uint32_t RegisterDevice::read(std::uint32_t offset, unsigned size)
{
    const std::uint32_t word = read_register(offset & ~3u);
    if (size == 4) {
        return word;
    }
    const std::uint32_t shifted = word >> (8 * (offset & 3u));
    return size == 1 ? (shifted & 0xFFu) : (shifted & 0xFFFFu);
}

void RegisterDevice::write(std::uint32_t offset, std::uint32_t value, unsigned size)
{
    if (size != 4 && (offset & 3u) != 0) {
        guest_error(name(), "narrow write inside register at " + hex_offset(offset) + " ignored");
        return;
    }
    write_register(offset, value);
}

}  // namespace sim
