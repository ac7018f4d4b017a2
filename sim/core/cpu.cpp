// The simulated Cortex-M3 core: time, the interrupt controller, the system
// tick and exception dispatch.
//
// Modelled: a fixed cycle cost per firmware access at the processor clock
// of the clock tree; PRIMASK; the NVIC for 64 external interrupts (set and
// clear enable, set and clear pending, active, software trigger, level-held
// lines that pend again after their handler); the interrupt control and
// state register's pend bits for NMI, PendSV and the system tick; the
// system tick timer counting the processor clock, re-timed when that clock
// changes; the system handler control register's fault enables; the vector
// table offset; idle skips to the next event; pacing against the wall
// clock.
//
// Not modelled: priorities (stored and read back, but every exception has
// the same one, so no handler ever preempts another), faults (nothing here
// raises one; the bus reports bad accesses itself), exception entry and
// return cycle costs, sleep modes, the system tick's external reference
// clock and a system reset request (both throw Unmodelled), the debug
// registers.
#include "sim/core/cpu.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "sim/core/diag.h"

namespace sim {

namespace {

// Register map: offsets in the system control space.
constexpr std::uint32_t kIctr = 0x004;
constexpr std::uint32_t kActlr = 0x008;
constexpr std::uint32_t kStCtrl = 0x010;
constexpr std::uint32_t kStReload = 0x014;
constexpr std::uint32_t kStCurrent = 0x018;
constexpr std::uint32_t kStCalib = 0x01C;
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

// System tick control and count.
constexpr std::uint32_t kStEnable = 1u << 0;
constexpr std::uint32_t kStTickint = 1u << 1;
constexpr std::uint32_t kStClksource = 1u << 2;
constexpr std::uint32_t kStCountflag = 1u << 16;
constexpr std::uint32_t kStCountMask = 0x00FFFFFF;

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

// Exception numbers.
constexpr unsigned kNmi = 2;
constexpr unsigned kPendSv = 14;
constexpr unsigned kSysTick = 15;
constexpr unsigned kFirstExternal = 16;

// Reset and fixed values.
constexpr std::uint32_t kCpuidValue = 0x411FC231;  // Cortex-M3 r1p1
constexpr std::uint32_t kIctrValue = 1;            // 64 interrupt lines
constexpr std::uint8_t kPriorityMask = 0xE0;       // three priority bits implemented
constexpr std::uint32_t kVtorMask = 0x3FFFFF80;

// Pacing: how often a busy stretch looks at the wall clock, how far ahead
// it may run before it sleeps, and the longest single sleep (the host poll
// runs between sleeps).
constexpr Picos kPaceCheckInterval = kPicosPerMs;
constexpr std::chrono::nanoseconds kPaceSlack = std::chrono::milliseconds(2);
constexpr std::chrono::nanoseconds kPacedStep = std::chrono::milliseconds(1);

// A timer set for a cycle count must fire when that many whole cycles have
// passed, so its deadline rounds up.
Picos ceil_cycles_to_picos(std::uint64_t cycles, std::uint64_t hz)
{
    const unsigned __int128 total = static_cast<unsigned __int128>(cycles) * kPicosPerSecond;
    return static_cast<Picos>((total + hz - 1) / hz);
}

std::uint64_t ceil_picos_to_cycles(Picos t, std::uint64_t hz)
{
    const unsigned __int128 total = static_cast<unsigned __int128>(t) * hz;
    return static_cast<std::uint64_t>((total + kPicosPerSecond - 1) / kPicosPerSecond);
}

std::string describe_stuck(unsigned exception)
{
    std::string what = "stuck: exception " + std::to_string(exception);
    switch (exception) {
    case 2: what += " (NMI)"; break;
    case 3: what += " (hard fault)"; break;
    case 4: what += " (memory management fault)"; break;
    case 5: what += " (bus fault)"; break;
    case 6: what += " (usage fault)"; break;
    case 11: what += " (SVCall)"; break;
    case 12: what += " (debug monitor)"; break;
    case 14: what += " (PendSV)"; break;
    case 15: what += " (system tick)"; break;
    default:
        if (exception >= kFirstExternal) {
            what += " (interrupt " + std::to_string(exception - kFirstExternal) + ")";
        }
        break;
    }
    return what + " has no handler: the panel would hang in a catch-all loop";
}

}  // namespace

StuckHandler::StuckHandler(unsigned exception_number_)
    : std::runtime_error(describe_stuck(exception_number_)), exception_number(exception_number_)
{
}

Cpu::Cpu(Scheduler& scheduler, Bus& bus, const ClockTree& clock)
    : m_scheduler(scheduler),
      m_bus(bus),
      m_clock(clock),
      m_hz_word(clock.system_hz_word()),
      m_st_timer(scheduler, [this] { systick_zero(); })
{
}

Cpu::~Cpu()
{
    if (firmware_cpu() == this) {
        set_firmware_cpu(nullptr);
    }
}

void Cpu::set_vector_table(std::span<const VectorEntry> table) { m_vectors = table; }

void Cpu::set_catch_all_handlers(std::vector<VectorEntry> handlers) { m_catch_all = std::move(handlers); }

void Cpu::set_irq_level(unsigned irq, bool level)
{
    if (irq >= kExternalInterrupts) {
        throw std::out_of_range("interrupt line " + std::to_string(irq) + " does not exist");
    }
    const unsigned word = irq / 32;
    const std::uint32_t bit = 1u << (irq % 32);
    if (level) {
        // A rising edge pends even while the handler runs: a pulse during
        // the handler is not lost.
        if (!(m_level[word] & bit)) {
            m_pending[word] |= bit;
        }
        m_level[word] |= bit;
    } else {
        m_level[word] &= ~bit;
    }
    update_irq();
}

// ---------------------------------------------------------------------------
// Firmware entry points

std::uint32_t Cpu::bus_read(std::uint32_t address, unsigned size)
{
    const std::uint32_t value = m_bus.read(address, size);
    preemption_point();
    return value;
}

void Cpu::bus_write(std::uint32_t address, std::uint32_t value, unsigned size)
{
    m_bus.write(address, value, size);
    preemption_point();
}

void Cpu::bus_bit_write(std::uint32_t address, unsigned bit, bool value)
{
    const std::uint32_t mask = 1u << bit;
    const std::uint32_t word = m_bus.read(address, 4);
    m_bus.write(address, value ? (word | mask) : (word & ~mask), 4);
    preemption_point();
}

std::uint32_t Cpu::primask_swap(std::uint32_t mask)
{
    const std::uint32_t old = m_primask ? 1 : 0;
    m_primask = (mask & 1) != 0;
    update_irq();
    preemption_point();
    return old;
}

void Cpu::preemption_point(unsigned cycles)
{
    ++m_accesses;
    advance_cycles(cycles);
    settle();
}

void Cpu::idle()
{
    if (m_idle_job && m_active == 0) {
        run_idle_job();
        return;
    }
    if (m_next_exception != 0) {
        preemption_point();
        return;
    }
    ++m_accesses;
    // The caller waits on memory that only a handler can change, so keep
    // going from event to event until one has run (or the host stepped in
    // through the stop hook).
    const std::uint64_t taken = m_exceptions_taken;
    const std::uint64_t stops = m_stop_hook_calls;
    do {
        if (std::optional<Picos> target = earliest_deadline()) {
            if (*target > m_scheduler.now()) {
                skip_to(*target);
            }
        } else if (m_pacer.active() && m_host_poll) {
            skip_to(kNever);  // only the host can make something happen
        } else {
            throw std::runtime_error(
                "idle with nothing scheduled: the firmware waits for an interrupt that can never come");
        }
        settle();
    } while (m_exceptions_taken == taken && m_stop_hook_calls == stops && m_next_exception == 0 && !m_idle_job);
}

void Cpu::burn_cycles(std::uint64_t cycles)
{
    while (cycles > 0) {
        const std::uint64_t chunk = std::min(cycles, chunk_cycles());
        ++m_accesses;
        advance_cycles(chunk);
        cycles -= chunk;
        settle();
    }
}

// ---------------------------------------------------------------------------
// Time

// Asked at every access, so the unchanged case is a load and a compare.
inline void Cpu::refresh_rate()
{
    const std::uint64_t hz = clock_hz();
    if (hz != m_hz) [[unlikely]] {
        change_rate(hz);
    }
}

void Cpu::change_rate(std::uint64_t hz)
{
    if (hz == 0) {
        throw Unmodelled("cpu", "a stopped processor clock (0 Hz)");
    }
    m_hz = hz;
    m_picos_per_cycle = kPicosPerSecond / hz;
    m_remainder_per_cycle = kPicosPerSecond % hz;
    m_remainder = 0;
    // The tick counts the processor clock: carry on from the present count
    // at the new rate.
    if (m_st_enable && m_st_hz != hz) {
        systick_start(systick_current());
    }
}

inline void Cpu::advance_cycles(std::uint64_t cycles)
{
    refresh_rate();
    Picos delta = cycles * m_picos_per_cycle;
    m_remainder += cycles * m_remainder_per_cycle;
    if (m_remainder >= m_hz) {
        delta += m_remainder / m_hz;
        m_remainder %= m_hz;
    }
    m_scheduler.advance_to(m_scheduler.now() + delta);
}

// The largest step of a busy-wait: at most a millisecond, and no further
// than the next thing that could matter.
std::uint64_t Cpu::chunk_cycles() const
{
    const std::uint64_t hz = clock_hz();
    std::uint64_t limit = std::max<std::uint64_t>(1, hz / 1000);
    if (std::optional<Picos> deadline = earliest_deadline()) {
        const Picos now = m_scheduler.now();
        limit = *deadline > now ? std::min(limit, std::max<std::uint64_t>(
                                                      1, ceil_picos_to_cycles(*deadline - now, hz)))
                                : 1;
    }
    return limit;
}

std::optional<Picos> Cpu::earliest_deadline() const
{
    std::optional<Picos> earliest = m_scheduler.next_deadline();
    auto consider = [&](Picos t) {
        if (!earliest || t < *earliest) {
            earliest = t;
        }
    };
    if (m_stop_armed) {
        consider(m_stop_at);
    }
    if (m_host_poll) {
        consider(m_next_poll);
    }
    return earliest;
}

// Moves virtual time to `target`, which nothing is due before. Paced, it
// follows the wall clock there, polling the host on the way, and gives up
// early when the host makes something happen sooner.
void Cpu::skip_to(Picos target)
{
    if (!m_pacer.active()) {
        m_scheduler.advance_to(target);
        return;
    }
    bool slept = false;
    for (;;) {
        std::chrono::nanoseconds ahead = m_pacer.ahead_by(m_scheduler.now());
        if (ahead <= std::chrono::nanoseconds(0)) {
            // Catch up with the wall clock, so that host input stamped now
            // lands where the wall clock is.
            const Picos now = m_scheduler.now();
            const Picos caught_up = m_pacer.to_virtual(-ahead);
            if (caught_up >= target - now) {
                m_scheduler.advance_to(target);
                return;
            }
            m_scheduler.advance_to(now + caught_up);
            ahead = std::chrono::nanoseconds(0);
        }
        if (slept) {
            call_host_poll();
            const std::optional<Picos> earliest = earliest_deadline();
            if (m_next_exception != 0 || (earliest && *earliest < target)) {
                return;
            }
        }
        const std::chrono::nanoseconds remaining = ahead + m_pacer.to_wall(target - m_scheduler.now());
        if (remaining <= std::chrono::nanoseconds(0)) {
            m_scheduler.advance_to(target);
            return;
        }
        m_pacer.sleep_for(std::min(remaining, kPacedStep));
        slept = true;
    }
}

void Cpu::settle()
{
    if (m_scheduler.now() >= m_next_service) {
        service();
    }
    if (m_next_exception != 0) {
        dispatch();
    }
}

void Cpu::service()
{
    if (m_in_service) {
        return;
    }
    struct Leave {
        Cpu& cpu;
        ~Leave()
        {
            cpu.m_in_service = false;
            cpu.recompute_service();
        }
    } leave{*this};
    m_in_service = true;

    const Picos now = m_scheduler.now();
    if (m_host_poll && now >= m_next_poll) {
        m_next_poll = now + m_poll_period;
        call_host_poll();
    }
    if (m_pacer.active() && now >= m_next_pace_check) {
        m_next_pace_check = now + kPaceCheckInterval;
        pace();
    }
    if (m_stop_armed && !m_in_idle_job && m_scheduler.now() >= m_stop_at) {
        // The hook may arm a new one; it runs at a later preemption point
        // even if its deadline has passed.
        std::function<void()> hook = std::move(m_stop_hook);
        m_stop_hook = nullptr;
        m_stop_armed = false;
        ++m_stop_hook_calls;
        hook();
    }
}

void Cpu::recompute_service()
{
    Picos next = kNever;
    if (m_stop_armed) {
        next = std::min(next, m_stop_at);
    }
    if (m_host_poll) {
        next = std::min(next, m_next_poll);
    }
    if (m_pacer.active()) {
        next = std::min(next, m_next_pace_check);
    }
    m_next_service = next;
}

void Cpu::pace()
{
    const std::chrono::nanoseconds ahead = m_pacer.ahead_by(m_scheduler.now());
    if (ahead > kPaceSlack) {
        paced_sleep(ahead);
    }
}

void Cpu::paced_sleep(std::chrono::nanoseconds duration)
{
    while (duration > std::chrono::nanoseconds(0)) {
        m_pacer.sleep_for(std::min(duration, kPacedStep));
        call_host_poll();
        duration = m_pacer.ahead_by(m_scheduler.now());
    }
}

void Cpu::call_host_poll()
{
    if (!m_host_poll || m_in_poll) {
        return;
    }
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_in_poll};
    m_in_poll = true;
    m_host_poll();
}

