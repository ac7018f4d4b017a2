// How fast the simulated core runs the two kinds of firmware time: waiting
// (the splash and main loop idling on a flag between 100 Hz ticks) and
// working (a stream of register accesses), on a bare core and on the whole
// board as keyvane-sim builds it. The counter virtual_per_host is virtual
// seconds per host second; per_access is host time per register access.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "platform/hw_access.h"
#include "platform/sysctl.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/cpu.h"
#include "sim/core/scheduler.h"

namespace {

// As the system control model does, the clock publishes its rate in a word
// that the core reads at every access.
class FiftyMegahertz final : public sim::ClockTree {
public:
    std::uint64_t system_hz() const override { return m_hz; }
    const std::uint64_t* system_hz_word() const override { return &m_hz; }

private:
    std::uint64_t m_hz = 50'000'000;
};

// A block of plain registers in the peripheral window, behind a clock gate
// bit as every peripheral of the board is.
class Registers final : public sim::Device {
public:
    std::string_view name() const override { return "registers"; }
    std::uint32_t read(std::uint32_t offset, unsigned) override { return m_words[(offset / 4) % m_words.size()]; }
    void write(std::uint32_t offset, std::uint32_t value, unsigned) override
    {
        m_words[(offset / 4) % m_words.size()] = value;
    }

private:
    std::array<std::uint32_t, 64> m_words{};
};

volatile bool g_tick_flag = false;
std::uint64_t g_ticks = 0;

void TickHandler()
{
    g_tick_flag = true;
    ++g_ticks;
}
void Hang() {}

struct Done {};

constexpr std::uint32_t kRegisters = 0x40007000;

// The core as keyvane-sim sets it up: 50 MHz, a 100 Hz tick, the host
// polled every millisecond, no pacing.
struct Rig {
    sim::Scheduler scheduler;
    sim::Bus bus;
    FiftyMegahertz clock;
    sim::Cpu cpu{scheduler, bus, clock};
    Registers registers;
    std::uint32_t gates = 1u << 3;
    std::array<sim::VectorEntry, 80> vectors{};
    std::uint64_t polls = 0;

    Rig()
    {
        bus.map(kRegisters, 0x1000, registers, sim::Bus::GateBit{&gates, 1u << 3});
        sim::set_firmware_cpu(&cpu);
        vectors.fill(&Hang);
        vectors[15] = &TickHandler;
        cpu.set_vector_table(vectors);
        cpu.set_catch_all_handlers({&Hang});
        cpu.set_speed(0);
        cpu.set_host_poll(sim::from_ms(1), [this] { ++polls; });
        cpu.bus_write(0xE000E014, 500'000 - 1, 4);
        cpu.bus_write(0xE000E010, 0x7, 4);
    }
};

void IdleHour(benchmark::State& state)
{
    constexpr sim::Picos kHour = 3600 * sim::kPicosPerSecond;
    double virtual_seconds = 0;
    for (auto _ : state) {
        Rig rig;
        g_ticks = 0;
        rig.cpu.set_stop_hook(kHour + sim::from_ms(1), [] { throw Done{}; });
        try {
            for (;;) {
                while (!g_tick_flag) {
                    rig.cpu.idle();
                }
                g_tick_flag = false;
            }
        } catch (const Done&) {
        }
        virtual_seconds += static_cast<double>(rig.scheduler.now()) / sim::kPicosPerSecond;
        if (g_ticks != 360'000) {
            state.SkipWithError("wrong number of ticks in the hour");
        }
    }
    state.counters["virtual_per_host"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(IdleHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BusyAccesses(benchmark::State& state)
{
    Rig rig;
    std::uint32_t address = kRegisters;
    const sim::Picos start = rig.scheduler.now();
    // Through the firmware's own entry points, as HWREG reaches them.
    for (auto _ : state) {
        benchmark::DoNotOptimize(SimRegRead(address, 4));
        SimRegWrite(address + 4, 1, 4);
        address = kRegisters + ((address + 8) & 0xFF);
    }
    const double virtual_seconds = static_cast<double>(rig.scheduler.now() - start) / sim::kPicosPerSecond;
    state.counters["virtual_per_host"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
    state.counters["accesses_per_s"] =
        benchmark::Counter(static_cast<double>(2 * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["per_access"] = benchmark::Counter(static_cast<double>(2 * state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BusyAccesses)->UseRealTime();

// The same loop on the whole board, every model mapped and clocked as in
// keyvane-sim: a read of a port's direction and a write of its data that
// moves its pins (the display's high data byte, which nothing listens to
// but the display at its strobes).
void BoardBusyAccesses(benchmark::State& state)
{
    sim::TavrinBoard board(sim::BoardConfig{});
    sim::set_firmware_cpu(&board.cpu());
    SysCtlClockSet(0x01C00380);  // 50 MHz from the PLL, as the panel runs
    constexpr std::uint32_t kPortA = 0x40004000;
    SimRegWrite(0x400FE108, SimRegRead(0x400FE108, 4) | 1u, 4);  // port A's clock
    SimRegWrite(kPortA + 0x51C, 0xFF, 4);                        // digital enable
    SimRegWrite(kPortA + 0x400, 0xFF, 4);                        // outputs
    std::uint32_t value = 0;
    const sim::Picos start = board.scheduler().now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SimRegRead(kPortA + 0x400, 4));
        SimRegWrite(kPortA + 0x3FC, value, 4);
        value ^= 0xA5;
    }
    const double virtual_seconds = static_cast<double>(board.scheduler().now() - start) / sim::kPicosPerSecond;
    state.counters["virtual_per_host"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
    state.counters["per_access"] = benchmark::Counter(static_cast<double>(2 * state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    sim::set_firmware_cpu(nullptr);
}
BENCHMARK(BoardBusyAccesses)->UseRealTime();

}  // namespace
