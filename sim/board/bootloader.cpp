/*
 * Answers the firmware's reads of the boot loader's flash with a small computed vector table, and
 * turns a call to the update entry into the end of the run. Reads and stores arrive through the
 * bus once attach has mapped the region; calls arrive through SimCallAddress, which finds the
 * model by the global pointer that attach sets.
 */
#include "sim/board/bootloader.h"

#include <cstdio>
#include <stdexcept>

#include "sim/core/diag.h"
#include "sim/core/stop.h"

namespace sim {

namespace {

// The boot loader that a firmware call lands in.
Bootloader* g_bootloader = nullptr;


}  // namespace

void Bootloader::attach(Bus& bus)
{
    if (g_bootloader == this) {
        throw std::logic_error("the boot loader is already attached");
    }
    bus.map(kBase, kSize, *this);
    g_bootloader = this;
}

Bootloader::~Bootloader()
{
    // Another boot loader attached later may have taken over the pointer; only the current target
    // clears it.
    if (g_bootloader == this) {
        g_bootloader = nullptr;
    }
}

std::uint32_t Bootloader::word_at(std::uint32_t offset) const
{
    if (offset >= kVectorTableSize) {
        return kErased;
    }
    switch (offset) {
    case kStackVector: return kInitialStack;
    case kResetVector: return kResetEntry;
    case kSvcVector: return kUpdateEntry;
    default: return kFaultLoop;
    }
}

std::uint32_t Bootloader::read(std::uint32_t offset, unsigned size)
{
    // Narrow reads are cut out of the aligned word, lowest byte first: one byte at 0x2D takes
    // 0x00000101, shifts it by 8 and gives 0x01.
    const std::uint32_t word = word_at(offset & ~3u);
    const unsigned shift = (offset & 3u) * 8;
    if (size >= 4) {
        if (offset & 3u) {
            guest_error(name(), "unaligned word read at " + hex(offset, 8));
        }
        // An unaligned word read is reported but still returns the aligned word that contains its
        // first byte.
        return word;
    }
    const std::uint32_t mask = size == 2 ? 0xFFFFu : 0xFFu;
    return (word >> shift) & mask;
}

void Bootloader::write(std::uint32_t offset, std::uint32_t, unsigned)
{
    guest_error(name(), "store to flash at " + hex(kBase + offset, 8) + " ignored (flash is not written by stores)");
}

void Bootloader::call(std::uint32_t address)
{
    if (address != kUpdateEntry) {
        throw Unmodelled(name(), "a call to " + hex(address, 8) +
                                     ", which is not the update entry (word 0x2C holds " + hex(kUpdateEntry, 8) + ")");
    }
    // Set before the probe and the hook run, so entered() is already true if either of them looks
    // or throws.
    m_entered = true;
    const std::string origin = m_origin_probe ? m_origin_probe() : std::string();
    notice(name(), std::string("firmware update requested") + (origin.empty() ? "" : " from the ") + origin +
                       ": the boot loader has the panel");
    if (m_on_enter) {
        m_on_enter();
    }
    // The exception is what keeps the call from returning to the firmware, even when no hook is
    // set.
    throw SimStop{kUpdateExitStatus};
}

}  // namespace sim

// The host side of platform/bootcall.h.
extern "C" void SimCallAddress(uint32_t ulAddr)
{
    if (!sim::g_bootloader) {
        throw sim::Unmodelled("boot loader", "a call to " + sim::hex(ulAddr, 8) + " with no boot loader on the board");
    }
    sim::g_bootloader->call(ulAddr);
}
