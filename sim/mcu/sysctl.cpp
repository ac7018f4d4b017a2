/*
 * Turns the guest's clock register settings into one processor frequency and tells the rest of the
 * simulator when it changes. Writes to RCC or RCC2 and a new identification all end in
 * clock_config_changed, which settles the PLL's lock state, recomputes the rate and, if it
 * differs, notifies the scheduler and the hooks. The lock itself arrives later through a timer,
 * which sets the lock flag and latches a raw interrupt bit. PLL settings come from two tables
 * built at compile time, indexed by the crystal field. Whoever changes a clock setting must sample
 * the PLL configuration and power state first, because the comparison needs the old values.
 */
#include "sim/mcu/sysctl.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "sim/core/diag.h"

namespace sim {

namespace {

// The crystals the RCC crystal field can name, in Hz.
constexpr std::array<std::uint32_t, 27> kCrystals{
    1000000,  1843200,  2000000,  2457600,  3579545,  3686400,  4000000,
    4096000,  4915200,  5000000,  5120000,  6000000,  6144000,  7372800,
    8000000,  8192000,  10000000, 12000000, 12288000, 13560000, 14318180,
    16000000, 16384000, 18000000, 20000000, 24000000, 25000000,
};

constexpr std::uint64_t kPllVcoHz = 400'000'000;     // class 1 and later
constexpr std::uint64_t kPllClass0Hz = 200'000'000;  // first generation
constexpr std::uint64_t kMaxRatedHz = 50'000'000;

// The operands are unsigned, so the smaller is taken from the larger; a plain a - b would wrap.
constexpr std::uint64_t abs_diff(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// The multiplier and divider the chip loads for a crystal. The output is
// crystal x mult / div with mult = F (class 0: F + 2) and div = R + 1
// (class 0: R + 2); take the closest one, the smallest divider on a tie.
constexpr std::uint32_t derive_pll_cfg(std::uint64_t crystal, bool class0)
{
    // For 6 MHz and a 400 MHz target, divider 1 gives 67 (402 MHz), divider 2 gives 133 (399 MHz)
    // and divider 3 gives exactly 200, so F = 200 and R = 2.
    const std::uint64_t target = class0 ? kPllClass0Hz : kPllVcoHz;
    const unsigned mult_offset = class0 ? 2 : 0;
    const unsigned div_offset = class0 ? 2 : 1;
    std::uint32_t best_f = 0;
    std::uint32_t best_r = 0;
    // All ones means "no candidate yet". The loop tests for it explicitly, because its product
    // with a divider above 1 wraps. The comparison is strict, so an equal error at a larger
    // divider never replaces the earlier one.
    std::uint64_t best_err_num = ~0ull;  // error x div, compared across divs
    std::uint64_t best_div = 1;
    for (std::uint32_t r = 0; r < 32; ++r) {
        const std::uint64_t div = r + div_offset;
        // Adding half the crystal before dividing rounds to the nearest multiplier instead of
        // down.
        std::uint64_t mult = (target * div + crystal / 2) / crystal;
        // The limits keep F within its 9 bits, 0 to 511. On class 0 the multiplier must be at
        // least 2, or subtracting the offset would wrap below zero.
        const std::uint64_t min_mult = class0 ? 2 : 1;
        const std::uint64_t max_mult = 511 + mult_offset;
        mult = mult < min_mult ? min_mult : (mult > max_mult ? max_mult : mult);
        const std::uint64_t err_num = abs_diff(crystal * mult, target * div);
        // err_num / div < best_err_num / best_div
        if (err_num * best_div < best_err_num * div || best_err_num == ~0ull) {
            best_err_num = err_num;
            best_div = div;
            best_f = static_cast<std::uint32_t>(mult - mult_offset);
            best_r = r;
        }
    }
    return (best_f << SysCtl::kPllCfgFShift) | best_r;
}

template <bool Class0>
constexpr std::array<std::uint32_t, 32> make_pll_table()
{
    std::array<std::uint32_t, 32> table{};
    for (std::size_t i = 0; i < kCrystals.size(); ++i) {
        table[i] = derive_pll_cfg(kCrystals[i], Class0);
    }
    return table;  // reserved fields: F = R = 0, no usable PLL
}

constexpr auto kPllTable = make_pll_table<false>();
constexpr auto kPllTableClass0 = make_pll_table<true>();

// 8 MHz: 8 x 50 / 1 = 400 MHz (class 0: 8 x 50 / 2 = 200 MHz).
static_assert(kPllTable[14] == (50u << SysCtl::kPllCfgFShift));
// The class 0 offsets are subtracted before storing: multiplier 50 becomes F = 48 and divider 2
// becomes R = 0.
static_assert(kPllTableClass0[14] == (48u << SysCtl::kPllCfgFShift));

}  // namespace

// The mask keeps the index inside the 32-entry table for whatever value is passed.
// crystal_of_field does not mask, so there 27 and above yield 0.
std::uint32_t SysCtl::pll_cfg_for(unsigned xtal_field, bool class0)
{
    return (class0 ? kPllTableClass0 : kPllTable)[xtal_field & 0x1F];
}

std::uint32_t SysCtl::crystal_of_field(unsigned xtal_field)
{
    return xtal_field < kCrystals.size() ? kCrystals[xtal_field] : 0;
}

// The timer callback captures this, and system_hz_word and gate_bit hand out pointers into the
// object, so it must stay at one address while they are in use.
SysCtl::SysCtl(Scheduler& scheduler, std::uint32_t did0, std::uint64_t crystal_hz)
    : m_lock_timer(scheduler, [this] { pll_locks(); }),
      m_crystal_hz(crystal_hz),
      m_did0(did0)
{
    reset();
}

void SysCtl::reset()
{
    // Cancelled first, so that a lock pending from before the reset cannot arrive after it.
    m_lock_timer.cancel();
    m_ldo = kLdoPctlReset;
    m_ris = 0;
    m_imc = 0;
    m_rcc = kRccReset;
    m_rcc2 = kRcc2Reset;
    m_rcgc = {kRcgc0Reset, 0, 0};
    m_pll_locked = false;
    // Computed last, from the registers just restored. With the default identification this is 12
    // MHz: internal oscillator, PLL bypassed, divider not in use.
    m_system_hz = compute_system_hz();
}

// The identification decides the class, and with it the PLL table and whether RCC2 counts, so a
// new one can change the clock without any register write. The old state has to be read before
// m_did0 is replaced.
void SysCtl::set_did0(std::uint32_t did0)
{
    const std::uint32_t old_cfg = pll_cfg();
    const bool was_powered = pll_powered();
    m_did0 = did0;
    clock_config_changed(old_cfg, was_powered);
}

void SysCtl::set_user_registers(std::uint32_t user0, std::uint32_t user1)
{
    m_user0 = user0;
    m_user1 = user1;
}

// Bytes 1, 2, 3, 4, 5, 6 give user0 = 0x00030201 and user1 = 0x00060504.
void SysCtl::set_mac(const std::array<std::uint8_t, 6>& mac)
{
    set_user_registers(mac[0] | (mac[1] << 8) | (mac[2] << 16),
                       mac[3] | (mac[4] << 8) | (mac[5] << 16));
}

// The mask in the second test covers the version and class fields together, so it matches only
// version 1 with class 0. The result is worked out from m_did0 on each call, so set_did0 needs no
// cached flag refreshed.
bool SysCtl::is_class0() const
{
    return ((m_did0 >> 28) & 0x7) == 0 || (m_did0 & 0x70FF0000) == 0x10000000;
}

std::uint32_t SysCtl::pll_cfg() const
{
    return pll_cfg_for((m_rcc >> kRccXtalShift) & 0x1F, is_class0());
}

// An index out of range reads as an ungated clock that is off, whereas gate_bit throws. The bit <
// 32 test also keeps the shift defined.
bool SysCtl::gate_on(unsigned reg, unsigned bit) const
{
    return reg < m_rcgc.size() && bit < 32 && ((m_rcgc[reg] >> bit) & 1);
}

Bus::GateBit SysCtl::gate_bit(unsigned reg, unsigned bit) const
{
    if (reg >= m_rcgc.size() || bit >= 32) {
        throw std::out_of_range("no clock gate " + std::to_string(reg) + ":" + std::to_string(bit));
    }
    // Points at the live register word, so later RCGC writes and resets show through without
    // mapping the gate again.
    return Bus::GateBit{&m_rcgc[reg], 1u << bit};
}

// ---------------------------------------------------------------------------
// Register access

std::uint32_t SysCtl::read_register(std::uint32_t offset)
{
    switch (offset) {
    case kDid0:
        return m_did0;
    case kDid1:
        return kDefaultDid1;
    case kLdoPctl:
        return m_ldo;
    case kRis:
        return m_ris;
    case kImc:
        return m_imc;
    case kMisc:
        // Reads as 0 in practice: a non-zero mask is refused in write_register, so m_imc stays 0.
        return m_ris & m_imc;
    case kRcc:
        return m_rcc;
    case kPllCfg:
        return pll_cfg();
    case kRcc2:
        return has_rcc2() ? m_rcc2 : 0;
    case kRcgc0:
    case kRcgc1:
    case kRcgc2:
        return m_rcgc[(offset - kRcgc0) / 4];
    case kPllFreq0:
    case kPllFreq1:
        if (((m_did0 >> 16) & 0xFF) == 5) {
            throw Unmodelled(name(), "PLL frequency registers of class 5 devices");
        }
        guest_error(name(), "read of PLL frequency register absent on this class");
        return 0;
    case kUser0:
    case kUser1:
        if (is_class0()) {
            guest_error(name(), "read of a user register absent on class 0");
            return 0;
        }
        return offset == kUser0 ? m_user0 : m_user1;
    default:
        guest_error(name(), "read of unmodelled register " + hex(offset));
        return 0;
    }
}

void SysCtl::write_register(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case kLdoPctl:
        m_ldo = value & 0x3F;
        return;
    case kImc:
        if (value != 0) {
            throw Unmodelled(name(), "system control interrupt");
        }
        m_imc = 0;
        return;
    case kMisc:
        // Write one to clear, for the lock bit alone; other bits written are ignored.
        m_ris &= ~(value & kIntPllLock);
        return;
    case kRcc:
    case kRcc2: {
        if (offset == kRcc2 && !has_rcc2()) {
            return;  // reserved on class 0: reads as zero, writes vanish
        }
        // Setting or clearing the override bit in RCC2 switches which register supplies the source
        // and power bits, so the effective values are compared before and after the store rather
        // than the raw words.
        const std::uint32_t old_cfg = pll_cfg();
        const bool was_powered = pll_powered();
        const unsigned old_src = uses_rcc2() ? (m_rcc2 >> kRcc2OscSrcShift) & 7
                                             : (m_rcc >> kRccOscSrcShift) & 3;
        (offset == kRcc ? m_rcc : m_rcc2) = value;
        // If the source changed, the complement of the old configuration is passed on. A
        // configuration occupies only bits 13-0, so the complement can never equal the current
        // one, and a powered PLL is made to lock again.
        const unsigned new_src = uses_rcc2() ? (m_rcc2 >> kRcc2OscSrcShift) & 7
                                             : (m_rcc >> kRccOscSrcShift) & 3;
        // A new reference for the PLL costs it its lock, like a new crystal field.
        clock_config_changed(old_src == new_src ? old_cfg : ~old_cfg, was_powered);
        return;
    }
    case kRcgc0:
    case kRcgc1:
    case kRcgc2:
        m_rcgc[(offset - kRcgc0) / 4] = value;
        return;
    case kDid0:
    case kDid1:
    case kRis:
    case kPllCfg:
    case kUser0:
    case kUser1:
        guest_error(name(), "write to read-only register " + hex(offset));
        return;
    default:
        guest_error(name(), "write to unmodelled register " + hex(offset));
        return;
    }
}

// ---------------------------------------------------------------------------
// Clock tree

bool SysCtl::pll_powered() const
{
    // Both bits mean power down, hence the negation.
    return uses_rcc2() ? !(m_rcc2 & kRcc2PwrDn) : !(m_rcc & kRccPwrDn);
}

std::uint64_t SysCtl::internal_osc_hz() const
{
    if (is_class0()) {
        return 15'000'000;
    }
    const unsigned device_class = (m_did0 >> 16) & 0xFF;
    const unsigned revision = m_did0 & 0xFFFF;
    if ((device_class == 1 && revision == 2) || (device_class == 3 && revision == 0)) {
        return 12'000'000;
    }
    return 16'000'000;
}

// Works out the rate from the registers without altering any state. Impossible settings are
// reported as guest errors and then given a fallback rate. Example: 8 MHz crystal, F = 50, R = 0,
// divider field 3 gives 8 x 50 / 2 / 4 = 50 MHz.
std::uint64_t SysCtl::compute_system_hz() const
{
    const bool rcc2 = uses_rcc2();
    const unsigned source = rcc2 ? (m_rcc2 >> kRcc2OscSrcShift) & 7 : (m_rcc >> kRccOscSrcShift) & 3;
    const bool bypass = rcc2 ? (m_rcc2 & kRcc2Bypass) : (m_rcc & kRccBypass);
    const bool div400 = rcc2 && (m_rcc2 & kRcc2Div400);

    std::uint64_t osc = 0;
    switch (source) {
    case 0:
        // The board's crystal, not the one named by the field. With the field left at 6 MHz (F =
        // 200, R = 2) and divider field 3, an 8 MHz board would get 8 x 200 / 6 / 4 = 66.7 MHz.
        osc = m_crystal_hz;
        if (m_rcc & kRccMoscDis) {
            guest_error(name(), "main oscillator selected while disabled");
        }
        break;
    case 1:
    case 2:
        osc = source == 1 ? internal_osc_hz() : internal_osc_hz() / 4;
        if (m_rcc & kRccIoscDis) {
            guest_error(name(), "internal oscillator selected while disabled");
        }
        break;
    case 3:
        osc = 30'000;
        break;
    // Sources 6 and 7 need the 3-bit field of RCC2; the 2-bit field in RCC stops at 3.
    case 6:
        osc = 4'194'304;
        break;
    case 7:
        osc = 32'768;
        break;
    default:
        // No oscillator: the chip would stop. Carry on at the internal rate.
        guest_error(name(), "reserved oscillator source selected");
        osc = internal_osc_hz();
        break;
    }

    std::uint64_t hz = osc;
    bool pll_in_use = !bypass;
    if (pll_in_use) {
        const std::uint32_t cfg = pll_cfg();
        const std::uint64_t f = (cfg >> kPllCfgFShift) & 0x1FF;
        const std::uint64_t r = cfg & 0x1F;
        if (!pll_powered()) {
            guest_error(name(), "PLL selected while powered down");
            // Clearing the flag leaves the oscillator as the clock and lets the optional divider
            // below apply, as if the PLL were bypassed.
            pll_in_use = false;
        } else if (m_rcc & kRccPllOff) {
            guest_error(name(), "PLL selected with its output disabled");
            pll_in_use = false;
        } else if (f == 0 && !is_class0()) {
            // Outside class 0 the multiplier is never below 1 for a listed crystal, so F = 0 can
            // only come from the unfilled table entries.
            guest_error(name(), "PLL selected with a reserved crystal field");
            pll_in_use = false;
        } else {
            // Reported only; the rate is computed as if locked, so nothing needs recomputing when
            // the lock arrives.
            if (!m_pll_locked) {
                guest_error(name(), "PLL selected before it locked");
            }
            if (is_class0()) {
                hz = osc * (f + 2) / (r + 2) / (((m_rcc >> kRccSysDivShift) & 0xF) + 1);
            } else if (div400) {
                // The divider here is 7 bits wide, taking in bit 22, and there is no division by
                // 2: field 7 gives 400 / 8 = 50 MHz.
                hz = osc * f / (r + 1) / (((m_rcc2 >> 22) & 0x7F) + 1);
            } else {
                const std::uint64_t divisor =
                    rcc2 ? ((m_rcc2 >> kRcc2SysDivShift) & 0x3F) : ((m_rcc >> kRccSysDivShift) & 0xF);
                // The divider is always in the path of the PLL.
                hz = osc * f / ((r + 1) * 2) / (divisor + 1);
            }
            if (hz > kMaxRatedHz) {
                guest_error(name(), "processor clock above the part's 50 MHz rating");
            }
        }
    }
    // Without the PLL the divider counts only when enabled, and the enable bit is taken from RCC
    // even while RCC2 overrides the rest.
    if (!pll_in_use && (m_rcc & kRccUseSysDiv)) {
        std::uint64_t divisor = 0;
        if (div400) {
            divisor = (m_rcc2 >> 22) & 0x7F;
        } else if (rcc2) {
            divisor = (m_rcc2 >> kRcc2SysDivShift) & 0x3F;
        } else {
            divisor = (m_rcc >> kRccSysDivShift) & 0xF;
        }
        hz = osc / (divisor + 1);
    }
    // A very low board crystal rate could divide down to 0; returning 1 keeps the promise that
    // system_hz is never 0.
    return hz ? hz : 1;
}

// Power down drops the lock and any pending timer; power up or a changed configuration starts a
// new lock period. Otherwise the lock state and a running timer are left alone, so rewriting the
// same settings does not delay the lock.
void SysCtl::clock_config_changed(std::uint32_t old_pll_cfg, bool was_powered)
{
    if (!pll_powered()) {
        m_lock_timer.cancel();
        m_pll_locked = false;
    } else if (!was_powered || pll_cfg() != old_pll_cfg) {
        m_pll_locked = false;
        m_lock_timer.arm_in(kPllLockTime);
    }
    // Must follow the lock update, because the computation reports a PLL that is selected while
    // unlocked.
    const std::uint64_t hz = compute_system_hz();
    if (hz != m_system_hz) {
        // Stored before the hooks run, so a hook that asks for system_hz sees the new rate.
        m_system_hz = hz;
        // The core charges its accesses at the rate it had when it last
        // looked; this makes it look again.
        m_lock_timer.scheduler().request_attention();
        // A hook must not register another one: push_back could reallocate the vector during this
        // loop.
        for (const ClockHook& hook : m_clock_hooks) {
            hook(hz);
        }
    }
}

void SysCtl::pll_locks()
{
    m_pll_locked = true;
    // Latched: it stays set until the guest clears it through MISC or the block is reset.
    m_ris |= kIntPllLock;
}

}  // namespace sim