// ---------------------------------------------------------------------------
// Host side

void Cpu::set_stop_hook(Picos at, std::function<void()> hook)
{
    m_stop_at = at;
    m_stop_hook = std::move(hook);
    m_stop_armed = static_cast<bool>(m_stop_hook);
    recompute_service();
}

void Cpu::clear_stop_hook()
{
    m_stop_armed = false;
    m_stop_hook = nullptr;
    recompute_service();
}

void Cpu::run_when_idle(std::function<void()> job)
{
    if (m_idle_job) {
        throw std::logic_error("a host job is already waiting for the firmware to idle");
    }
    m_idle_job = std::move(job);
}

bool Cpu::cancel_idle_job()
{
    const bool pending = static_cast<bool>(m_idle_job);
    m_idle_job = nullptr;
    return pending;
}

void Cpu::run_idle_job()
{
    std::function<void()> job = std::move(m_idle_job);
    m_idle_job = nullptr;
    {
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{m_in_idle_job};
        m_in_idle_job = true;
        job();
    }
    // The caller looks at its memory again: the job may have queued work
    // for it. A stop hook that fell due meanwhile runs here.
    preemption_point();
}

void Cpu::set_speed(double factor)
{
    m_pacer.set_speed(factor);
    m_next_pace_check = m_scheduler.now();
    recompute_service();
}

