// The system bus of the simulated microcontroller.
//
// Each on-chip peripheral model is a Device mapped at its base address. An
// access that no device claims, or that reaches a device whose clock gate is
// off, is a bus fault: the simulator reports it and stops, where the panel
// would sit in its fault handler.
//
// Every firmware register access comes through here (the display alone
// pushes four per pixel), so the peripheral window and the system control
// space are looked up through a table of 4 KB pages built at map() time. Any
// other address, or a page shared by several regions, tries the region found
// last, then the ordered map.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

class Device {
public:
    virtual ~Device() = default;
    virtual std::string_view name() const = 0;
    // `offset` is relative to the device's base; `size` is 1, 2 or 4 bytes.
    virtual std::uint32_t read(std::uint32_t offset, unsigned size) = 0;
    virtual void write(std::uint32_t offset, std::uint32_t value, unsigned size) = 0;

    // What an aligned word access means, as plain functions that the bus
    // calls straight from its page table. They must do what read() and
    // write() do for such an access. Null members: the bus calls those.
    struct WordAccess {
        std::uint32_t (*read)(Device& device, std::uint32_t offset) = nullptr;
        void (*write)(Device& device, std::uint32_t offset, std::uint32_t value) = nullptr;
    };
    virtual WordAccess word_access() { return {}; }
};

struct BusFault : std::runtime_error {
    BusFault(std::uint32_t address, bool is_write, unsigned size, std::string why);
    std::uint32_t address;
    bool is_write;
    unsigned size;
};

class Bus {
public:
    using GateQuery = std::function<bool()>;

    // A clock gate that is one bit of a gating register: the bus tests the
    // word itself, which costs a load where a GateQuery costs a call. The
    // word must outlive the mapping. A null word means no gate.
    struct GateBit {
        const std::uint32_t* word = nullptr;
        std::uint32_t mask = 0;
    };

    // The window that the page table covers, and its granule.
    static constexpr unsigned kPageShift = 12;
    static constexpr std::uint32_t kPeripheralBase = 0x40000000;
    static constexpr std::uint32_t kPeripheralPages = 0x100;  // to 0x400FFFFF
    static constexpr std::uint32_t kScsPageBase = 0xE000E000;

    // Claims [base, base + size). `gate` (optional) tells whether the
    // device's clock is on; an access while it is off is a bus fault.
    // Mapping again at a base replaces what was there; a region mapped
    // inside another takes the addresses it covers (the system tick inside
    // the system control space).
    void map(std::uint32_t base, std::uint32_t size, Device& device, GateQuery gate = {});
    void map(std::uint32_t base, std::uint32_t size, Device& device, GateBit gate);

    std::uint32_t read(std::uint32_t address, unsigned size);
    void write(std::uint32_t address, std::uint32_t value, unsigned size);

    // The device mapped at `address`, or nullptr.
    Device* device_at(std::uint32_t address) const;

private:
    struct Region {
        std::uint32_t base;
        std::uint32_t size;
        Device* device;
        GateQuery gate;
        GateBit gate_bit;
        bool alone = false;  // no other region starts inside this one

        bool open() const
        {
            if (gate_bit.word) {
                return (*gate_bit.word & gate_bit.mask) != 0;
            }
            return !gate || gate();
        }
    };

    // What an access to a page of the table needs, in one place: a page
    // filled by one device whose gate is a bit (or that has none). A page
    // without a device here takes the region lookup, which also reports
    // faults.
    static constexpr std::uint32_t kAlwaysOpen = ~std::uint32_t{0};
    static constexpr std::uint32_t kNeverOpen = 0;
    struct Page {
        Device* device = nullptr;
        std::uint32_t base = 0;
        std::uint32_t mask = 0;
        const std::uint32_t* gate = &kNeverOpen;
        Device::WordAccess word;  // always both set where there is a device
    };

    const Page* fast_page(std::uint32_t address) const;
    std::uint32_t read_mapped(std::uint32_t address, unsigned size);
    void write_mapped(std::uint32_t address, std::uint32_t value, unsigned size);
    static Page page_of(const Region* region);

    void insert(std::uint32_t base, Region region);
    void rebuild_pages();
    const Region* find(std::uint32_t address) const;        // the ordered map
    const Region* whole_page(std::uint32_t page_base) const;  // the region filling it, or nullptr
    const Region* lookup(std::uint32_t address) const
    {
        const std::uint32_t page = (address - kPeripheralBase) >> kPageShift;
        const Region* region = nullptr;
        if (page < kPeripheralPages) {
            region = m_pages[page];
        } else if ((address >> kPageShift) == (kScsPageBase >> kPageShift)) {
            region = m_scs_page;
        }
        if (region) {
            return region;
        }
        if (m_last && address - m_last->base < m_last->size) {
            return m_last;
        }
        return find_and_remember(address);
    }
    const Region* find_and_remember(std::uint32_t address) const;
    [[noreturn]] static void fault(const Region* region, std::uint32_t address, bool is_write, unsigned size);

    std::map<std::uint32_t, Region> m_regions;  // by base address
    // Regions that fill a page on their own, or nullptr for the map to decide.
    std::array<const Region*, kPeripheralPages> m_pages{};
    const Region* m_scs_page = nullptr;
    // The same pages (then the system control space) as the access path
    // reads them.
    std::array<Page, kPeripheralPages + 2> m_fast{};  // and one that is always empty
    // The last region the map answered, if nothing else starts inside it
    // (so that it is what the map would answer again for its addresses).
    mutable const Region* m_last = nullptr;
};

inline const Bus::Page* Bus::fast_page(std::uint32_t address) const
{
    const std::uint32_t page = (address - kPeripheralBase) >> kPageShift;
    if (page < kPeripheralPages) [[likely]] {
        return &m_fast[page];
    }
    if ((address >> kPageShift) == (kScsPageBase >> kPageShift)) {
        return &m_fast[kPeripheralPages];
    }
    return &m_fast[kPeripheralPages + 1];
}

// A page without a device is never open, so one test finds both a device
// and its clock on.
inline std::uint32_t Bus::read(std::uint32_t address, unsigned size)
{
    const Page* page = fast_page(address);
    if (*page->gate & page->mask) [[likely]] {
        const std::uint32_t offset = address - page->base;
        if (size == 4 && (offset & 3u) == 0) [[likely]] {
            return page->word.read(*page->device, offset);
        }
        return page->device->read(offset, size);
    }
    return read_mapped(address, size);
}

inline void Bus::write(std::uint32_t address, std::uint32_t value, unsigned size)
{
    const Page* page = fast_page(address);
    if (*page->gate & page->mask) [[likely]] {
        const std::uint32_t offset = address - page->base;
        if (size == 4 && (offset & 3u) == 0) [[likely]] {
            page->word.write(*page->device, offset, value);
            return;
        }
        page->device->write(offset, value, size);
        return;
    }
    write_mapped(address, value, size);
}


}  // namespace sim
