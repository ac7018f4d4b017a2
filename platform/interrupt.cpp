//*****************************************************************************
//
// interrupt.cpp - Interrupt enables, global mask and software trigger.
//
//*****************************************************************************

#include "platform/interrupt.h"

#include "platform/cpu.h"
#include "platform/hw_access.h"
#include "platform/hw_nvic.h"
#include "platform/systick.h"

// Switches interrupt sources on and off by exception number and raises them by software, keeping
// all state in the processor's registers. Faults and the system tick have enable bits in control
// registers of their own; external sources each own one bit in a pair of 32-bit words, whose
// set-enable addresses this table holds.
const uint32_t g_pulEnRegs[2] = {
    NVIC_ADDR_SET_ENABLE0,
    NVIC_ADDR_SET_ENABLE1,
};

namespace
{
constexpr uint32_t FIRST_EXTERNAL = 16;
// One past the last external number: 16 + 64 = 80. The range checks built on it keep the word
// index at 0 or 1.
constexpr uint32_t END_EXTERNAL = FIRST_EXTERNAL + 32 * 2;
} // namespace

void IntEnable(uint32_t ulInterrupt)
{
    switch(ulInterrupt)
    {
        case INT_MEM_FAULT:
            HWREG(NVIC_ADDR_HANDLER_CTRL) |= NVIC_HANDLER_MEM_FAULT_EN;
            return;
        case INT_BUS_FAULT:
            HWREG(NVIC_ADDR_HANDLER_CTRL) |= NVIC_HANDLER_BUS_FAULT_EN;
            return;
        case INT_USAGE_FAULT:
            HWREG(NVIC_ADDR_HANDLER_CTRL) |= NVIC_HANDLER_USAGE_FAULT_EN;
            return;
        case INT_SYSTICK:
            SysTickIntEnable();
            return;
        default:
            break;
    }

    if((ulInterrupt >= FIRST_EXTERNAL) && (ulInterrupt < END_EXTERNAL))
    {
        //
        // The set-enable words are write-one-to-set: a plain store enables
        // this source and leaves every other one as it was.
        //
        uint32_t ulIndex = ulInterrupt - FIRST_EXTERNAL;
        // INT_ETHERNET, 58, gives index 42, hence word 1 and bit 10.
        HWREG(g_pulEnRegs[ulIndex / 32]) = 1u << (ulIndex & 31);
    }
}

// The system tick has no case here, although IntEnable accepts it; SysTickIntDisable turns it off.
void IntDisable(uint32_t ulInterrupt)
{
    if((ulInterrupt >= FIRST_EXTERNAL) && (ulInterrupt < END_EXTERNAL))
    {
        //
        // Write-one-to-clear, like the set-enable words.
        //
        uint32_t ulIndex = ulInterrupt - FIRST_EXTERNAL;
        HWREG(ulIndex < 32 ? NVIC_ADDR_CLEAR_ENABLE0 : NVIC_ADDR_CLEAR_ENABLE1) =
            1u << (ulIndex & 31);
    }
}

tBoolean IntMasterEnable(void)
{
    return (tBoolean)(CPUcpsie() & 0xFF);
}

tBoolean IntMasterDisable(void)
{
    return (tBoolean)(CPUcpsid() & 0xFF);
}

void IntTrigger(uint32_t ulInterrupt)
{
    if((ulInterrupt >= FIRST_EXTERNAL) && (ulInterrupt < END_EXTERNAL))
    {
        // This register takes the interrupt's number, not a bit mask: exception 58 is written as
        // 42.
        HWREG(NVIC_ADDR_SW_TRIGGER) = ulInterrupt - FIRST_EXTERNAL;
    }
}