void Cpu::set_force_realtime(bool on)
{
    m_pacer.set_force_realtime(on);
    m_next_pace_check = m_scheduler.now();
    recompute_service();
}

void Cpu::set_wall_clock(WallClock* wall) { m_pacer.set_wall_clock(wall); }

void Cpu::set_host_poll(Picos period, std::function<void()> poll)
{
    m_poll_period = period;
    m_host_poll = std::move(poll);
    m_next_poll = m_scheduler.now() + period;
    recompute_service();
}

bool Cpu::primask() const { return m_primask; }

bool Cpu::in_handler() const { return m_active != 0; }

unsigned Cpu::active_exception() const { return m_active; }

std::uint32_t Cpu::enabled_mask(unsigned word) const { return word < 2 ? m_enabled[word] : 0; }

std::uint32_t Cpu::pending_mask(unsigned word) const { return word < 2 ? m_pending[word] : 0; }

std::uint64_t Cpu::accesses() const { return m_accesses; }

// ---------------------------------------------------------------------------
// Registers

std::uint32_t Cpu::read(std::uint32_t offset, unsigned size)
{
    if ((offset >= kIpr && offset < kIprEnd) || (offset >= kShpr && offset < kShprEnd)) {
        // Priority bytes: any width, read back as stored.
        std::uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            const std::uint32_t at = offset + i;
            std::uint8_t byte = 0;
            if (at >= kShpr && at < kShprEnd) {
                byte = m_system_priority[at - kShpr];
            } else if (at >= kIpr && at - kIpr < kExternalInterrupts) {
                byte = m_priority[at - kIpr];
            }
            value |= static_cast<std::uint32_t>(byte) << (8 * i);
        }
        return value;
    }
    if (size != 4 || (offset & 3) != 0) {
        guest_error("scs", "access of " + std::to_string(size) + " bytes at " + hex(offset) +
                               " (word registers only); read as 0");
        return 0;
    }
    return read_word(offset);
}

