//*****************************************************************************
//
// hw_access.h - How the firmware reaches a register, a bit-band word and the
// processor's interrupt mask.
//
// This is the only place where the two builds differ. On the panel every
// access is a plain volatile load or store. On the host the same macros call
// into the board simulator, which applies the access to its model of the
// peripheral and treats the access as a point where a pending interrupt may
// be taken (see sim/core/firmware_port.cpp).
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_ACCESS_H
#define KEYVANE_PLATFORM_HW_ACCESS_H

#include <stdint.h>

#if defined(KEYVANE_TARGET)

#define HWREG(x)  (*((volatile uint32_t *)(x)))
#define HWREGH(x) (*((volatile uint16_t *)(x)))
#define HWREGB(x) (*((volatile uint8_t *)(x)))

//
// The Cortex-M3 maps every bit of SRAM and of the peripheral space to a word
// of its own, so a single store changes one bit without a read-modify-write.
//
#define HWREGBITW(x, b)                                                       \
    HWREG(((uint32_t)(x) & 0xF0000000) | 0x02000000 |                         \
          (((uint32_t)(x) & 0x000FFFFF) << 5) | ((b) << 2))

//
// A loop that waits on memory alone keeps polling on the panel.
//
static inline void CPUIdlePoll(void) {}

#else // host build, linked with the simulator

extern "C" {
//
// Entry points that the simulator provides. Sizes are 1, 2 or 4 bytes. Each
// call is a preemption point of the simulated processor.
//
uint32_t SimRegRead(uint32_t ulAddr, uint32_t ulSize);
void SimRegWrite(uint32_t ulAddr, uint32_t ulValue, uint32_t ulSize);

//
// Sets PRIMASK to bit 0 of ulMask and returns its previous value. Clearing
// it is a preemption point, so an interrupt that arrived while masked is
// taken at once.
//
uint32_t SimPrimaskSwap(uint32_t ulMask);

//
// The caller waits on RAM alone: the simulator may jump the clock to the
// next scheduled event.
//
void SimIdlePoll(void);

//
// Burns ulCycles processor cycles, taking interrupts along the way.
//
void SimBurnCycles(uint64_t ulCycles);

//
// A single-bit store through the bit-band alias of a word. A RAM word lives
// in host memory, so the simulator performs the store itself; a word in the
// peripheral window is a register, read and written back on the bus as the
// alias does on the panel. Either way it is one preemption point.
//
void SimBitBandWrite(volatile uint32_t *pulWord, uint32_t ulBit,
                     uint32_t ulValue);

//
// A single-bit load of a register in the peripheral window through its
// bit-band alias: a bus read, and a preemption point.
//
uint32_t SimBitBandRead(uint32_t ulAddr, uint32_t ulBit);
}

namespace keyvane_platform
{
//
// A register is named by a 32-bit bus address. These references let the
// firmware write HWREG(x) |= y exactly as on the panel, while every load and
// store reaches the simulator.
//
template <typename T, uint32_t SIZE>
struct tRegRef
{
    uint32_t ulAddr;

    operator T() const { return (T)SimRegRead(ulAddr, SIZE); }
    tRegRef &operator=(T v)
    {
        SimRegWrite(ulAddr, (uint32_t)v, SIZE);
        return *this;
    }
    tRegRef &operator=(const tRegRef &r) { return *this = (T)r; }
    tRegRef &operator|=(T v) { return *this = (T)(*this | v); }
    tRegRef &operator&=(T v) { return *this = (T)(*this & v); }
    tRegRef &operator^=(T v) { return *this = (T)(*this ^ v); }
    tRegRef &operator+=(T v) { return *this = (T)(*this + v); }
    tRegRef &operator-=(T v) { return *this = (T)(*this - v); }
};

//
// The part of the address space that the bit-band alias covers for
// peripherals. Host RAM never lies there.
//
static const uint32_t BITBAND_PERIPHERAL_BASE = 0x40000000;
static const uint32_t BITBAND_PERIPHERAL_SIZE = 0x00100000;

inline bool
IsBitBandPeripheral(volatile uint32_t *pulWord)
{
    return ((uintptr_t)pulWord - BITBAND_PERIPHERAL_BASE) <
           BITBAND_PERIPHERAL_SIZE;
}

struct tBitBandRef
{
    volatile uint32_t *pulWord;
    uint32_t ulBit;

    operator uint32_t() const
    {
        if(IsBitBandPeripheral(pulWord))
        {
            return SimBitBandRead((uint32_t)(uintptr_t)pulWord, ulBit);
        }
        return (*pulWord >> ulBit) & 1;
    }
    tBitBandRef &operator=(uint32_t v)
    {
        SimBitBandWrite(pulWord, ulBit, v & 1);
        return *this;
    }
};

template <typename T>
inline uint32_t RegAddr(T x)
{
    return (uint32_t)(uintptr_t)x;
}
} // namespace keyvane_platform

#define HWREG(x)                                                              \
    (keyvane_platform::tRegRef<uint32_t, 4>{keyvane_platform::RegAddr(x)})
#define HWREGH(x)                                                             \
    (keyvane_platform::tRegRef<uint16_t, 2>{keyvane_platform::RegAddr(x)})
#define HWREGB(x)                                                             \
    (keyvane_platform::tRegRef<uint8_t, 1>{keyvane_platform::RegAddr(x)})
#define HWREGBITW(x, b)                                                       \
    (keyvane_platform::tBitBandRef{(volatile uint32_t *)(x), (uint32_t)(b)})

static inline void CPUIdlePoll(void) { SimIdlePoll(); }

#endif

#endif // KEYVANE_PLATFORM_HW_ACCESS_H
