// The simulated Cortex-M3 core: time, pacing, the host's events and
// exception entry.
//
// Modelled: a fixed cycle cost per firmware access at the processor clock
// of the clock tree; PRIMASK; exception entry through the firmware's vector
// table, tail-chaining, and return however the handler is left; idle skips
// to the next event; pacing against the wall clock; the host's stop hook,
// poll and pace check as scheduler events served at preemption points;
// host jobs that wait for the firmware's idle wait.
//
// Not modelled: exception entry and return cycle costs, sleep modes, the
// debug registers. The interrupt controller and the system tick say what
// they leave out themselves.
#include "sim/core/cpu.h"

#include <algorithm>
#include <string>

#include "sim/core/diag.h"

namespace sim {

namespace {

// Pacing: how often a busy stretch looks at the wall clock, how far ahead
// it may run before it sleeps, and the longest single sleep (the host poll
// runs between sleeps).
constexpr Picos kPaceCheckInterval = kPicosPerMs;
constexpr std::chrono::nanoseconds kPaceSlack = std::chrono::milliseconds(2);
constexpr std::chrono::nanoseconds kPacedStep = std::chrono::milliseconds(1);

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
        if (exception >= Nvic::kFirstExternal) {
            what += " (interrupt " + std::to_string(exception - Nvic::kFirstExternal) + ")";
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
      m_systick(scheduler, clock),
      m_stop_timer(scheduler, [this] { due(m_stop_due); }),
      m_poll_timer(scheduler, [this] { due(m_poll_due); }),
      m_pace_timer(scheduler, [this] { due(m_pace_due); })
{
    m_nvic.set_watcher(&scheduler);
    // The system tick sits inside the system control space and takes the
    // addresses it covers.
    bus.map(Nvic::kBase, Nvic::kSize, m_nvic);
    bus.map(SysTick::kBase, SysTick::kSize, m_systick);
    m_systick.set_pend_hook([this] { m_nvic.pend(Nvic::kSysTick); });
    // The access path charges the rate it found when it last looked.
    refresh_rate();
    m_scheduler.request_attention();
}

Cpu::~Cpu()
{
    if (firmware_cpu() == this) {
        set_firmware_cpu(nullptr);
    }
}

void Cpu::set_vector_table(std::span<const VectorEntry> table) { m_vectors = table; }

void Cpu::set_catch_all_handlers(std::vector<VectorEntry> handlers) { m_catch_all = std::move(handlers); }

// ---------------------------------------------------------------------------
// Firmware entry points


// A read whose value only an event can change. The second such read in a
// row of the same register, with no access in between, is a loop that
// polls it: each further read would cost the same cycles and see the same
// value until the next event of any model, so the clock moves over those
// reads at once and the firmware's next read is the first that could see
// something new, at the very instant it would have been made.
void Cpu::held_read(std::uint32_t address, unsigned size, std::uint32_t value, Picos until)
{
    if (m_scheduler.now() >= until) {
        m_held.accesses = ~std::uint64_t{0};
        return;
    }
    const bool again = m_held.accesses + 1 == m_accesses && m_held.address == address && m_held.size == size &&
                       m_held.value == value;
    m_held = HeldRead{address, size, value, m_accesses};
    if (!again || m_service_due || m_nvic.next_exception() != 0) {
        return;
    }
    const std::optional<Picos> deadline = m_scheduler.next_deadline();
    const Picos now = m_scheduler.now();
    if (!deadline || *deadline <= now + 1) {
        return;
    }
    // The reads must all end before the deadline: reaching it fires it.
    const Picos room = *deadline - 1 - now;
    const auto elapsed = [this](std::uint64_t cycles) {
        const unsigned __int128 parts =
            static_cast<unsigned __int128>(m_remainder) + static_cast<unsigned __int128>(cycles) * m_remainder_per_cycle;
        return static_cast<unsigned __int128>(cycles) * m_picos_per_cycle + parts / m_hz;
    };
    const unsigned __int128 estimate = static_cast<unsigned __int128>(room) * m_hz / kPicosPerSecond;
    std::uint64_t reads = static_cast<std::uint64_t>(estimate / kDefaultAccessCycles);
    while (reads > 0 && elapsed(reads * kDefaultAccessCycles) > room) {
        --reads;
    }
    if (reads == 0) {
        return;
    }
    m_accesses += reads;
    advance_cycles(reads * kDefaultAccessCycles);
    m_held.accesses = m_accesses;
}


void Cpu::look(unsigned cycles)
{
    // Cleared first: whatever asks again while this looks is seen at the
    // next access.
    m_scheduler.clear_attention();
    advance_cycles(cycles);
    settle();
    // An odd clock carries a remainder, and a clock without a published
    // rate is asked at every access: both keep to this path.
    if (m_remainder_per_cycle != 0 || !m_hz_word) {
        m_scheduler.request_attention();
    }
}

void Cpu::due(bool& flag)
{
    flag = m_service_due = true;
    m_scheduler.request_attention();
}

void Cpu::bus_bit_write(std::uint32_t address, unsigned bit, bool value)
{
    const std::uint32_t mask = 1u << bit;
    const std::uint32_t word = m_bus.read(address, 4);
    m_scheduler.take_read_held();  // a read-modify-write polls nothing
    m_bus.write(address, value ? (word | mask) : (word & ~mask), 4);
    preemption_point();
}

std::uint32_t Cpu::primask_swap(std::uint32_t mask)
{
    const std::uint32_t old = m_nvic.primask() ? 1 : 0;
    m_nvic.set_primask((mask & 1) != 0);
    preemption_point();
    return old;
}


void Cpu::idle()
{
    if (m_idle_job && !in_handler()) {
        run_idle_job();
        return;
    }
    if (m_nvic.next_exception() != 0) {
        preemption_point();
        return;
    }
    ++m_accesses;
    // The caller waits on memory that only a handler can change, so keep
    // going from event to event until one has run (or the host stepped in
    // through the stop hook, or left a job).
    const std::uint64_t taken = m_exceptions_taken;
    const std::uint64_t stops = m_stop_hook_calls;
    // A skip follows the wall clock by itself (skip_to), so the busy
    // stretches' pace check waits until the skip is over.
    struct PaceAfter {
        Cpu& cpu;
        ~PaceAfter()
        {
            if (cpu.m_pacer.active()) {
                cpu.m_pace_timer.arm_every(cpu.m_scheduler.now() + kPaceCheckInterval, kPaceCheckInterval);
            }
        }
    } pace_after{*this};
    m_pace_timer.cancel();
    m_pace_due = false;
    do {
        if (std::optional<Picos> target = m_scheduler.next_deadline()) {
            if (*target > m_scheduler.now()) {
                skip_to(*target);
            } else {
                m_scheduler.advance_to(*target);
            }
        } else {
            throw std::runtime_error(
                "idle with nothing scheduled: the firmware waits for an interrupt that can never come");
        }
        settle();
    } while (m_exceptions_taken == taken && m_stop_hook_calls == stops && m_nvic.next_exception() == 0 &&
             !m_idle_job);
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


void Cpu::change_rate(std::uint64_t hz)
{
    if (hz == 0) {
        throw Unmodelled("cpu", "a stopped processor clock (0 Hz)");
    }
    m_hz = hz;
    m_picos_per_cycle = kPicosPerSecond / hz;
    m_remainder_per_cycle = kPicosPerSecond % hz;
    m_remainder = 0;
    m_systick.clock_changed();
}


// The largest step of a busy-wait: at most a millisecond, and no further
// than the next thing that could matter.
std::uint64_t Cpu::chunk_cycles() const
{
    const std::uint64_t hz = clock_hz();
    std::uint64_t limit = std::max<std::uint64_t>(1, hz / 1000);
    if (std::optional<Picos> deadline = m_scheduler.next_deadline()) {
        const Picos now = m_scheduler.now();
        limit = *deadline > now ? std::min(limit, std::max<std::uint64_t>(
                                                      1, ceil_picos_to_cycles(*deadline - now, hz)))
                                : 1;
    }
    return limit;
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
            const std::optional<Picos> earliest = m_scheduler.next_deadline();
            if (m_nvic.next_exception() != 0 || m_service_due || (earliest && *earliest < target)) {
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
            cpu.m_service_due = cpu.m_poll_due || cpu.m_pace_due || cpu.m_stop_due;
            if (cpu.m_service_due) {
                cpu.m_scheduler.request_attention();
            }
        }
    } leave{*this};
    m_in_service = true;
    m_service_due = false;
    // What the host reads of the registers is not the firmware polling.
    struct Unhold {
        Scheduler& scheduler;
        ~Unhold() { scheduler.take_read_held(); }
    } unhold{m_scheduler};

    if (m_poll_due) {
        m_poll_due = false;
        call_host_poll();
    }
    if (m_pace_due) {
        m_pace_due = false;
        if (m_pacer.active()) {
            pace();
        } else {
            m_pace_timer.cancel();
        }
    }
    // A job in progress holds the hook back until it is done.
    if (m_stop_due && !m_in_idle_job) {
        // The hook may arm a new one; it runs at a later preemption point
        // even if its deadline has passed.
        m_stop_due = false;
        std::function<void()> hook = std::move(m_stop_hook);
        m_stop_hook = nullptr;
        ++m_stop_hook_calls;
        if (hook) {
            hook();
        }
    }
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
    struct Unhold {
        Scheduler& scheduler;
        ~Unhold() { scheduler.take_read_held(); }
    } unhold{m_scheduler};
    m_host_poll();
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

// ---------------------------------------------------------------------------
// Host side

void Cpu::set_stop_hook(Picos at, std::function<void()> hook)
{
    m_stop_hook = std::move(hook);
    m_stop_due = false;
    if (m_stop_hook) {
        m_stop_timer.arm_at(at);
    } else {
        m_stop_timer.cancel();
    }
}

void Cpu::clear_stop_hook()
{
    m_stop_hook = nullptr;
    m_stop_due = false;
    m_stop_timer.cancel();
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

void Cpu::set_speed(double factor)
{
    m_pacer.set_speed(factor);
    m_pace_timer.arm_every(m_scheduler.now(), kPaceCheckInterval);
}

void Cpu::set_force_realtime(bool on)
{
    m_pacer.set_force_realtime(on);
    m_pace_timer.arm_every(m_scheduler.now(), kPaceCheckInterval);
}

void Cpu::set_wall_clock(WallClock* wall) { m_pacer.set_wall_clock(wall); }

void Cpu::set_host_poll(Picos period, std::function<void()> poll)
{
    m_poll_period = period;
    m_host_poll = std::move(poll);
    m_poll_due = false;
    if (m_host_poll) {
        m_poll_timer.arm_every(m_scheduler.now() + period, period);
    } else {
        m_poll_timer.cancel();
    }
}

// ---------------------------------------------------------------------------
// Exceptions

void Cpu::dispatch()
{
    // Tail-chaining: whatever became pending meanwhile runs next, lowest
    // exception number first.
    while (const unsigned next = m_nvic.next_exception()) {
        take(next);
    }
}

void Cpu::take(unsigned exception)
{
    const VectorEntry handler = exception < m_vectors.size() ? m_vectors[exception] : nullptr;
    if (!handler || std::find(m_catch_all.begin(), m_catch_all.end(), handler) != m_catch_all.end()) {
        throw StuckHandler(exception);
    }
    m_nvic.enter(exception);
    ++m_exceptions_taken;

    // Returns from the handler however it is left, so that a run ended by
    // an exception leaves the core in thread mode.
    struct Return {
        Nvic& nvic;
        ~Return() { nvic.leave(); }
    } on_return{m_nvic};
    handler();
}

}  // namespace sim
