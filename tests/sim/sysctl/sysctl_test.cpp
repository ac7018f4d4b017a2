// System control model: reset clocks per device class, the firmware's clock
// set-up sequence run through the registers with time passing as on the
// CPU, PLL lock timing, clock gates and the factory registers.
#include "sim/mcu/sysctl.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/diag.h"
#include "sim/core/scheduler.h"

namespace sim {
namespace {

// The firmware's crystal table, indexed by the RCC crystal field.
constexpr std::array<std::uint32_t, 27> kXtals{
    1000000,  1843200,  2000000,  2457600,  3579545,  3686400,  4000000,
    4096000,  4915200,  5000000,  5120000,  6000000,  6144000,  7372800,
    8000000,  8192000,  10000000, 12000000, 12288000, 13560000, 14318180,
    16000000, 16384000, 18000000, 20000000, 24000000, 25000000,
};

std::vector<std::string> g_errors;
void capture(const std::string& line) { g_errors.push_back(line); }

// The system control block seen from firmware: every access costs three
// processor cycles after it takes effect, as on the simulated CPU.
class Chip {
public:
    explicit Chip(std::uint32_t did0 = SysCtl::kDefaultDid0,
                  std::uint64_t crystal = SysCtl::kDefaultCrystalHz)
        : sysctl(scheduler, did0, crystal)
    {
        g_errors.clear();
        set_guest_error_sink(capture);
    }
    ~Chip() { set_guest_error_sink(nullptr); }

    std::uint32_t rd(std::uint32_t offset)
    {
        const std::uint32_t value = sysctl.read(offset, 4);
        cycles(3);
        return value;
    }
    void wr(std::uint32_t offset, std::uint32_t value)
    {
        sysctl.write(offset, value, 4);
        cycles(3);
    }
    void cycles(std::uint64_t n)
    {
        scheduler.advance_to(scheduler.now() + cycles_to_picos(n, sysctl.system_hz()));
    }
    void delay(std::uint32_t count) { cycles(3ull * count); }

    // The firmware's SysCtlClockSet, step by step. Records when the PLL was
    // powered up and when its lock was first seen.
    void clock_set(std::uint32_t config)
    {
        const std::uint32_t did0 = rd(SysCtl::kDid0);
        const bool class0 = ((did0 >> 28) & 7) == 0 || (did0 & 0x70FF0000) == 0x10000000;
        if (class0 && (config & 0x80000000)) {
            return;
        }
        // 2: run from the raw oscillator while things change.
        std::uint32_t rcc = rd(SysCtl::kRcc);
        std::uint32_t rcc2 = rd(SysCtl::kRcc2);
        rcc = (rcc & ~0x00400000u) | 0x800;
        rcc2 |= 0x800;
        wr(SysCtl::kRcc, rcc);
        wr(SysCtl::kRcc2, rcc2);
        // 3: start the oscillators the new configuration needs.
        if (((rcc & 2) && !(config & 2)) || ((rcc & 1) && !(config & 1))) {
            rcc &= config | ~3u;
            wr(SysCtl::kRcc, rcc);
            const bool slow = (rcc2 & 0x80000000) ? (((rcc2 >> 4) & 7) == 3 || ((rcc2 >> 4) & 7) == 7)
                                                   : (((rcc >> 4) & 3) == 3);
            delay(slow ? 4096 : 524288);
        }
        // 4: crystal and source.
        rcc = (rcc & ~0x7F0u) | (config & 0x7F0);
        rcc2 = (rcc2 & ~0x80000070u) | (config & 0x80000030) | ((config & 8) << 3);
        wr(SysCtl::kRcc, rcc);
        wr(SysCtl::kRcc2, rcc2);
        delay(16);
        // 5: PLL power and output.
        rcc = (rcc & ~0x3000u) | (config & 0x3000);
        rcc2 = (rcc2 & ~0x2000u) | (config & 0x2000);
        wr(SysCtl::kMisc, 0x40);
        pll_powered_at = scheduler.now();
        if (rcc2 & 0x80000000) {
            wr(SysCtl::kRcc2, rcc2);
            wr(SysCtl::kRcc, rcc);
        } else {
            wr(SysCtl::kRcc, rcc);
            wr(SysCtl::kRcc2, rcc2);
        }
        // 6: dividers.
        rcc = (rcc & ~0x07C00003u) | (config & 0x07C00003);
        rcc2 = (rcc2 & ~0x1F800000u) | (config & 0x1F800000);
        if (config & 0x40000000) {
            rcc |= 0x00400000;
            rcc2 = (rcc2 & ~0x40400000u) | (config & 0x40400000);
        } else {
            rcc2 &= ~0x40000000u;
        }
        // 7: wait for the lock (bounded), then leave the bypass.
        lock_seen_at.reset();
        if (!(config & 0x800)) {
            for (unsigned i = 0; i < 32768; ++i) {
                const Picos at = scheduler.now();
                if (rd(SysCtl::kRis) & 0x40) {
                    lock_seen_at = at;
                    break;
                }
            }
            rcc &= ~0x800u;
            rcc2 &= ~0x800u;
        }
        // 8
        wr(SysCtl::kRcc, rcc);
        wr(SysCtl::kRcc2, rcc2);
        delay(16);
    }

