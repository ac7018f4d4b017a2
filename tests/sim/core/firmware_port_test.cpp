/*
 * Uses the firmware's register macros and C entry points and checks that they act on the attached
 * simulated CPU. Register accesses go to the bus, cost virtual time and let pending interrupts in;
 * bit-band accesses change one bit, in host memory or in a device. The last tests cover the
 * attachment itself, which is one pointer for the process.
 */
#include "tests/sim/core/cpu_fixture.h"

#include "platform/hw_access.h"

namespace cpu_test {
namespace {

using FirmwarePort = CpuFixture;

TEST_F(FirmwarePort, RegisterMacrosReachTheAttachedCpu)
{
    HWREG(kStReload) = 0x1234;
    EXPECT_EQ(peek(kStReload), 0x1234u);
    HWREG(kStReload) |= 0x10000;  // a read and a write
    // The plain store, then the read and the write of the |= make 3; peek looks without being
    // counted.
    EXPECT_EQ(cpu.accesses(), 3u);
    EXPECT_EQ(scheduler.now(), sim::Picos{3 * 60'000});
    EXPECT_EQ(static_cast<std::uint32_t>(HWREG(kStReload)), 0x11234u);
}

TEST_F(FirmwarePort, BitBandStoreChangesOneBitAndIsAPreemptionPoint)
{
    volatile std::uint32_t flags = 0x80000001;
    enable(5);
    poke(kStir, 5);  // pending, not yet taken
    // The word is ordinary host memory, yet the store lets interrupt 5 in, as exception 5 + 16 =
    // 21. Bit 4 adds 0x10 to 0x80000001.
    HWREGBITW(&flags, 4) = 1;
    EXPECT_EQ(flags, 0x80000011u);
    EXPECT_EQ(entries(), std::vector<int>{21});
    HWREGBITW(&flags, 31) = 0;
    EXPECT_EQ(flags, 0x00000011u);
    EXPECT_EQ(static_cast<std::uint32_t>(HWREGBITW(&flags, 0)), 1u);
}

// A register that keeps its word and counts the bus transactions.
class WordRegister final : public sim::Device {
public:
    std::uint32_t word = 0x00F0000F;
    int reads = 0;
    int writes = 0;
    std::string_view name() const override { return "word"; }
    std::uint32_t read(std::uint32_t, unsigned) override
    {
        ++reads;
        return word;
    }
    void write(std::uint32_t, std::uint32_t value, unsigned) override
    {
        ++writes;
        word = value;
    }
};

TEST_F(FirmwarePort, BitBandAccessToAPeripheralGoesToTheBus)
{
    WordRegister reg;
    bus.map(0x40001000, 0x1000, reg);
    volatile std::uint32_t* const word = reinterpret_cast<volatile std::uint32_t*>(0x40001010);
    // Bit 8 is 0x100, so 0x00F0000F becomes 0x00F0010F and the other bits survive the write back.
    HWREGBITW(word, 8) = 1;
    EXPECT_EQ(reg.word, 0x00F0010Fu);
    EXPECT_EQ((std::pair{reg.reads, reg.writes}), (std::pair{1, 1})) << "one read and one write back";
    EXPECT_EQ(static_cast<std::uint32_t>(HWREGBITW(word, 23)), 1u);
    HWREGBITW(word, 0) = 0;
    EXPECT_EQ(reg.word, 0x00F0010Eu);
    EXPECT_EQ(static_cast<std::uint32_t>(HWREGBITW(word, 0)), 0u);
    // Two bit stores and two bit loads: a store counts once although the device sees a read and a
    // write.
    EXPECT_EQ(cpu.accesses(), 4u) << "each one preemption point";
    // Outside every device it is a bus fault, as any register access.
    EXPECT_THROW(HWREGBITW(reinterpret_cast<volatile std::uint32_t*>(0x40080000), 1) = 1, sim::BusFault);
}

TEST_F(FirmwarePort, PrimaskIdleAndDelayEntryPoints)
{
    EXPECT_EQ(SimPrimaskSwap(1), 0u);
    EXPECT_EQ(SimPrimaskSwap(0), 1u);
    SimBurnCycles(50'000);
    // 50'000 cycles of 20 ns make the 1 ms; the rest equals two accesses of 60'000 ps, matching
    // the two swaps above.
    EXPECT_EQ(scheduler.now(), sim::from_ms(1) + 2 * 60'000);
    cpu.set_stop_hook(sim::from_ms(5), [] {});
    SimIdlePoll();
    EXPECT_EQ(scheduler.now(), sim::from_ms(5));
}

TEST(FirmwarePortDeathTest, AccessWithoutACpuAbortsWithAMessage)
{
    // Detaching here makes the outcome independent of whichever test ran before.
    sim::set_firmware_cpu(nullptr);
    EXPECT_DEATH(SimRegRead(kStCtrl, 4), "no simulated CPU");
}

TEST(FirmwarePortLifetime, DestroyedCpuDetachesItself)
{
    {
        sim::Scheduler scheduler;
        sim::Bus bus;
        FixedClock clock;
        sim::Cpu cpu(scheduler, bus, clock);
        sim::set_firmware_cpu(&cpu);
    }
    // The CPU's scope has ended, so a pointer still set here would dangle and the next macro would
    // use a dead object.
    EXPECT_EQ(sim::firmware_cpu(), nullptr);
}

}  // namespace
}  // namespace cpu_test
