#include "sim/core/bus.h"

#include <cstdio>

namespace sim {

namespace {

std::string describe(std::uint32_t address, bool is_write, unsigned size, const std::string& why)
{
    char text[160];
    std::snprintf(text, sizeof text, "bus fault: %u-byte %s at 0x%08X: %s", size,
                  is_write ? "write" : "read", address, why.c_str());
    return text;
}

}  // namespace

BusFault::BusFault(std::uint32_t address_, bool is_write_, unsigned size_, std::string why)
    : std::runtime_error(describe(address_, is_write_, size_, why)),
      address(address_),
      is_write(is_write_),
      size(size_)
{
}

void Bus::map(std::uint32_t base, std::uint32_t size, Device& device, GateQuery gate)
{
    m_regions[base] = Region{size, &device, std::move(gate)};
}

const Bus::Region* Bus::find(std::uint32_t address, std::uint32_t& base) const
{
    auto it = m_regions.upper_bound(address);
    if (it == m_regions.begin()) {
        return nullptr;
    }
    --it;
    if (address - it->first >= it->second.size) {
        return nullptr;
    }
    base = it->first;
    return &it->second;
}

Device* Bus::device_at(std::uint32_t address) const
{
    std::uint32_t base = 0;
    const Region* region = find(address, base);
    return region ? region->device : nullptr;
}

std::uint32_t Bus::read(std::uint32_t address, unsigned size)
{
    std::uint32_t base = 0;
    const Region* region = find(address, base);
    if (!region) {
        throw BusFault(address, false, size, "no device at this address");
    }
    if (region->gate && !region->gate()) {
        throw BusFault(address, false, size,
                       std::string(region->device->name()) + " has its clock gated off");
    }
    return region->device->read(address - base, size);
}

void Bus::write(std::uint32_t address, std::uint32_t value, unsigned size)
{
    std::uint32_t base = 0;
    const Region* region = find(address, base);
    if (!region) {
        throw BusFault(address, true, size, "no device at this address");
    }
    if (region->gate && !region->gate()) {
        throw BusFault(address, true, size,
                       std::string(region->device->name()) + " has its clock gated off");
    }
    region->device->write(address - base, value, size);
}

}  // namespace sim
