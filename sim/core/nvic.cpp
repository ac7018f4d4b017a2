/*
 * Keeps the pending, enabled and active state of interrupts and system exceptions as bit masks,
 * and works out from them which exception the core may take next. Register writes, line levels,
 * pend requests and the priority mask all change that state and then go through update_irq(),
 * which caches the answer and alerts the watcher. The core is expected to call enter() when it
 * takes the exception and leave() when the handler returns; both feed the same recalculation. Code
 * that changes a mask, the level or the active exception must end in update_irq(), or
 * next_exception() goes stale.
 */
#include "sim/core/nvic.h"

#include <bit>
#include <stdexcept>
#include <string>

#include "sim/core/diag.h"

namespace sim {

namespace {

// Register map: offsets in the system control space (the system tick's
// 0x010-0x01F are its own device).
constexpr std::uint32_t kIctr = 0x004;
constexpr std::uint32_t kActlr = 0x008;
constexpr std::uint32_t kIser = 0x100;  // each NVIC bank spans 16 words;
constexpr std::uint32_t kIcer = 0x180;  // 64 lines use the first two
constexpr std::uint32_t kIspr = 0x200;
constexpr std::uint32_t kIcpr = 0x280;
constexpr std::uint32_t kIabr = 0x300;
constexpr std::uint32_t kNvicBankSize = 0x40;
constexpr std::uint32_t kIpr = 0x400;
constexpr std::uint32_t kIprEnd = 0x5F0;
constexpr std::uint32_t kCpuid = 0xD00;
constexpr std::uint32_t kIcsr = 0xD04;
constexpr std::uint32_t kVtor = 0xD08;
constexpr std::uint32_t kAircr = 0xD0C;
constexpr std::uint32_t kScr = 0xD10;
constexpr std::uint32_t kCcr = 0xD14;
constexpr std::uint32_t kShpr = 0xD18;  // priorities of exceptions 4-15
constexpr std::uint32_t kShprEnd = 0xD24;
constexpr std::uint32_t kShcsr = 0xD24;
constexpr std::uint32_t kFaultStatus = 0xD28;  // CFSR to AFSR
constexpr std::uint32_t kFaultStatusEnd = 0xD40;
constexpr std::uint32_t kFeatures = 0xD40;
constexpr std::uint32_t kFeaturesEnd = 0xD80;
constexpr std::uint32_t kStir = 0xF00;
constexpr std::uint32_t kIdentification = 0xFD0;

// Interrupt control and state.
constexpr std::uint32_t kIcsrNmiPendSet = 1u << 31;
constexpr std::uint32_t kIcsrPendSvSet = 1u << 28;
constexpr std::uint32_t kIcsrPendSvClr = 1u << 27;
constexpr std::uint32_t kIcsrPendStSet = 1u << 26;
constexpr std::uint32_t kIcsrPendStClr = 1u << 25;
constexpr std::uint32_t kIcsrIsrPending = 1u << 22;
constexpr unsigned kIcsrVectPendingShift = 12;
constexpr std::uint32_t kIcsrRetToBase = 1u << 11;

// System handler control and state.
constexpr std::uint32_t kShcsrFaultEnables = 0x7u << 16;
constexpr std::uint32_t kShcsrSysTickAct = 1u << 11;
constexpr std::uint32_t kShcsrPendSvAct = 1u << 10;

// Application interrupt and reset control.
constexpr std::uint32_t kAircrWriteKey = 0x05FA;
constexpr std::uint32_t kAircrReadKey = 0xFA050000;
constexpr std::uint32_t kAircrReset = 0x7;  // VECTRESET, VECTCLRACTIVE, SYSRESETREQ
constexpr std::uint32_t kAircrPrigroup = 0x700;

// Reset and fixed values.
constexpr std::uint32_t kCpuidValue = 0x411FC231;  // Cortex-M3 r1p1
constexpr std::uint32_t kIctrValue = 1;            // 64 interrupt lines
constexpr std::uint8_t kPriorityMask = 0xE0;       // three priority bits implemented
constexpr std::uint32_t kVtorMask = 0x3FFFFF80;

// The end is exclusive: the bank at 0x100 covers 0x100 to 0x13F.
bool in_bank(std::uint32_t offset, std::uint32_t base) { return offset >= base && offset < base + kNvicBankSize; }

}  // namespace

Nvic::Nvic() = default;

// ---------------------------------------------------------------------------
// Registers

bool Nvic::byte_fields(std::uint32_t offset) const
{
    // Reads and writes both test this first, so priority offsets never reach their switch
    // statements.
    return (offset >= kIpr && offset < kIprEnd) || (offset >= kShpr && offset < kShprEnd);
}

std::uint8_t* Nvic::priority_byte(std::uint32_t offset)
{
    // The first byte belongs to exception 4, so PendSV (14) is index 10, at offset 0xD22.
    if (offset >= kShpr && offset < kShprEnd) {
        return &m_system_priority[offset - kShpr];
    }
    if (offset >= kIpr && offset - kIpr < kExternalInterrupts) {
        return &m_priority[offset - kIpr];
    }
    return nullptr;  // priorities of interrupts the chip does not have
}

std::uint32_t Nvic::read_register(std::uint32_t offset)
{
    if (byte_fields(offset)) {
        std::uint32_t value = 0;
        // Byte i of the word holds the priority at offset + i: a read at 0x404 returns interrupts
        // 4 to 7, the lowest number in the low byte. Bytes without storage read as 0.
        for (unsigned i = 0; i < 4; ++i) {
            if (const std::uint8_t* byte = priority_byte(offset + i)) {
                value |= static_cast<std::uint32_t>(*byte) << (8 * i);
            }
        }
        return value;
    }
    // Index of the word within its bank: 0x104 gives 1, which is interrupts 32 to 63. This works
    // because every bank base is a multiple of 0x40; the result is used only once in_bank() has
    // matched.
    const unsigned bank_word = (offset & (kNvicBankSize - 1)) / 4;
    switch (offset) {
    case kIctr: return kIctrValue;
    case kActlr: return m_actlr;
    case kCpuid: return kCpuidValue;
    case kIcsr: return read_icsr();
    case kVtor: return m_vtor;
    case kAircr: return kAircrReadKey | m_aircr_prigroup;
    case kScr: return m_scr;
    case kCcr: return m_ccr;
    case kShcsr: return read_shcsr();
    case kStir:
        guest_error(name(), "read of the write-only software trigger register");
        return 0;
    default: break;
    }
    // The set and clear banks are two views of one mask, so reading either gives the same bits.
    if (in_bank(offset, kIser) || in_bank(offset, kIcer)) {
        return word_of(m_enabled, bank_word);
    }
    if (in_bank(offset, kIspr) || in_bank(offset, kIcpr)) {
        return word_of(m_pending, bank_word);
    }
    if (in_bank(offset, kIabr)) {
        return word_of(m_active_bits, bank_word);
    }
    if ((offset >= kFaultStatus && offset < kFaultStatusEnd) || (offset >= kFeatures && offset < kFeaturesEnd) ||
        offset >= kIdentification) {
        return 0;  // no faults recorded; no feature or identification values given
    }
    guest_error(name(), "read of unknown register " + hex(offset) + "; read as 0");
    return 0;
}

void Nvic::write_register(std::uint32_t offset, std::uint32_t value)
{
    if (byte_fields(offset)) {
        for (unsigned i = 0; i < 4; ++i) {
            if (std::uint8_t* byte = priority_byte(offset + i)) {
                *byte = static_cast<std::uint8_t>((value >> (8 * i)) & kPriorityMask);
            }
        }
        // No update_irq() is needed here, since the stored priorities play no part in choosing an
        // exception.
        return;
    }
    const unsigned bank_word = (offset & (kNvicBankSize - 1)) / 4;
    switch (offset) {
    case kActlr: m_actlr = value; return;
    case kIcsr: write_icsr(value); return;
    case kVtor:
        // The table is the firmware's own array on the host: the image's
        // table is the only one there is to point at.
        if ((value & kVtorMask) != kImageVectors) {
            throw Unmodelled(name(), "a vector table at " + hex(value, 8) + " (only the image's own, at " +
                                         hex(kImageVectors, 8) + ", is modelled)");
        }
        // Only the image's own table gets this far: 0x00001001 is reported and then stored as
        // 0x00001000.
        if (value & ~kVtorMask) {
            guest_error(name(), "vector table offset with reserved bits set");
        }
        m_vtor = value & kVtorMask;
        return;
    case kAircr:
        // The key reads back as 0xFA05 but must be written as 0x05FA, so a read-modify-write that
        // leaves the upper half alone is ignored.
        if ((value >> 16) != kAircrWriteKey) {
            guest_error(name(), "write to the application interrupt and reset control register without its key ignored");
            return;
        }
        if (value & kAircrReset) {
            throw Unmodelled(name(), "reset request through the application interrupt and reset control register");
        }
        m_aircr_prigroup = value & kAircrPrigroup;
        return;
    case kScr: m_scr = value & 0x16; return;
    case kCcr: m_ccr = value & 0x31B; return;
    case kShcsr:
        // The active and pending bits belong to the exception machinery; a
        // read-modify-write hands them back unchanged, anything else would
        // change which exception runs.
        if ((value & ~kShcsrFaultEnables) != (read_shcsr() & ~kShcsrFaultEnables)) {
            throw Unmodelled(name(), "changing exception state through the system handler control register");
        }
        m_shcsr = value & kShcsrFaultEnables;
        return;
    case kStir: {
        const std::uint32_t irq = value & 0x1FF;
        if (irq >= kExternalInterrupts) {
            guest_error(name(), "software trigger of interrupt " + std::to_string(irq) + ", which does not exist");
            return;
        }
        // The enable bit is not consulted: a disabled interrupt stays pending and is taken once it
        // is enabled.
        m_pending |= std::uint64_t{1} << irq;
        update_irq();
        return;
    }
    default: break;
    }
    // Only the ones in the value act, so firmware can change one interrupt without reading the
    // others first. Writing 0x2 to 0x104 enables interrupt 33. Words past the second yield no bits
    // and change nothing.
    if (in_bank(offset, kIser)) {
        m_enabled |= bits_of(value, bank_word);
    } else if (in_bank(offset, kIcer)) {
        m_enabled &= ~bits_of(value, bank_word);
    } else if (in_bank(offset, kIspr)) {
        m_pending |= bits_of(value, bank_word);
    } else if (in_bank(offset, kIcpr)) {
        // For a line still held high outside its handler, update_irq() below sets the pending bit
        // again at once.
        m_pending &= ~bits_of(value, bank_word);
    } else if (offset >= kFaultStatus && offset < kFaultStatusEnd) {
        return;  // write-one-to-clear of fault status that is never set
    } else if (offset == kIctr || offset == kCpuid || in_bank(offset, kIabr) ||
               (offset >= kFeatures && offset < kFeaturesEnd) || offset >= kIdentification) {
        guest_error(name(), "write to read-only register " + hex(offset) + " ignored");
        return;
    } else {
        guest_error(name(), "write to unknown register " + hex(offset) + " ignored");
        return;
    }
    update_irq();
}

// VECTPENDING ignores PRIMASK and the running handler, and ISRPENDING counts disabled interrupts
// too. With the system tick handler active and enabled interrupt 3 pending, the value is
// 0x0041380F: 15 active, RETTOBASE, 19 in the pending field, and ISRPENDING.
std::uint32_t Nvic::read_icsr() const
{
    std::uint32_t value = m_active;
    if (m_active != 0) {
        value |= kIcsrRetToBase;  // nothing is ever nested under a handler
    }
    value |= pending_exception() << kIcsrVectPendingShift;
    if (m_pending) {
        value |= kIcsrIsrPending;
    }
    if (m_system_pending & (1u << kNmi)) {
        value |= kIcsrNmiPendSet;
    }
    if (m_system_pending & (1u << kPendSv)) {
        value |= kIcsrPendSvSet;
    }
    if (m_system_pending & (1u << kSysTick)) {
        value |= kIcsrPendStSet;
    }
    return value;
}

void Nvic::write_icsr(std::uint32_t value)
{
    if (value & kIcsrNmiPendSet) {
        m_system_pending |= 1u << kNmi;
    }
    // Zeros in both bits leave the exception as it was, so a write meant for one exception does
    // not disturb the other. NMI, handled above, can only be set.
    auto set_or_clear = [&](std::uint32_t set, std::uint32_t clear, unsigned exception, const char* what) {
        if ((value & set) && (value & clear)) {
            guest_error(name(), std::string("both set and clear of ") + what + " pending; ignored");
        } else if (value & set) {
            m_system_pending |= 1u << exception;
        } else if (value & clear) {
            m_system_pending &= ~(1u << exception);
        }
    };
    set_or_clear(kIcsrPendSvSet, kIcsrPendSvClr, kPendSv, "PendSV");
    set_or_clear(kIcsrPendStSet, kIcsrPendStClr, kSysTick, "system tick");
    update_irq();
}

// The active bits are derived from m_active on each read rather than stored, so they cannot
// disagree with the handler that is running.
std::uint32_t Nvic::read_shcsr() const
{
    std::uint32_t value = m_shcsr;
    if (m_active == kSysTick) {
        value |= kShcsrSysTickAct;
    } else if (m_active == kPendSv) {
        value |= kShcsrPendSvAct;
    }
    return value;
}

// ---------------------------------------------------------------------------
// Inputs and the exception machinery

void Nvic::set_irq_level(unsigned irq, bool level)
{
    if (irq >= kExternalInterrupts) {
        // A wrong line number comes from the host's wiring and not from the firmware, so it is an
        // exception and not a guest error.
        throw std::out_of_range("interrupt line " + std::to_string(irq) + " does not exist");
    }
    const std::uint64_t bit = std::uint64_t{1} << irq;
    if (level) {
        // A rising edge pends even while the handler runs: a pulse during
        // the handler is not lost.
        if (!(m_level & bit)) {
            m_pending |= bit;
        }
        m_level |= bit;
    } else {
        // Dropping the level leaves the pending bit set: a short pulse is still delivered, unless
        // firmware clears it first.
        m_level &= ~bit;
    }
    update_irq();
}

// Takes system exception numbers below 16, which index the mask directly; external lines come in
// through set_irq_level().
void Nvic::pend(unsigned exception)
{
    m_system_pending |= 1u << exception;
    update_irq();
}

void Nvic::set_primask(bool masked)
{
    m_primask = masked;
    // Unmasking can make an exception that was already pending takeable at once, so the watcher
    // hears of it here.
    update_irq();
}

// Taking an exception uses up its pending bit. The active bit and m_active are set before
// update_irq() so that a line still high does not pend again under its own handler and nothing
// else is offered while it runs.
void Nvic::enter(unsigned exception)
{
    if (exception >= kFirstExternal) {
        const unsigned irq = exception - kFirstExternal;
        m_pending &= ~(std::uint64_t{1} << irq);
        m_active_bits |= std::uint64_t{1} << irq;
    } else {
        m_system_pending &= ~(1u << exception);
    }
    m_active = exception;
    update_irq();
}

void Nvic::leave()
{
    if (m_active >= kFirstExternal) {
        const unsigned irq = m_active - kFirstExternal;
        m_active_bits &= ~(std::uint64_t{1} << irq);
    }
    m_active = 0;
    // With the active bit gone, a line that is still high pends again here. A handler must
    // therefore quiet its device before returning, or it is entered once more.
    update_irq();
}

// The one place that decides what may be taken next. Lines held high pend
// again whenever their handler is not running.
void Nvic::update_irq()
{
    // Levels are folded in before the choice is made, so that a held line counts in this same
    // pass.
    m_pending |= m_level & ~m_active_bits;
    m_next = takeable();
    // The watcher is told on every update that finds something takeable, not just the first, so
    // repeated requests must be harmless to it.
    if (m_next != 0 && m_watcher) {
        m_watcher->request_attention();
    }
}

unsigned Nvic::takeable() const
{
    // The order of the tests matters: a running handler blocks even NMI, and NMI is checked before
    // PRIMASK can hide it.
    if (m_active != 0) {
        return 0;  // one priority: nothing preempts a handler
    }
    if (m_system_pending & (1u << kNmi)) {
        return kNmi;  // PRIMASK does not mask it
    }
    if (m_primask) {
        return 0;
    }
    return pending_exception();
}

// What would be taken first if nothing masked it or ran (ICSR VECTPENDING).
unsigned Nvic::pending_exception() const
{
    // The lowest set bit is the lowest exception number. PendSV and system tick together (0xC000)
    // give 14, and system exceptions come before external ones, whose numbers start at 16.
    if (m_system_pending) {
        return static_cast<unsigned>(std::countr_zero(m_system_pending));
    }
    // Pending interrupts that are not enabled are left out. With 5 and 40 ready, the result is 16
    // + 5 = 21.
    if (const std::uint64_t ready = m_pending & m_enabled) {
        return kFirstExternal + static_cast<unsigned>(std::countr_zero(ready));
    }
    return 0;
}

}  // namespace sim
