// The system control block of the panel's microcontroller: where the
// processor clock comes from, which peripherals get a clock, and what the
// chip says about itself.
//
// Modelled: device identification 0 and 1; the LDO voltage register (stored,
// no electrical effect); the run-mode clock configuration RCC and, on every
// class but the first, RCC2 with its override bit; the PLL configuration
// register, which the chip derives from RCC's crystal field; the PLL itself,
// which locks a fixed time after it is powered up (or after the crystal field
// changes while it runs) and latches the lock in the raw interrupt status;
// the three run-mode clock gating registers; the two flash user registers.
// The processor clock (ClockTree::system_hz) follows the oscillator, PLL and
// divider settings the way the silicon routes them, from the board's real
// crystal: the crystal field only configures the PLL, so a field that names
// the wrong crystal gives a wrong clock, as on the panel.
//
// Lock time: the PLL is taken to lock 500 us after power-up, the worst case
// the part guarantees. The firmware polls for the lock with a bounded loop
// (roughly 12 ms at the 8 MHz crystal), so a lock at 500 us is always seen.
//
// Class 0 (device identification 0 version field 0, or class field 0 with
// version 1) is modelled lightly: its internal oscillator is 15 MHz, its PLL
// follows that generation's multiplier formula (200 MHz out, no divide by 2),
// and it has no RCC2 and no user registers. Those offsets then read as zero
// and ignore writes, like the reserved space they are on that chip; the
// firmware's clock set-up writes RCC2 unconditionally, so this is not a guest
// error.
//
// Not modelled: oscillator start-up time (a selected oscillator runs at
// once), clock accuracy, sleep and deep-sleep gating, software reset of
// peripherals, reset cause, brown-out control, the system control interrupt
// (a non-zero interrupt mask is reported as unmodelled), the class 5 PLL
// frequency registers, and the per-peripheral gating registers of later
// devices.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/register_device.h"
#include "sim/core/clock_tree.h"
#include "sim/core/scheduler.h"
#include "sim/core/time.h"

namespace sim {

class SysCtl final : public RegisterDevice, public ClockTree {
public:
    static constexpr std::uint32_t kBase = 0x400FE000;
    static constexpr std::uint32_t kSize = 0x1000;

    // Register map (offsets from the base).
    static constexpr std::uint32_t kDid0 = 0x000;
    static constexpr std::uint32_t kDid1 = 0x004;
    static constexpr std::uint32_t kLdoPctl = 0x034;
    static constexpr std::uint32_t kRis = 0x050;
    static constexpr std::uint32_t kImc = 0x054;
    static constexpr std::uint32_t kMisc = 0x058;
    static constexpr std::uint32_t kRcc = 0x060;
    static constexpr std::uint32_t kPllCfg = 0x064;
    static constexpr std::uint32_t kRcc2 = 0x070;
    static constexpr std::uint32_t kRcgc0 = 0x100;
    static constexpr std::uint32_t kRcgc1 = 0x104;
    static constexpr std::uint32_t kRcgc2 = 0x108;
    static constexpr std::uint32_t kPllFreq0 = 0x160;
    static constexpr std::uint32_t kPllFreq1 = 0x164;
    static constexpr std::uint32_t kUser0 = 0x1E0;
    static constexpr std::uint32_t kUser1 = 0x1E4;

    // Raw interrupt status / masked status and clear.
    static constexpr std::uint32_t kIntPllLock = 1u << 6;

    // RCC fields.
    static constexpr std::uint32_t kRccMoscDis = 1u << 0;
    static constexpr std::uint32_t kRccIoscDis = 1u << 1;
    static constexpr unsigned kRccOscSrcShift = 4;   // 2 bits
    static constexpr unsigned kRccXtalShift = 6;     // 5 bits
    static constexpr std::uint32_t kRccBypass = 1u << 11;
    static constexpr std::uint32_t kRccPllOff = 1u << 12;  // PLL output disable
    static constexpr std::uint32_t kRccPwrDn = 1u << 13;
    static constexpr std::uint32_t kRccUseSysDiv = 1u << 22;
    static constexpr unsigned kRccSysDivShift = 23;  // 4 bits

    // RCC2 fields.
    static constexpr unsigned kRcc2OscSrcShift = 4;  // 3 bits
    static constexpr std::uint32_t kRcc2Bypass = 1u << 11;
    static constexpr std::uint32_t kRcc2PwrDn = 1u << 13;
    static constexpr std::uint32_t kRcc2SysDivLsb = 1u << 22;
    static constexpr unsigned kRcc2SysDivShift = 23;  // 6 bits
    static constexpr std::uint32_t kRcc2Div400 = 1u << 30;
    static constexpr std::uint32_t kRcc2UseRcc2 = 1u << 31;

