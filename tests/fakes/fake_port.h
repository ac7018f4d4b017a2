// A stand-in for the simulator behind platform/hw_access.h, for firmware
// unit tests that check which registers a driver touches.
//
// Registers are plain memory unless a test installs a handler for an
// address. Every access is recorded in order. A test may also ask for a
// callback at the Nth access, which is how a unit test makes an "interrupt"
// arrive in the middle of a routine.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake {

struct Access {
    bool is_write;
    std::uint32_t address;
    std::uint32_t value;
    unsigned size;
    bool operator==(const Access&) const = default;
};

class Port {
public:
    using ReadHook = std::function<std::uint32_t(std::uint32_t address)>;
    using WriteHook = std::function<void(std::uint32_t address, std::uint32_t value)>;

    Port();   // becomes the port the firmware reaches
    ~Port();

    // Plain register contents (what a read returns without a hook).
    void set(std::uint32_t address, std::uint32_t value) { m_regs[address] = value; }
    std::uint32_t get(std::uint32_t address) const;

    void on_read(std::uint32_t address, ReadHook hook) { m_read_hooks[address] = std::move(hook); }
    void on_write(std::uint32_t address, WriteHook hook) { m_write_hooks[address] = std::move(hook); }

    // Runs `callback` once, right after access number `n` (counted from
    // now, 1 = the next access), unless PRIMASK is set then; a masked
    // callback waits for the next access with PRIMASK clear.
    void at_access(std::uint64_t n, std::function<void()> callback);

    const std::vector<Access>& log() const { return m_log; }
    std::vector<Access> writes() const;
    void clear_log() { m_log.clear(); }

    bool primask() const { return m_primask; }
    std::uint64_t idle_polls() const { return m_idle_polls; }
    std::uint64_t burnt_cycles() const { return m_burnt; }
    // Called at every idle poll (for example to set a flag a loop waits on).
    void on_idle(std::function<void()> hook) { m_idle_hook = std::move(hook); }

    // Entry points (called from the C functions of fake_port.cpp).
    std::uint32_t read(std::uint32_t address, unsigned size);
    void write(std::uint32_t address, std::uint32_t value, unsigned size);
    // A bit-band store: the word read and written back as one access.
    void bit_write(std::uint32_t address, unsigned bit, bool value);
    std::uint32_t primask_swap(std::uint32_t mask);
    void idle();
    void burn(std::uint64_t cycles);
    void after_access();

private:
    std::map<std::uint32_t, std::uint32_t> m_regs;
    std::map<std::uint32_t, ReadHook> m_read_hooks;
    std::map<std::uint32_t, WriteHook> m_write_hooks;
    std::vector<Access> m_log;
    std::uint64_t m_countdown = 0;
    std::function<void()> m_pending;
    bool m_in_callback = false;
    bool m_primask = false;
    std::uint64_t m_idle_polls = 0;
    std::uint64_t m_burnt = 0;
    std::function<void()> m_idle_hook;
};

}  // namespace fake
