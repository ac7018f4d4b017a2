// A simulated core on a fixed-rate clock with a vector table of recording
// handlers, for tests that drive it through its registers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock_tree.h"
#include "sim/core/cpu.h"
#include "sim/core/scheduler.h"

namespace cpu_test {

constexpr std::uint32_t kStCtrl = 0xE000E010;
constexpr std::uint32_t kStReload = 0xE000E014;
constexpr std::uint32_t kStCurrent = 0xE000E018;
constexpr std::uint32_t kIser0 = 0xE000E100;
constexpr std::uint32_t kIser1 = 0xE000E104;
constexpr std::uint32_t kIcer0 = 0xE000E180;
constexpr std::uint32_t kIspr0 = 0xE000E200;
constexpr std::uint32_t kIcpr0 = 0xE000E280;
constexpr std::uint32_t kIabr0 = 0xE000E300;
constexpr std::uint32_t kIabr1 = 0xE000E304;
constexpr std::uint32_t kIcsr = 0xE000ED04;
constexpr std::uint32_t kStir = 0xE000EF00;

constexpr std::uint32_t kStEnable = 1u << 0;
constexpr std::uint32_t kStTickint = 1u << 1;
constexpr std::uint32_t kStClksource = 1u << 2;
constexpr std::uint32_t kStCountflag = 1u << 16;

class FixedClock final : public sim::ClockTree {
public:
    std::uint64_t hz = 50'000'000;
    std::uint64_t system_hz() const override { return hz; }
};

// One entry or exit of a handler: +exception on entry, -exception on exit.
struct Event {
    int exception;
    sim::Picos at;
    bool operator==(const Event&) const = default;
};

class CpuFixture;
inline CpuFixture* g_fixture = nullptr;

class CpuFixture : public ::testing::Test {
public:
    static constexpr unsigned kVectors = 80;

    sim::Scheduler scheduler;
    sim::Bus bus;
    FixedClock clock;
    sim::Cpu cpu{scheduler, bus, clock};
    std::array<sim::VectorEntry, kVectors> vectors{};
    std::vector<Event> events;
    // What a handler does between its entry and exit.
    std::function<void(unsigned exception)> body;

    static void Hang() {}

    CpuFixture()
    {
        g_fixture = this;
        fill(std::make_index_sequence<kVectors>{});
        cpu.set_vector_table(vectors);
        cpu.set_catch_all_handlers({&Hang});
        sim::set_firmware_cpu(&cpu);
    }
    ~CpuFixture() override { g_fixture = nullptr; }

    // Firmware-style accesses: each one is a preemption point.
    std::uint32_t get(std::uint32_t address) { return cpu.bus_read(address, 4); }
    void set(std::uint32_t address, std::uint32_t value) { cpu.bus_write(address, value, 4); }
    // Register access without the cost, for stepping time exactly.
    std::uint32_t peek(std::uint32_t address) { return bus.read(address, 4); }
    void poke(std::uint32_t address, std::uint32_t value) { bus.write(address, value, 4); }

    // Enables external interrupt `irq` (exception irq + 16).
    void enable(unsigned irq) { poke(kIser0 + 4 * (irq / 32), 1u << (irq % 32)); }

    std::vector<int> entries() const
    {
        std::vector<int> out;
        for (const Event& e : events) {
            if (e.exception > 0) {
                out.push_back(e.exception);
            }
        }
        return out;
    }
    std::vector<sim::Picos> entry_times() const
    {
        std::vector<sim::Picos> out;
        for (const Event& e : events) {
            if (e.exception > 0) {
                out.push_back(e.at);
            }
        }
        return out;
    }

private:
    template <unsigned N>
    static void Record()
    {
        CpuFixture& f = *g_fixture;
        f.events.push_back({static_cast<int>(N), f.scheduler.now()});
        if (f.body) {
            f.body(N);
        }
        f.events.push_back({-static_cast<int>(N), f.scheduler.now()});
    }
    template <std::size_t... I>
    void fill(std::index_sequence<I...>)
    {
        ((vectors[I] = &Record<I>), ...);
    }
};

}  // namespace cpu_test