void Cpu::write(std::uint32_t offset, std::uint32_t value, unsigned size)
{
    if ((offset >= kIpr && offset < kIprEnd) || (offset >= kShpr && offset < kShprEnd)) {
        for (unsigned i = 0; i < size; ++i) {
            const std::uint32_t at = offset + i;
            const auto byte = static_cast<std::uint8_t>((value >> (8 * i)) & kPriorityMask);
            if (at >= kShpr && at < kShprEnd) {
                m_system_priority[at - kShpr] = byte;
            } else if (at >= kIpr && at - kIpr < kExternalInterrupts) {
                m_priority[at - kIpr] = byte;
            }
        }
        return;
    }
    if (size != 4 || (offset & 3) != 0) {
        guest_error("scs", "write of " + std::to_string(size) + " bytes at " + hex(offset) +
                               " (word registers only) ignored");
        return;
    }
    write_word(offset, value);
}

std::uint32_t Cpu::read_word(std::uint32_t offset)
{
    auto in_bank = [offset](std::uint32_t base) { return offset >= base && offset < base + kNvicBankSize; };
    const unsigned bank_word = (offset & (kNvicBankSize - 1)) / 4;
    switch (offset) {
    case kIctr: return kIctrValue;
    case kActlr: return m_actlr;
    case kStCtrl: {
        std::uint32_t value = (m_st_enable ? kStEnable : 0) | (m_st_tickint ? kStTickint : 0) |
                              (m_st_clksource ? kStClksource : 0) | (m_st_countflag ? kStCountflag : 0);
        m_st_countflag = false;
        return value;
    }
    case kStReload: return m_st_reload;
    case kStCurrent: return systick_current();
    case kStCalib: return 0;  // no calibration value given
    case kCpuid: return kCpuidValue;
    case kIcsr: return read_icsr();
    case kVtor: return m_vtor;
    case kAircr: return kAircrReadKey | m_aircr_prigroup;
    case kScr: return m_scr;
    case kCcr: return m_ccr;
    case kShcsr: return read_shcsr();
    case kStir:
        guest_error("scs", "read of the write-only software trigger register");
        return 0;
    default: break;
    }
    if (in_bank(kIser) || in_bank(kIcer)) {
        return bank_word < 2 ? m_enabled[bank_word] : 0;
    }
    if (in_bank(kIspr) || in_bank(kIcpr)) {
        return bank_word < 2 ? m_pending[bank_word] : 0;
    }
    if (in_bank(kIabr)) {
        return bank_word < 2 ? m_active_bits[bank_word] : 0;
    }
    if ((offset >= kFaultStatus && offset < kFaultStatusEnd) || (offset >= kFeatures && offset < kFeaturesEnd) ||
        offset >= kIdentification) {
        return 0;  // no faults recorded; no feature or identification values given
    }
    guest_error("scs", "read of unknown register " + hex(offset) + "; read as 0");
    return 0;
}

