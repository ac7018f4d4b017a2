/*
 * Maps recording devices into a bus and checks which of them each access reaches, at what offset,
 * and when the bus must raise a BusFault instead. Every device logs the offsets it sees, so a test
 * can prove both that the right one was reached and that a refused access touched none. The tests
 * go from plain routing and nested regions through clock gates to a sweep over region and page
 * edges, compared with a simple search. The last one changes the map between accesses, where an
 * answer remembered from an earlier lookup would show up as a write in the wrong log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/bus.h"

namespace {

// Logs each access and answers reads with a value computed from offset and size, so the reply
// alone shows what the device was asked.
class Recorder final : public sim::Device {
public:
    std::string_view name() const override { return "uart1"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override
    {
        reads.push_back(offset);
        // The offset sits above the size byte: offset 0xFFC with size 4 gives 0xA50FFC04. Offsets
        // up to 0xFFFF stay clear of the 0xA5 on top, which covers the largest region used here,
        // 0x10000 bytes.
        return 0xA5000000u | (offset << 8) | size;
    }
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override
    {
        writes.push_back({offset, value, size});
    }
    struct Write {
        std::uint32_t offset, value;
        unsigned size;
        bool operator==(const Write&) const = default;
    };
    std::vector<std::uint32_t> reads;
    std::vector<Write> writes;
};

TEST(Bus, ARegionInsideAnotherTakesTheAddressesItCovers)
{
    // The system tick inside the system control space.
    sim::Bus bus;
    Recorder outer, inner;
    bus.map(0xE000E000, 0x1000, outer);
    bus.map(0xE000E010, 0x10, inner);
    // 0xE000E00C and 0xE000E020 are the words just before and just after the inner region, which
    // spans 0xE000E010 to 0xE000E01F.
    for (std::uint32_t address : {0xE000E000u, 0xE000E00Cu, 0xE000E020u, 0xE000ED04u, 0xE000EFFCu}) {
        bus.read(address, 4);
    }
    bus.read(0xE000E010, 4);
    bus.read(0xE000E01C, 4);
    EXPECT_EQ(outer.reads, (std::vector<std::uint32_t>{0x000, 0x00C, 0x020, 0xD04, 0xFFC}));
    // Offsets count from the inner region's own base, not the outer one: 0xE000E01C - 0xE000E010
    // is 0xC.
    EXPECT_EQ(inner.reads, (std::vector<std::uint32_t>{0x0, 0xC}));
    EXPECT_THROW(bus.read(0xE000F000, 4), sim::BusFault);
}

TEST(Bus, RoutesToTheDeviceWithOffsetsFromItsBase)
{
    sim::Bus bus;
    Recorder low, high;
    bus.map(0x4000D000, 0x1000, low);
    bus.map(0x4000E000, 0x1000, high);
    // 0x4000DFFC is the last word of the lower region; the regions touch, so an end that is off by
    // one would send it to the wrong device.
    EXPECT_EQ(bus.read(0x4000DFFC, 4), 0xA50FFC04u);
    bus.write(0x4000E018, 0x55, 1);
    EXPECT_EQ(low.reads, std::vector<std::uint32_t>{0xFFC});
    EXPECT_EQ(high.writes, (std::vector<Recorder::Write>{{0x018, 0x55, 1}}));
    EXPECT_EQ(bus.device_at(0x4000E000), &high);
    EXPECT_EQ(bus.device_at(0x4000F000), nullptr);
}

TEST(Bus, UnmappedAddressIsABusFaultNamingTheAccess)
{
    sim::Bus bus;
    Recorder device;
    bus.map(0x4000D000, 0x1000, device);
    struct Probe {
        std::uint32_t address;
        bool is_write;
    };
    // The probes are the word just below the region, the first address past its end, and address
    // zero.
    for (Probe probe : {Probe{0x4000CFFC, false}, Probe{0x4000E000, true}, Probe{0x00000000, false}}) {
        try {
            if (probe.is_write) {
                // A size of 2 differs from the 4 used by most accesses here, so the fault must
                // carry the size of this very access.
                bus.write(probe.address, 1, 2);
            } else {
                bus.read(probe.address, 2);
            }
            ADD_FAILURE() << "no fault at " << probe.address;
        } catch (const sim::BusFault& fault) {
            EXPECT_EQ(fault.address, probe.address);
            EXPECT_EQ(fault.is_write, probe.is_write);
            EXPECT_EQ(fault.size, 2u);
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", probe.address);
            EXPECT_NE(std::string(fault.what()).find(text), std::string::npos) << fault.what();
        }
    }
    EXPECT_TRUE(device.reads.empty());
    EXPECT_TRUE(device.writes.empty());
}

TEST(Bus, DeviceWithItsClockGatedOffFaultsUntilTheGateOpens)
{
    sim::Bus bus;
    Recorder device;
    bool clock_on = false;
    // The gate captures clock_on by reference and has to be asked at each access: setting the
    // variable later opens the device without another map call.
    bus.map(0x4000D000, 0x1000, device, [&] { return clock_on; });
    try {
        bus.read(0x4000D018, 4);
        ADD_FAILURE() << "read through a closed gate";
    } catch (const sim::BusFault& fault) {
        // The message has to name the device and the closed gate, which tells this fault apart
        // from one at an unmapped address.
        EXPECT_NE(std::string(fault.what()).find("uart1"), std::string::npos) << fault.what();
        EXPECT_NE(std::string(fault.what()).find("gated"), std::string::npos) << fault.what();
    }
    EXPECT_THROW(bus.write(0x4000D000, 0x41, 4), sim::BusFault);
    EXPECT_TRUE(device.reads.empty());
    EXPECT_TRUE(device.writes.empty());

    clock_on = true;
    bus.write(0x4000D000, 0x41, 4);
    EXPECT_EQ(device.writes.size(), 1u);
}

TEST(Bus, GateBitOpensWithItsOwnBitOfTheWordOnly)
{
    sim::Bus bus;
    Recorder device;
    std::uint32_t rcgc = 0;
    // The gate holds a pointer to the word, not a copy, so rcgc must outlive the accesses, and
    // later changes to it count at once.
    bus.map(0x40024000, 0x1000, device, sim::Bus::GateBit{&rcgc, 1u << 4});
    EXPECT_THROW(bus.write(0x40024010, 1, 4), sim::BusFault);
    rcgc = ~(1u << 4);  // every other peripheral on
    EXPECT_THROW(bus.read(0x40024010, 4), sim::BusFault);
    rcgc = 1u << 4;
    bus.write(0x40024010, 1, 4);
    EXPECT_EQ(device.writes, (std::vector<Recorder::Write>{{0x010, 1, 4}}));
    rcgc = 0;
    EXPECT_THROW(bus.write(0x40024010, 1, 4), sim::BusFault);
    // Still the single write made while the bit was set; the one after the gate closed again never
    // arrived.
    EXPECT_EQ(device.writes.size(), 1u);
}

// The fast lookup must answer exactly what the ordered map does, at the edges
// of the peripheral window, of its pages and of regions that share a page
// or straddle the window's end.
TEST(Bus, EveryAddressReachesTheDeviceThatClaimsIt)
{
    struct Claim {
        std::uint32_t base, size;
    };
    // The claims do not overlap, so each address has at most one owner and the order of mapping
    // does not matter.
    const std::vector<Claim> claims = {
        {0x20000000, 0x10000},  // outside the window
        {0x40000000, 0x1000},   // first page of the window
        {0x40004000, 0x3000},   // several whole pages
        {0x40008400, 0x100},    // two small regions in one page
        {0x40008800, 0x400},
        {0x4000C000, 0x800},    // half a page
        {0x400FF000, 0x2000},   // across the window's end
        {0xE000E000, 0x1000},   // the system control space
    };
    sim::Bus bus;
    // The bus is given each device by reference. Separate allocations keep their addresses when
    // the vector grows, which a plain vector of Recorder would not.
    std::vector<std::unique_ptr<Recorder>> devices;
    for (const Claim& c : claims) {
        devices.push_back(std::make_unique<Recorder>());
        bus.map(c.base, c.size, *devices.back());
    }
    std::vector<std::uint32_t> probes = {0x00000000, 0x3FFFFFFC, 0x40100FFC, 0x40101000, 0xE000DFFC,
                                         0xE000F000, 0xFFFFFFFC, 0x400FEFFC, 0x40008000, 0x400087FC};
    for (const Claim& c : claims) {
        // For each region: the word before it, its first two words, its middle, its last word and
        // the first address past its end.
        for (std::uint32_t at : {c.base - 4, c.base, c.base + 4, c.base + c.size / 2, c.base + c.size - 4,
                                 c.base + c.size}) {
            probes.push_back(at);
        }
    }
    // Takes the first and last word of each of the 257 pages from 0x40000000 up to the end of the
    // region that straddles the window's end.
    for (std::uint32_t page = 0x40000000; page < 0x40101000; page += 0x1000) {
        probes.push_back(page);
        probes.push_back(page + 0xFFC);
    }
    for (std::uint32_t address : probes) {
        // The expected owner comes from a plain search over the claims, independent of how the bus
        // finds its devices.
        Recorder* owner = nullptr;
        std::uint32_t offset = 0;
        for (std::size_t i = 0; i < claims.size(); ++i) {
            // Comparing the distance from the base avoids computing base + size, which could wrap
            // for a region at the top of the address space. The first condition keeps the
            // subtraction from wrapping.
            if (address >= claims[i].base && address - claims[i].base < claims[i].size) {
                owner = devices[i].get();
                offset = address - claims[i].base;
            }
        }
        SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << address);
        EXPECT_EQ(bus.device_at(address), owner);
        if (owner) {
            EXPECT_EQ(bus.read(address, 4), 0xA5000000u | (offset << 8) | 4u);
            // Calling back() on an empty vector is undefined, so the test stops here if the read
            // reached another device.
            ASSERT_FALSE(owner->reads.empty());
            EXPECT_EQ(owner->reads.back(), offset);
        } else {
            EXPECT_THROW(bus.read(address, 4), sim::BusFault);
        }
    }
}

TEST(Bus, MappingAgainTakesEffectAtTheNextAccess)
{
    sim::Bus bus;
    Recorder first, second, small, scs;
    bus.map(0x4000D000, 0x1000, first);
    // Both accesses come before the map changes, so that anything the bus remembers, a hit or a
    // fault, is in place to go stale. Each write carries its own value, 1 to 9, which lets the
    // logs below show where it landed.
    bus.write(0x4000D800, 1, 4);
    EXPECT_THROW(bus.write(0xE000E010, 1, 4), sim::BusFault);

    // The same base: the new device replaces the old one in its pages.
    bus.map(0x4000D000, 0x1000, second);
    bus.write(0x4000D800, 2, 4);
    // A region inside a page that another one filled takes its share of it.
    bus.map(0x4000D800, 0x100, small);
    bus.write(0x4000D800, 3, 4);
    // 0x4000D7FC is the word just below the small region and must still reach the device that has
    // the rest of the page.
    bus.write(0x4000D7FC, 4, 4);
    // A page that faulted before is served once it is mapped.
    bus.map(0xE000E000, 0x1000, scs);
    bus.write(0xE000E010, 5, 4);

    EXPECT_EQ(first.writes, (std::vector<Recorder::Write>{{0x800, 1, 4}}));
    EXPECT_EQ(second.writes, (std::vector<Recorder::Write>{{0x800, 2, 4}, {0x7FC, 4, 4}}));
    EXPECT_EQ(small.writes, (std::vector<Recorder::Write>{{0x000, 3, 4}}));
    EXPECT_EQ(scs.writes, (std::vector<Recorder::Write>{{0x010, 5, 4}}));

    // Outside the page table the region found last is remembered; a
    // mapping must make the bus forget it.
    Recorder ram, overlay, other_ram;
    bus.map(0x20000000, 0x10000, ram);
    // Makes ram the region found last, right before the overlay claims this same address.
    bus.write(0x20008000, 6, 4);
    bus.map(0x20008000, 0x100, overlay);
    bus.write(0x20008000, 7, 4);
    // Back outside the overlay, ram must answer again, at offset 4.
    bus.write(0x20000004, 8, 4);
    bus.map(0x20000000, 0x10000, other_ram);
    bus.write(0x20000004, 9, 4);
    EXPECT_EQ(ram.writes, (std::vector<Recorder::Write>{{0x8000, 6, 4}, {0x0004, 8, 4}}));
    EXPECT_EQ(overlay.writes, (std::vector<Recorder::Write>{{0x000, 7, 4}}));
    EXPECT_EQ(other_ram.writes, (std::vector<Recorder::Write>{{0x0004, 9, 4}}));

    // A re-map can also take a gate away.
    bool clock_on = false;
    bus.map(0x4000D000, 0x1000, second, [&] { return clock_on; });
    EXPECT_THROW(bus.read(0x4000D000, 4), sim::BusFault);
    // clock_on is still false, so the read can succeed only if the gate went away with the old
    // mapping.
    bus.map(0x4000D000, 0x1000, second);
    EXPECT_NO_THROW(bus.read(0x4000D000, 4));
}

}  // namespace
