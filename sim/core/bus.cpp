/*
 * Keeps the address map and answers the accesses that the inline read and write in the header
 * cannot finish. Regions live in a map ordered by base address. Each mapping rebuilds the page
 * tables derived from it, so an access normally costs one table load and a gate test. When that
 * test fails, the access comes here, where the region is looked up again and either its device is
 * called or a BusFault is thrown. The tables point into the map's nodes.
 */
#include "sim/core/bus.h"

#include <cstdio>
#include <iterator>

namespace sim {

namespace {

std::string describe(std::uint32_t address, bool is_write, unsigned size, const std::string& why)
{
    // A longer message is cut to 159 characters by snprintf.
    char text[160];
    std::snprintf(text, sizeof text, "bus fault: %u-byte %s at 0x%08X: %s", size,
                  is_write ? "write" : "read", address, why.c_str());
    return text;
}

constexpr std::uint64_t kPageSize = std::uint64_t{1} << Bus::kPageShift;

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
    insert(base, Region{base, size, &device, std::move(gate), {}});
}

void Bus::map(std::uint32_t base, std::uint32_t size, Device& device, GateBit gate)
{
    insert(base, Region{base, size, &device, {}, gate});
}

void Bus::insert(std::uint32_t base, Region region)
{
    m_regions.insert_or_assign(base, std::move(region));
    rebuild_pages();
}

void Bus::fault(const Region* region, std::uint32_t address, bool is_write, unsigned size)
{
    // Callers come here for two reasons only, so a region that was found means a closed gate.
    if (!region) {
        throw BusFault(address, is_write, size, "no device at this address");
    }
    throw BusFault(address, is_write, size, std::string(region->device->name()) + " has its clock gated off");
}

// The region with the highest base at or below `address` that reaches that
// far: a region mapped inside another takes the addresses it covers.
const Bus::Region* Bus::find(std::uint32_t address) const
{
    // This is the first base above the address, so every step back lands on a base at or below it
    // and the subtraction cannot wrap. A nested region that ends too early is passed over for the
    // one around it.
    auto it = m_regions.upper_bound(address);
    while (it != m_regions.begin()) {
        --it;
        if (address - it->first < it->second.size) {
            return &it->second;
        }
    }
    return nullptr;
}

// A page may take the fast path only if find() answers the same region for
// every address in it: that region covers the whole page and no other region
// starts inside it.
const Bus::Region* Bus::whole_page(std::uint32_t page_base) const
{
    const Region* region = find(page_base);
    if (!region) {
        return nullptr;
    }
    // Summed in 64 bits, since a region or page ending at 4 GB would wrap to 0 in 32.
    const std::uint64_t page_end = page_base + kPageSize;
    if (std::uint64_t{region->base} + region->size < page_end) {
        return nullptr;
    }
    auto next = m_regions.upper_bound(page_base);
    if (next != m_regions.end() && next->first < page_end) {
        return nullptr;
    }
    return region;
}

const Bus::Region* Bus::find_and_remember(std::uint32_t address) const
{
    const Region* region = find(address);
    // lookup() tests only the range of m_last, so a region with another inside it would hide the
    // inner one.
    if (region && region->alone) {
        m_last = region;
    }
    return region;
}

void Bus::rebuild_pages()
{
    for (auto it = m_regions.begin(); it != m_regions.end(); ++it) {
        const auto next = std::next(it);
        // Bases are sorted, so the nearest one decides: size 0x1000 with the next base 0x10
        // further on is not alone.
        it->second.alone =
            next == m_regions.end() || next->first - std::uint64_t{it->first} >= it->second.size;
    }
    // The new mapping may have ended the remembered region's being alone.
    m_last = nullptr;
    for (std::uint32_t page = 0; page < kPeripheralPages; ++page) {
        m_pages[page] = whole_page(kPeripheralBase + (page << kPageShift));
        m_fast[page] = page_of(m_pages[page]);
    }
    m_scs_page = whole_page(kScsPageBase);
    m_fast[kPeripheralPages] = page_of(m_scs_page);
}

std::uint32_t Bus::read_mapped(std::uint32_t address, unsigned size)
{
    const Region* region = lookup(address);
    if (!region || !region->open()) [[unlikely]] {
        fault(region, address, false, size);
    }
    return region->device->read(address - region->base, size);
}

void Bus::write_mapped(std::uint32_t address, std::uint32_t value, unsigned size)
{
    const Region* region = lookup(address);
    if (!region || !region->open()) [[unlikely]] {
        fault(region, address, true, size);
    }
    region->device->write(address - region->base, value, size);
}

Bus::Page Bus::page_of(const Region* region)
{
    // With mask 1 this word passes the same test as a real gate bit, so ungated devices need no
    // extra branch.
    static const std::uint32_t open_word = kAlwaysOpen;
    if (!region || (!region->gate_bit.word && region->gate)) {
        return {};  // no device, or a gate query that decides at each access
    }
    Page page{region->device, region->base, 1, &open_word, region->device->word_access()};
    if (region->gate_bit.word) {
        page.mask = region->gate_bit.mask;
        page.gate = region->gate_bit.word;
    }
    // If either function is missing, both are replaced.
    if (!page.word.read || !page.word.write) {
        page.word.read = [](Device& device, std::uint32_t offset) { return device.read(offset, 4); };
        page.word.write = [](Device& device, std::uint32_t offset, std::uint32_t value) {
            device.write(offset, value, 4);
        };
    }
    return page;
}

// Ignores the clock gate.
Device* Bus::device_at(std::uint32_t address) const
{
    const Region* region = lookup(address);
    return region ? region->device : nullptr;
}

}  // namespace sim