void Cpu::write_word(std::uint32_t offset, std::uint32_t value)
{
    auto in_bank = [offset](std::uint32_t base) { return offset >= base && offset < base + kNvicBankSize; };
    const unsigned bank_word = (offset & (kNvicBankSize - 1)) / 4;
    switch (offset) {
    case kActlr: m_actlr = value; return;
    case kStCtrl: write_systick_ctrl(value); return;
    case kStReload:
        if (value & ~kStCountMask) {
            guest_error("systick", "reload value above 24 bits; upper bits dropped");
        }
        if (m_st_enable) {
            // The count goes on; the new value is loaded at the next wrap.
            const std::uint32_t current = systick_current();
            m_st_reload = value & kStCountMask;
            systick_start(current);
        } else {
            m_st_reload = value & kStCountMask;
        }
        return;
    case kStCurrent:
        m_st_countflag = false;
        if (m_st_enable) {
            systick_start(0);
        } else {
            m_st_held = 0;
        }
        return;
    case kIcsr: write_icsr(value); return;
    case kVtor:
        if (value & ~kVtorMask) {
            guest_error("scs", "vector table offset with reserved bits set");
        }
        m_vtor = value & kVtorMask;
        return;
    case kAircr:
        if ((value >> 16) != kAircrWriteKey) {
            guest_error("scs", "write to the application interrupt and reset control register without its key ignored");
            return;
        }
        if (value & kAircrReset) {
            throw Unmodelled("scs", "reset request through the application interrupt and reset control register");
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
            throw Unmodelled("scs", "changing exception state through the system handler control register");
        }
        m_shcsr = value & kShcsrFaultEnables;
        return;
    case kStir: {
        const std::uint32_t irq = value & 0x1FF;
        if (irq >= kExternalInterrupts) {
            guest_error("scs", "software trigger of interrupt " + std::to_string(irq) + ", which does not exist");
            return;
        }
        m_pending[irq / 32] |= 1u << (irq % 32);
        update_irq();
        return;
    }
    default: break;
    }
    if (in_bank(kIser)) {
        if (bank_word < 2) {
            m_enabled[bank_word] |= value;
        }
    } else if (in_bank(kIcer)) {
        if (bank_word < 2) {
            m_enabled[bank_word] &= ~value;
        }
    } else if (in_bank(kIspr)) {
        if (bank_word < 2) {
            m_pending[bank_word] |= value;
        }
    } else if (in_bank(kIcpr)) {
        if (bank_word < 2) {
            m_pending[bank_word] &= ~value;
        }
    } else if (offset >= kFaultStatus && offset < kFaultStatusEnd) {
        return;  // write-one-to-clear of fault status that is never set
    } else if (offset == kIctr || offset == kStCalib || offset == kCpuid || in_bank(kIabr) ||
               (offset >= kFeatures && offset < kFeaturesEnd) || offset >= kIdentification) {
        guest_error("scs", "write to read-only register " + hex(offset) + " ignored");
        return;
    } else {
        guest_error("scs", "write to unknown register " + hex(offset) + " ignored");
        return;
    }
    update_irq();
}