    // PLL configuration fields.
    static constexpr unsigned kPllCfgFShift = 5;  // 9 bits; R in bits 4-0

    // Reset values: internal oscillator selected (main oscillator disabled),
    // PLL powered down and bypassed with its output off, crystal field 6 MHz,
    // system divider field 15 but not in use; RCC2 not in use, internal
    // oscillator, PLL powered down and bypassed.
    static constexpr std::uint32_t kRccReset = 0x078E3AD1;
    static constexpr std::uint32_t kRcc2Reset = 0x07802810;
    static constexpr std::uint32_t kRcgc0Reset = 0x00000040;  // hibernation module
    static constexpr std::uint32_t kLdoPctlReset = 0x00000000;  // 2.50 V
    static constexpr std::uint32_t kUserUnprogrammed = 0xFFFFFFFF;

    // Class 1, revision A2: this board's chip.
    static constexpr std::uint32_t kDefaultDid0 = 0x10010002;
    // A 100-pin LQFP, industrial range, lead-free, fully qualified part.
    static constexpr std::uint32_t kDefaultDid1 = 0x1073402F;

    static constexpr std::uint64_t kDefaultCrystalHz = 8'000'000;
    static constexpr Picos kPllLockTime = from_us(500);

    using ClockHook = std::function<void(std::uint64_t system_hz)>;

    explicit SysCtl(Scheduler& scheduler, std::uint32_t did0 = kDefaultDid0,
                    std::uint64_t crystal_hz = kDefaultCrystalHz);

    // Back to the reset state (identification and user registers are kept:
    // they are factory values, not reset state).
    void reset();

    // Factory values: the chip identification (--did0) and the flash user
    // registers, either raw or from a MAC address (--mac), three bytes each,
    // low byte first, the top byte 0 as programming leaves it.
    void set_did0(std::uint32_t did0);
    void set_user_registers(std::uint32_t user0, std::uint32_t user1);
    void set_mac(const std::array<std::uint8_t, 6>& mac);

    std::string_view name() const override { return "sysctl"; }

    // ClockTree: the processor clock in Hz, never 0.
    std::uint64_t system_hz() const override { return m_system_hz; }
    const std::uint64_t* system_hz_word() const override { return &m_system_hz; }

    // Whether bit `bit` of run-mode clock gating register `reg` (0, 1, 2) is
    // set: the board's bus gate for each peripheral.
    bool gate_on(unsigned reg, unsigned bit) const;
    // The same gate for Bus::map, tested by the bus as a bit of the live
    // register word.
    Bus::GateBit gate_bit(unsigned reg, unsigned bit) const;

    // Called after every change of the processor clock, with the new rate.
    // Models that count at the processor clock must re-base their counts.
    void on_clock_change(ClockHook hook) { m_clock_hooks.push_back(std::move(hook)); }

    // Observers for tests and the probe.
    bool pll_locked() const { return m_pll_locked; }
    bool is_class0() const;
    std::uint32_t pll_cfg() const;

    // PLL configuration the chip derives from each crystal field: F and R
    // such that the crystal times F / (R + 1) is the 400 MHz the PLL runs at
    // (class 0: times (F + 2) / (R + 2) is 200 MHz), as close as the field
    // widths allow.
    static std::uint32_t pll_cfg_for(unsigned xtal_field, bool class0);
    // The crystal each field names, in Hz (0 for a reserved field).
    static std::uint32_t crystal_of_field(unsigned xtal_field);

private:
    std::uint32_t read_register(std::uint32_t offset) override;
    void write_register(std::uint32_t offset, std::uint32_t value) override;
    bool has_rcc2() const { return !is_class0(); }
    bool uses_rcc2() const { return has_rcc2() && (m_rcc2 & kRcc2UseRcc2); }
    bool pll_powered() const;
    std::uint64_t internal_osc_hz() const;
    std::uint64_t compute_system_hz() const;
    void clock_config_changed(std::uint32_t old_pll_cfg, bool was_powered);
    void pll_locks();  // timer: the PLL has settled

    Scheduler::Timer m_lock_timer;
    std::uint64_t m_crystal_hz;

    std::uint32_t m_did0;
    std::uint32_t m_user0 = kUserUnprogrammed;
    std::uint32_t m_user1 = kUserUnprogrammed;

    std::uint32_t m_ldo = kLdoPctlReset;
    std::uint32_t m_ris = 0;
    std::uint32_t m_imc = 0;
    std::uint32_t m_rcc = kRccReset;
    std::uint32_t m_rcc2 = kRcc2Reset;
    std::array<std::uint32_t, 3> m_rcgc{kRcgc0Reset, 0, 0};
    bool m_pll_locked = false;

    std::uint64_t m_system_hz = 0;
    std::vector<ClockHook> m_clock_hooks;
};

}  // namespace sim