    // The firmware's SysCtlClockGet, from the registers.
    std::uint32_t clock_get()
    {
        const std::uint32_t rcc = rd(SysCtl::kRcc);
        const std::uint32_t rcc2 = rd(SysCtl::kRcc2);
        const std::uint32_t did0 = rd(SysCtl::kDid0);
        const bool class0 = ((did0 >> 28) & 7) == 0 || (did0 & 0x70FF0000) == 0x10000000;
        const bool low12 = ((did0 & 0x70FF0000) == 0x10010000 && (did0 & 0xFFFF) == 2) ||
                           ((did0 & 0x70FF0000) == 0x10030000 && (did0 & 0xFFFF) == 0);
        const bool use2 = rcc2 & 0x80000000;
        const unsigned source = use2 ? (rcc2 >> 4) & 7 : (rcc >> 4) & 3;
        std::uint32_t value = 0;
        switch (source) {
        case 0: value = kXtals.at((rcc >> 6) & 0x1F); break;
        case 1: value = class0 ? 15000000 : low12 ? 12000000 : 16000000; break;
        case 2: value = class0 ? 3750000 : low12 ? 3000000 : 4000000; break;
        case 3: value = 30000; break;
        case 6: value = 4194304; break;
        case 7: value = 32768; break;
        default: return 0;
        }
        const bool pll = use2 ? !(rcc2 & 0x800) : !(rcc & 0x800);
        if (pll) {
            const std::uint32_t cfg = rd(SysCtl::kPllCfg);
            const std::uint32_t f = (cfg >> 5) & 0x1FF;
            const std::uint32_t r = cfg & 0x1F;
            value = class0 ? value * (f + 2) / (r + 2) : value * f / ((r + 1) * 2);
            if (cfg & 0x4000) value /= 2;
            if (cfg & 0x8000) value /= 4;
        }
        if ((rcc & 0x00400000) || pll) {
            if (use2 && (rcc2 & 0x40000000)) {
                if (!(rcc2 & 0x800)) value *= 2;
                value /= ((rcc2 >> 22) & 0x7F) + 1;
            } else if (use2) {
                value /= ((rcc2 >> 23) & 0x3F) + 1;
            } else {
                value /= ((rcc >> 23) & 0xF) + 1;
            }
        }
        return value;
    }

