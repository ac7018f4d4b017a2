// The firmware's side of platform/hw_access.h on the host: every register
// access, mask change, idle wait and delay of the firmware lands here and
// goes to the one simulated CPU.
#include <cstdio>
#include <cstdlib>

#include "platform/hw_access.h"
#include "sim/core/cpu.h"
#include "sim/core/diag.h"

namespace sim {

namespace {

Cpu* g_firmware_cpu = nullptr;

Cpu& attached_cpu()
{
    if (!g_firmware_cpu) {
        // There is no sensible value to give the firmware, and no way to
        // report through it.
        std::fprintf(stderr, "keyvane: the firmware reached the hardware, but no simulated CPU is attached "
                             "(sim::set_firmware_cpu was not called)\n");
        std::abort();
    }
    return *g_firmware_cpu;
}

}  // namespace

void set_firmware_cpu(Cpu* cpu) { g_firmware_cpu = cpu; }

Cpu* firmware_cpu() { return g_firmware_cpu; }

}  // namespace sim

extern "C" uint32_t SimRegRead(uint32_t ulAddr, uint32_t ulSize)
{
    return sim::attached_cpu().bus_read(ulAddr, ulSize);
}

extern "C" void SimRegWrite(uint32_t ulAddr, uint32_t ulValue, uint32_t ulSize)
{
    sim::attached_cpu().bus_write(ulAddr, ulValue, ulSize);
}

extern "C" uint32_t SimPrimaskSwap(uint32_t ulMask) { return sim::attached_cpu().primask_swap(ulMask); }

extern "C" void SimIdlePoll(void) { sim::attached_cpu().idle(); }

extern "C" void SimBurnCycles(uint64_t ulCycles) { sim::attached_cpu().burn_cycles(ulCycles); }

extern "C" uint32_t SimBitBandRead(uint32_t ulAddr, uint32_t ulBit)
{
    sim::Cpu& cpu = sim::attached_cpu();
    if (ulBit >= 32) {
        sim::guest_error("bit-band", "bit number " + std::to_string(ulBit) + " beyond the word; read as 0");
        cpu.preemption_point();
        return 0;
    }
    return (cpu.bus_read(ulAddr, 4) >> ulBit) & 1;
}

extern "C" void SimBitBandWrite(volatile uint32_t* pulWord, uint32_t ulBit, uint32_t ulValue)
{
    sim::Cpu& cpu = sim::attached_cpu();
    if (ulBit < 32 && keyvane_platform::IsBitBandPeripheral(pulWord)) {
        cpu.bus_bit_write(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pulWord)), ulBit, ulValue & 1);
        return;
    }
    if (ulBit < 32) {
        // One store, as through the alias: no handler can run between the
        // read and the write of the host word.
        const uint32_t ulMask = 1u << ulBit;
        *pulWord = (ulValue & 1) ? (*pulWord | ulMask) : (*pulWord & ~ulMask);
    } else {
        sim::guest_error("bit-band", "bit number " + std::to_string(ulBit) + " beyond the word; store dropped");
    }
    cpu.preemption_point();
}
