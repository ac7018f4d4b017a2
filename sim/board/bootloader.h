// The boot loader in the first 4 KB of flash, below the firmware image.
//
// Modelled: its vector table as the firmware can read it, read-only at
// address 0: the initial stack pointer, the reset entry and the
// supervisor-call entry (word 0x2C), through which the firmware hands the
// panel over for a firmware update; every other vector names the boot
// loader's fault loop. The rest of its flash holds code the simulator does
// not run and reads as erased (all ones).
//
// Entering the update entry (the firmware calls the address it read from
// 0x2C) ends the run: the boot loader has the panel, which is what the
// simulator reports, with exit status 3, naming where the request came
// from when the board was given a way to tell (the firmware itself never
// says). How the boot loader would then
// receive and write a new image is not modelled, nor is a call to any other
// address in it (reported as unmodelled, status 2). Stores to flash are
// guest errors and change nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sim/core/bus.h"

namespace sim {

class Bootloader final : public Device {
public:
    static constexpr std::uint32_t kBase = 0x00000000;
    static constexpr std::uint32_t kSize = 0x1000;

    // Vector table: word offsets and what they hold (Thumb bit set on the
    // entries, as the processor requires).
    static constexpr std::uint32_t kStackVector = 0x00;
    static constexpr std::uint32_t kResetVector = 0x04;
    static constexpr std::uint32_t kSvcVector = 0x2C;
    static constexpr std::uint32_t kVectorTableSize = 0x40;  // the 16 processor exceptions
    static constexpr std::uint32_t kInitialStack = 0x20010000;
    static constexpr std::uint32_t kResetEntry = 0x000000C1;
    static constexpr std::uint32_t kUpdateEntry = 0x00000101;
    static constexpr std::uint32_t kFaultLoop = 0x000000F1;
    static constexpr std::uint32_t kErased = 0xFFFFFFFF;

    // The exit status of a run that ends in the boot loader.
    static constexpr int kUpdateExitStatus = 3;

    // Maps the flash region and becomes the target of SimCallAddress.
    void attach(Bus& bus);
    ~Bootloader() override;

    std::string_view name() const override { return "boot loader"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;

    // The firmware calls the routine at `address`: the update entry ends
    // the run (throws SimStop{3} after reporting); anything else throws
    // Unmodelled.
    [[noreturn]] void call(std::uint32_t address);

    // Called when the update entry is reached, before the run stops (for
    // example to flush output); may not return normally.
    void set_on_enter(std::function<void()> hook) { m_on_enter = std::move(hook); }
    bool entered() const { return m_entered; }

    // Tells, at the hand-off, where the request came from ("keypad",
    // "network"), as an observer of the panel would; empty when it cannot.
    void set_origin_probe(std::function<std::string()> probe) { m_origin_probe = std::move(probe); }

private:
    std::uint32_t word_at(std::uint32_t offset) const;

    bool m_entered = false;
    std::function<void()> m_on_enter;
    std::function<std::string()> m_origin_probe;
};

}  // namespace sim