std::uint32_t Cpu::read_icsr() const
{
    std::uint32_t value = m_active;
    if (m_active != 0) {
        value |= kIcsrRetToBase;  // nothing is ever nested under a handler
    }
    value |= pending_exception() << kIcsrVectPendingShift;
    if (m_pending[0] | m_pending[1]) {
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

void Cpu::write_icsr(std::uint32_t value)
{
    if (value & kIcsrNmiPendSet) {
        m_system_pending |= 1u << kNmi;
    }
    auto set_or_clear = [&](std::uint32_t set, std::uint32_t clear, unsigned exception, const char* name) {
        if ((value & set) && (value & clear)) {
            guest_error("scs", std::string("both set and clear of ") + name + " pending; ignored");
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

std::uint32_t Cpu::read_shcsr() const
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
// System tick

std::uint32_t Cpu::systick_current() const
{
    if (!m_st_enable) {
        return m_st_held;
    }
    const std::uint64_t elapsed = picos_to_cycles(m_scheduler.now() - m_st_origin, m_st_hz);
    if (elapsed < m_st_origin_value) {
        return static_cast<std::uint32_t>(m_st_origin_value - elapsed);
    }
    if (m_st_reload == 0) {
        return 0;  // a reload of 0 stops the counter at zero
    }
    const std::uint64_t period = std::uint64_t{m_st_reload} + 1;
    const std::uint64_t phase = (elapsed - m_st_origin_value) % period;
    return phase == 0 ? 0 : static_cast<std::uint32_t>(period - phase);
}

// Counting from `from` now. A count of zero loads the reload value at the
// next cycle without raising the flag: only the step from 1 to 0 does.
void Cpu::systick_start(std::uint32_t from)
{
    refresh_rate();
    m_st_origin = m_scheduler.now();
    m_st_origin_value = from;
    m_st_hz = m_hz;
    m_st_zero_cycles = from > 0 ? from : (m_st_reload > 0 ? std::uint64_t{m_st_reload} + 1 : 0);
    systick_arm();
}

void Cpu::systick_stop()
{
    m_st_held = systick_current();
    m_st_timer.cancel();
}

void Cpu::systick_arm()
{
    if (m_st_zero_cycles == 0) {
        m_st_timer.cancel();
        return;
    }
    m_st_timer.arm_at(m_st_origin + ceil_cycles_to_picos(m_st_zero_cycles, m_st_hz));
}

void Cpu::systick_zero()
{
    m_st_countflag = true;
    if (m_st_tickint) {
        m_system_pending |= 1u << kSysTick;
    }
    if (m_st_reload != 0) {
        m_st_zero_cycles += std::uint64_t{m_st_reload} + 1;
        systick_arm();
    }
    update_irq();
}

void Cpu::write_systick_ctrl(std::uint32_t value)
{
    const bool enable = value & kStEnable;
    if (enable && !(value & kStClksource)) {
        throw Unmodelled("systick", "counting the external reference clock (CLKSOURCE clear)");
    }
    if (value & ~(kStEnable | kStTickint | kStClksource | kStCountflag)) {
        guest_error("systick", "reserved bits set in the control register");
    }
    m_st_tickint = value & kStTickint;
    m_st_clksource = value & kStClksource;
    if (enable && !m_st_enable) {
        m_st_enable = true;
        systick_start(m_st_held);
    } else if (!enable && m_st_enable) {
        systick_stop();
        m_st_enable = false;
    }
    update_irq();
}

// ---------------------------------------------------------------------------
// Exceptions

// The one place that decides what may be taken next. Lines held high pend
// again whenever their handler is not running.
void Cpu::update_irq()
{
    for (unsigned word = 0; word < 2; ++word) {
        m_pending[word] |= m_level[word] & ~m_active_bits[word];
    }
    m_next_exception = 0;
    if (m_active != 0) {
        return;  // one priority: nothing preempts a handler
    }
    if (m_system_pending & (1u << kNmi)) {
        m_next_exception = kNmi;  // PRIMASK does not mask it
        return;
    }
    if (m_primask) {
        return;
    }
    if (m_system_pending) {
        m_next_exception = static_cast<unsigned>(std::countr_zero(m_system_pending));
        return;
    }
    for (unsigned word = 0; word < 2; ++word) {
        if (const std::uint32_t ready = m_pending[word] & m_enabled[word]) {
            m_next_exception = kFirstExternal + 32 * word + static_cast<unsigned>(std::countr_zero(ready));
            return;
        }
    }
}

// What would be taken first if nothing masked it or ran (ICSR VECTPENDING).
unsigned Cpu::pending_exception() const
{
    if (m_system_pending) {
        return static_cast<unsigned>(std::countr_zero(m_system_pending));
    }
    for (unsigned word = 0; word < 2; ++word) {
        if (const std::uint32_t ready = m_pending[word] & m_enabled[word]) {
            return kFirstExternal + 32 * word + static_cast<unsigned>(std::countr_zero(ready));
        }
    }
    return 0;
}

void Cpu::dispatch()
{
    // Tail-chaining: whatever became pending meanwhile runs next, lowest
    // exception number first.
    while (m_next_exception != 0) {
        take(m_next_exception);
    }
}

void Cpu::take(unsigned exception)
{
    const VectorEntry handler = exception < m_vectors.size() ? m_vectors[exception] : nullptr;
    if (!handler || std::find(m_catch_all.begin(), m_catch_all.end(), handler) != m_catch_all.end()) {
        throw StuckHandler(exception);
    }
    const bool external = exception >= kFirstExternal;
    const unsigned word = external ? (exception - kFirstExternal) / 32 : 0;
    const std::uint32_t bit = external ? 1u << ((exception - kFirstExternal) % 32) : 0;
    if (external) {
        m_pending[word] &= ~bit;
        m_active_bits[word] |= bit;
    } else {
        m_system_pending &= ~(1u << exception);
    }
    m_active = exception;
    ++m_exceptions_taken;
    update_irq();

    // Returns from the handler however it is left, so that a run ended by
    // an exception leaves the core in thread mode.
    struct Return {
        Cpu& cpu;
        unsigned word;
        std::uint32_t bit;
        ~Return()
        {
            cpu.m_active = 0;
            cpu.m_active_bits[word] &= ~bit;
            cpu.update_irq();
        }
    } on_return{*this, word, bit};
    handler();
}

}  // namespace sim
