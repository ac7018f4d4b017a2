/*
 * Stands in for the hardware beneath the firmware: the C functions at the end pass register
 * accesses, interrupt mask swaps, idle polls and burnt cycles to the one current Port. The Port
 * keeps register values in a map and logs reads and writes, while hooks can take over single
 * addresses. Each of these operations ends in after_access(), which counts down to a callback that
 * runs in the middle of firmware code as an interrupt would. A Port must exist before the firmware
 * touches a register, or the process aborts.
 */
#include "tests/fakes/fake_port.h"

#include "platform/hw_access.h"

#include <cstdlib>
#include <cstdio>

namespace fake {

namespace {
Port* g_port = nullptr;

Port& port()
{
    if (!g_port) {
        std::fprintf(stderr, "firmware touched a register with no fake::Port alive\n");
        std::abort();
    }
    return *g_port;
}
}  // namespace

Port::Port() { g_port = this; }
Port::~Port()
{
    // A newer Port may have taken over already; destroying the older one must not unregister it.
    if (g_port == this) {
        g_port = nullptr;
    }
}

std::uint32_t Port::get(std::uint32_t address) const
{
    auto it = m_regs.find(address);
    return it == m_regs.end() ? 0 : it->second;
}

std::vector<Access> Port::writes() const
{
    std::vector<Access> out;
    for (const Access& a : m_log) {
        if (a.is_write) {
            out.push_back(a);
        }
    }
    return out;
}

// Counts from the next operation: with n = 3 two pass and the callback runs at the end of the
// third; 0 and 1 both mean the next one. A callback still pending is replaced.
void Port::at_access(std::uint64_t n, std::function<void()> callback)
{
    m_countdown = n;
    m_pending = std::move(callback);
}

std::uint32_t Port::read(std::uint32_t address, unsigned size)
{
    auto hook = m_read_hooks.find(address);
    std::uint32_t value = hook != m_read_hooks.end() ? hook->second(address) : get(address);
    m_log.push_back({false, address, value, size});
    after_access();
    return value;
}

void Port::write(std::uint32_t address, std::uint32_t value, unsigned size)
{
    m_log.push_back({true, address, value, size});
    auto hook = m_write_hooks.find(address);
    if (hook != m_write_hooks.end()) {
        // A hooked write is logged but not stored, so get() does not see it unless the hook stores
        // it.
        hook->second(address, value);
    } else {
        m_regs[address] = value;
    }
    after_access();
}

// Logs a read and a write but calls after_access() once, so a callback cannot land between the two
// halves.
void Port::bit_write(std::uint32_t address, unsigned bit, bool value)
{
    auto hook = m_read_hooks.find(address);
    const std::uint32_t old = hook != m_read_hooks.end() ? hook->second(address) : get(address);
    m_log.push_back({false, address, old, 4});
    const std::uint32_t updated = value ? (old | (1u << bit)) : (old & ~(1u << bit));
    m_log.push_back({true, address, updated, 4});
    auto write_hook = m_write_hooks.find(address);
    if (write_hook != m_write_hooks.end()) {
        write_hook->second(address, updated);
    } else {
        m_regs[address] = updated;
    }
    after_access();
}

void Port::after_access()
{
    // Accesses made by the callback itself neither count nor start another one.
    if (!m_pending || m_in_callback) {
        return;
    }
    if (m_countdown > 1) {
        --m_countdown;
        return;
    }
    if (m_primask) {
        return;  // taken at the first access after the mask clears
    }
    // Disarmed before the call, so that the callback can arm a successor with at_access() without
    // having it wiped afterwards.
    auto callback = std::move(m_pending);
    m_pending = nullptr;
    m_countdown = 0;
    m_in_callback = true;
    callback();
    m_in_callback = false;
}

std::uint32_t Port::primask_swap(std::uint32_t mask)
{
    std::uint32_t old = m_primask ? 1 : 0;
    m_primask = (mask & 1) != 0;
    // Clearing the mask delivers a callback that came due while it was set.
    after_access();
    return old;
}

void Port::idle()
{
    ++m_idle_polls;
    if (m_idle_hook) {
        m_idle_hook();
    }
    after_access();
}

void Port::burn(std::uint64_t cycles)
{
    m_burnt += cycles;
    after_access();
}

}  // namespace fake

extern "C" {

std::uint32_t SimRegRead(std::uint32_t ulAddr, std::uint32_t ulSize) { return fake::port().read(ulAddr, ulSize); }

void SimRegWrite(std::uint32_t ulAddr, std::uint32_t ulValue, std::uint32_t ulSize)
{
    fake::port().write(ulAddr, ulValue, ulSize);
}

std::uint32_t SimPrimaskSwap(std::uint32_t ulMask) { return fake::port().primask_swap(ulMask); }

void SimIdlePoll(void) { fake::port().idle(); }

void SimBurnCycles(std::uint64_t ulCycles) { fake::port().burn(ulCycles); }

std::uint32_t SimBitBandRead(std::uint32_t ulAddr, std::uint32_t ulBit)
{
    return (fake::port().read(ulAddr, 4) >> ulBit) & 1;
}

void SimBitBandWrite(volatile std::uint32_t* pulWord, std::uint32_t ulBit, std::uint32_t ulValue)
{
    if (keyvane_platform::IsBitBandPeripheral(pulWord)) {
        // A register: read and written back through the port, as the alias
        // does on the bus.
        fake::port().bit_write(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pulWord)), ulBit,
                               ulValue != 0);
        return;
    }
    if (ulValue) {
        *pulWord = *pulWord | (1u << ulBit);
    } else {
        *pulWord = *pulWord & ~(1u << ulBit);
    }
    // An ordinary memory word is not logged, yet it still counts as a point where the callback may
    // run.
    fake::port().after_access();
}
}