    Scheduler scheduler;
    SysCtl sysctl;
    Picos pll_powered_at = 0;
    std::optional<Picos> lock_seen_at;
};

TEST(SysCtl, ResetRunsFromTheInternalOscillatorOfTheDeviceClass)
{
    struct Case {
        std::uint32_t did0;
        std::uint64_t hz;
    };
    const Case cases[] = {
        {0x10010002, 12'000'000},  // class 1 revision A2: this board
        {0x10010000, 16'000'000},  // class 1 revision A0
        {0x10010101, 16'000'000},  // class 1 revision B1
        {0x10030000, 12'000'000},  // class 3 revision A0
        {0x10030001, 16'000'000},
        {0x00000102, 15'000'000},  // class 0 (version field 0)
        {0x10000000, 15'000'000},  // class 0 with version 1
    };
    for (const Case& c : cases) {
        Chip chip(c.did0);
        EXPECT_EQ(chip.sysctl.system_hz(), c.hz) << std::hex << c.did0;
        EXPECT_EQ(chip.clock_get(), c.hz) << std::hex << c.did0;
        EXPECT_EQ(chip.rd(SysCtl::kDid0), c.did0);
    }
}

TEST(SysCtl, ResetValues)
{
    Chip chip;
    EXPECT_EQ(chip.rd(SysCtl::kRcc), 0x078E3AD1u);
    EXPECT_EQ(chip.rd(SysCtl::kRcc2), 0x07802810u);
    EXPECT_EQ(chip.rd(SysCtl::kRis), 0u);
    EXPECT_EQ(chip.rd(SysCtl::kRcgc0), 0x40u);
    EXPECT_EQ(chip.rd(SysCtl::kRcgc1), 0u);
    EXPECT_EQ(chip.rd(SysCtl::kRcgc2), 0u);
    EXPECT_EQ(chip.rd(SysCtl::kDid1) >> 28, 1u);
    EXPECT_FALSE(chip.sysctl.pll_locked());
    EXPECT_TRUE(g_errors.empty());
}

TEST(SysCtl, BoardClockSetupGives50MHzAfterThePllLocks)
{
    Chip chip;
    std::vector<std::uint64_t> changes;
    chip.sysctl.on_clock_change([&](std::uint64_t hz) { changes.push_back(hz); });

    chip.clock_set(0x01C00380);

    EXPECT_EQ(chip.sysctl.system_hz(), 50'000'000u);
    EXPECT_EQ(chip.clock_get(), 50'000'000u);
    EXPECT_TRUE(chip.sysctl.pll_locked());
    // The lock was seen by the first poll at or after 500 us from power-up:
    // not before, and no later than one poll (3 cycles of the 8 MHz crystal).
    ASSERT_TRUE(chip.lock_seen_at.has_value());
    const Picos lock_due = chip.pll_powered_at + SysCtl::kPllLockTime;
    EXPECT_GE(*chip.lock_seen_at, lock_due);
    EXPECT_LT(*chip.lock_seen_at, lock_due + cycles_to_picos(3, 8'000'000));
    // Internal oscillator, then the crystal during the change, then the PLL.
    EXPECT_EQ(changes, (std::vector<std::uint64_t>{8'000'000, 50'000'000}));
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
}

TEST(SysCtl, ClockSetConfigurationsMatchTheFirmwareFormula)
{
    struct Case {
        std::uint32_t config;
        std::uint64_t crystal;
        std::uint64_t hz;
    };
    const Case cases[] = {
        {0x01C00380, 8'000'000, 50'000'000},   // the board: PLL / 4
        {0x02400380, 8'000'000, 40'000'000},   // PLL / 5
        {0x03C00380, 8'000'000, 25'000'000},   // PLL / 8
        {0x00C02B80, 8'000'000, 4'000'000},    // crystal / 2, PLL off
        {0x00002B80, 8'000'000, 8'000'000},    // crystal, divider not used
        {0x00002B90, 8'000'000, 12'000'000},   // internal oscillator
        {0x00002BA0, 8'000'000, 3'000'000},    // internal oscillator / 4
        {0x00002BB0, 8'000'000, 30'000},       // 30 kHz oscillator
        {0x81C00380, 8'000'000, 50'000'000},   // RCC2: PLL / 4
        {0x82400380, 8'000'000, 40'000'000},   // RCC2: PLL / 5
        {0xC1C00380, 8'000'000, 50'000'000},   // RCC2: 400 MHz / 8
        {0xC2400380, 8'000'000, 40'000'000},   // RCC2: 400 MHz / 10
        {0x80002BB8, 8'000'000, 32'768},       // RCC2: 32.768 kHz oscillator
        {0x01C00540, 16'000'000, 50'000'000},  // 16 MHz crystal, PLL / 4
        {0x01C00680, 25'000'000, 50'000'000},  // 25 MHz crystal
        {0x01C00600, 20'000'000, 50'000'000},  // 20 MHz crystal
        {0x01C00400, 10'000'000, 50'000'000},  // 10 MHz crystal
        {0x01C002C0, 6'000'000, 50'000'000},   // 6 MHz crystal
    };
    for (const Case& c : cases) {
        Chip chip(SysCtl::kDefaultDid0, c.crystal);
        chip.clock_set(c.config);
        EXPECT_EQ(chip.sysctl.system_hz(), c.hz) << std::hex << c.config;
        EXPECT_EQ(chip.clock_get(), c.hz) << std::hex << c.config;
        EXPECT_TRUE(g_errors.empty()) << std::hex << c.config << ": " << g_errors.front();
    }
}

TEST(SysCtl, CrystalFieldNamingTheWrongCrystalGivesTheWrongClock)
{
    // The board's crystal is 16 MHz but the firmware says 8 MHz: the PLL
    // runs twice as fast as the firmware believes.
    Chip chip(SysCtl::kDefaultDid0, 16'000'000);
    chip.clock_set(0x01C00380);
    EXPECT_EQ(chip.clock_get(), 50'000'000u);
    EXPECT_EQ(chip.sysctl.system_hz(), 100'000'000u);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_NE(g_errors[0].find("50 MHz"), std::string::npos);
}

TEST(SysCtl, PllConfigurationGives400MHzForEveryCrystalField)
{
    for (unsigned field = 0; field < kXtals.size(); ++field) {
        const std::uint32_t cfg = SysCtl::pll_cfg_for(field, false);
        const double f = (cfg >> 5) & 0x1FF;
        const double r = cfg & 0x1F;
        const double vco = kXtals[field] * f / (r + 1);
        // Exact where some F / (R + 1) with the field widths makes it; the
        // odd crystals within 0.1%.
        bool representable = false;
        for (std::uint64_t div = 1; div <= 32; ++div) {
            const std::uint64_t num = 400'000'000ull * div;
            representable |= num % kXtals[field] == 0 && num / kXtals[field] <= 511;
        }
        EXPECT_NEAR(vco, 400e6, 400e6 * 1e-3) << kXtals[field];
        if (representable) {
            EXPECT_EQ(vco, 400e6) << kXtals[field];
        }
        const std::uint32_t cfg0 = SysCtl::pll_cfg_for(field, true);
        const double out0 = kXtals[field] * (((cfg0 >> 5) & 0x1FF) + 2.0) / ((cfg0 & 0x1F) + 2.0);
        EXPECT_NEAR(out0, 200e6, 200e6 * 1e-3) << kXtals[field];
    }
    // The register follows the crystal field of RCC.
    Chip chip;
    chip.wr(SysCtl::kRcc, (0x078E3AD1 & ~0x7C0u) | (14u << 6));
    EXPECT_EQ(chip.rd(SysCtl::kPllCfg), 50u << 5);
    chip.wr(SysCtl::kRcc, (0x078E3AD1 & ~0x7C0u) | (21u << 6));
    EXPECT_EQ(chip.rd(SysCtl::kPllCfg), 25u << 5);  // 16 MHz x 25
}

TEST(SysCtl, PllLocksFiveHundredMicrosecondsAfterPowerUp)
{
    Chip chip;
    const std::uint32_t powered = 0x078E3AD1 & ~0x2000u;  // PWRDN cleared
    chip.sysctl.write(SysCtl::kRcc, powered, 4);
    const Picos t0 = chip.scheduler.now();

    chip.scheduler.advance_to(t0 + SysCtl::kPllLockTime - 1);
    EXPECT_EQ(chip.sysctl.read(SysCtl::kRis, 4) & 0x40, 0u);
    EXPECT_FALSE(chip.sysctl.pll_locked());
    chip.scheduler.advance_to(t0 + SysCtl::kPllLockTime);
    EXPECT_EQ(chip.sysctl.read(SysCtl::kRis, 4) & 0x40, 0x40u);
    EXPECT_TRUE(chip.sysctl.pll_locked());

    // The status is a latch: cleared by writing its bit to MISC, and not set
    // again while the PLL stays locked.
    chip.sysctl.write(SysCtl::kMisc, 0x40, 4);
    EXPECT_EQ(chip.sysctl.read(SysCtl::kRis, 4) & 0x40, 0u);
    chip.scheduler.advance_to(t0 + from_ms(10));
    EXPECT_EQ(chip.sysctl.read(SysCtl::kRis, 4) & 0x40, 0u);
    EXPECT_TRUE(chip.sysctl.pll_locked());

    // A new crystal field makes it lock again, 500 us later.
    const Picos t1 = chip.scheduler.now();
    chip.sysctl.write(SysCtl::kRcc, (powered & ~0x7C0u) | (14u << 6), 4);
    EXPECT_FALSE(chip.sysctl.pll_locked());
    chip.scheduler.advance_to(t1 + SysCtl::kPllLockTime - 1);
    EXPECT_FALSE(chip.sysctl.pll_locked());
    chip.scheduler.advance_to(t1 + SysCtl::kPllLockTime);
    EXPECT_TRUE(chip.sysctl.pll_locked());

    // Powered down, it loses the lock; a power-up before the lock time ran
    // out starts the wait over.
    chip.sysctl.write(SysCtl::kRcc, powered | 0x2000, 4);
    EXPECT_FALSE(chip.sysctl.pll_locked());
    chip.sysctl.write(SysCtl::kMisc, 0x40, 4);
    const Picos t2 = chip.scheduler.now();
    chip.sysctl.write(SysCtl::kRcc, powered, 4);
    chip.scheduler.advance_to(t2 + from_us(200));
    chip.sysctl.write(SysCtl::kRcc, powered | 0x2000, 4);
    chip.sysctl.write(SysCtl::kRcc, powered, 4);
    chip.scheduler.advance_to(t2 + from_us(600));
    EXPECT_EQ(chip.sysctl.read(SysCtl::kRis, 4) & 0x40, 0u);
    chip.scheduler.advance_to(t2 + from_us(700));
    EXPECT_EQ(chip.sysctl.read(SysCtl::kRis, 4) & 0x40, 0x40u);
}

TEST(SysCtl, PllThatIsSelectedTooEarlyIsAGuestError)
{
    Chip chip;
    // Power up and leave the bypass in the same write, with the main
    // oscillator as source and the divider at 4.
    chip.wr(SysCtl::kRcc, 0x01C00380);
    EXPECT_EQ(chip.sysctl.system_hz(), 50'000'000u);
    ASSERT_FALSE(g_errors.empty());
    EXPECT_NE(g_errors[0].find("before it locked"), std::string::npos);
}

TEST(SysCtl, ClockGates)
{
    Chip chip;
    struct Case {
        unsigned reg;
        unsigned bit;
    };
    // The peripherals of the panel: ADC, UART 1, SSI 1, timers 0 and 2,
    // GPIO A-G, Ethernet and its PHY.
    const Case cases[] = {{0, 16}, {1, 1},  {1, 5}, {1, 16}, {1, 18}, {2, 0},  {2, 1},
                          {2, 2},  {2, 3},  {2, 4}, {2, 5},  {2, 6},  {2, 28}, {2, 30}};
    for (const Case& c : cases) {
        EXPECT_FALSE(chip.sysctl.gate_on(c.reg, c.bit));
        const std::uint32_t offset = SysCtl::kRcgc0 + 4 * c.reg;
        chip.wr(offset, chip.rd(offset) | (1u << c.bit));
        EXPECT_TRUE(chip.sysctl.gate_on(c.reg, c.bit)) << c.reg << ":" << c.bit;
    }
    EXPECT_FALSE(chip.sysctl.gate_on(2, 7));
    EXPECT_FALSE(chip.sysctl.gate_on(3, 0));
    chip.wr(SysCtl::kRcgc2, 0);
    EXPECT_FALSE(chip.sysctl.gate_on(2, 0));
    EXPECT_TRUE(chip.sysctl.gate_on(1, 18));
}

// The bus and the core read the gating registers and the rate straight from
// the model's words: those must be the live values, through writes and reset.
TEST(SysCtl, GateBitsAndTheRateWordFollowTheRegisters)
{
    struct Port final : Device {
        std::string_view name() const override { return "gpio-e"; }
        std::uint32_t read(std::uint32_t, unsigned) override { return 0; }
        void write(std::uint32_t, std::uint32_t, unsigned) override {}
    } port;
    Chip chip;
    Bus bus;
    bus.map(0x40024000, 0x1000, port, chip.sysctl.gate_bit(2, 4));
    EXPECT_THROW(bus.read(0x40024400, 4), BusFault);
    chip.wr(SysCtl::kRcgc2, 1u << 4);
    EXPECT_NO_THROW(bus.read(0x40024400, 4));
    chip.sysctl.reset();
    EXPECT_THROW(bus.read(0x40024400, 4), BusFault);
    EXPECT_THROW(chip.sysctl.gate_bit(3, 0), std::out_of_range);

    const std::uint64_t* rate = chip.sysctl.system_hz_word();
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(*rate, 12'000'000u);
    chip.wr(SysCtl::kRcc, 0x01C00380);  // PLL, divider 4: 50 MHz
    EXPECT_EQ(*rate, 50'000'000u);
    chip.sysctl.reset();
    EXPECT_EQ(*rate, 12'000'000u);
}

TEST(SysCtl, UserRegistersHoldTheMacAddress)
{
    Chip chip;
    EXPECT_EQ(chip.rd(SysCtl::kUser0), 0xFFFFFFFFu);
    EXPECT_EQ(chip.rd(SysCtl::kUser1), 0xFFFFFFFFu);
    chip.sysctl.set_mac({0x02, 0x4B, 0x56, 0xA0, 0xB1, 0xC2});
    EXPECT_EQ(chip.rd(SysCtl::kUser0), 0x00564B02u);
    EXPECT_EQ(chip.rd(SysCtl::kUser1), 0x00C2B1A0u);
    chip.sysctl.set_user_registers(0x12345678, 0x9ABCDEF0);
    EXPECT_EQ(chip.rd(SysCtl::kUser0), 0x12345678u);
    EXPECT_EQ(chip.rd(SysCtl::kUser1), 0x9ABCDEF0u);
    chip.wr(SysCtl::kUser0, 0);  // programmed at the factory only
    EXPECT_EQ(chip.rd(SysCtl::kUser0), 0x12345678u);
    EXPECT_EQ(g_errors.size(), 1u);
}

TEST(SysCtl, LdoAndUnknownRegisters)
{
    Chip chip;
    chip.wr(SysCtl::kLdoPctl, 0x1B);
    EXPECT_EQ(chip.rd(SysCtl::kLdoPctl), 0x1Bu);
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(chip.rd(0x300), 0u);
    chip.wr(0x300, 1);
    chip.wr(SysCtl::kDid0, 0);
    EXPECT_EQ(chip.rd(SysCtl::kDid0), SysCtl::kDefaultDid0);
    EXPECT_EQ(g_errors.size(), 3u);
    EXPECT_THROW(chip.wr(SysCtl::kImc, 0x40), Unmodelled);
}

TEST(SysCtl, ClassZeroHasNoRcc2AndNoUserRegisters)
{
    Chip chip(0x00000102);
    EXPECT_EQ(chip.rd(SysCtl::kRcc2), 0u);
    chip.wr(SysCtl::kRcc2, 0x80000000);
    EXPECT_EQ(chip.rd(SysCtl::kRcc2), 0u);
    EXPECT_TRUE(g_errors.empty());

    chip.clock_set(0x01C00380);
    EXPECT_EQ(chip.sysctl.system_hz(), 50'000'000u);
    EXPECT_EQ(chip.clock_get(), 50'000'000u);
    EXPECT_EQ(chip.rd(SysCtl::kPllCfg), 48u << 5);  // 8 MHz x 50 / 2

    EXPECT_EQ(chip.rd(SysCtl::kUser0), 0u);
    EXPECT_FALSE(g_errors.empty());
}

TEST(SysCtl, ChangingTheDeviceClassChangesTheInternalOscillator)
{
    Chip chip;
    std::uint64_t reported = 0;
    chip.sysctl.on_clock_change([&](std::uint64_t hz) { reported = hz; });
    chip.sysctl.set_did0(0x10010101);
    EXPECT_EQ(chip.sysctl.system_hz(), 16'000'000u);
    EXPECT_EQ(reported, 16'000'000u);
}

}  // namespace
}  // namespace sim
