#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/bus.h"

namespace {

class Recorder final : public sim::Device {
public:
    std::string_view name() const override { return "uart1"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override
    {
        reads.push_back(offset);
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

TEST(Bus, RoutesToTheDeviceWithOffsetsFromItsBase)
{
    sim::Bus bus;
    Recorder low, high;
    bus.map(0x4000D000, 0x1000, low);
    bus.map(0x4000E000, 0x1000, high);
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
    for (Probe probe : {Probe{0x4000CFFC, false}, Probe{0x4000E000, true}, Probe{0x00000000, false}}) {
        try {
            if (probe.is_write) {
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
    bus.map(0x4000D000, 0x1000, device, [&] { return clock_on; });
    try {
        bus.read(0x4000D018, 4);
        ADD_FAILURE() << "read through a closed gate";
    } catch (const sim::BusFault& fault) {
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

}  // namespace
