//*****************************************************************************
//
// timer.cpp - General-purpose timers.
//
//*****************************************************************************

#include "platform/timer.h"

#include "platform/hw_access.h"
#include "platform/hw_timer.h"

namespace
{
bool SelectsA(uint32_t ulTimer) { return (ulTimer & 0x00FF) != 0; }
bool SelectsB(uint32_t ulTimer) { return (ulTimer & 0xFF00) != 0; }

//
// The control bits of the selected halves, given half A's bit (half B's is
// the same bit 8 higher).
//
uint32_t ControlBits(uint32_t ulTimer, uint32_t ulBitA)
{
    // The two halves are tested separately, so TIMER_BOTH with a half A bit of 0x01 gives 0x0101
    // and TIMER_B alone gives 0x0100. A selector with bits 15-0 all clear gives 0, which changes
    // nothing in the control register.
    return (SelectsA(ulTimer) ? ulBitA : 0) |
           (SelectsB(ulTimer) ? (ulBitA << 8) : 0);
}

// Works by read-modify-write, because one control register holds the bits of both halves; a plain
// write would also change the half that was not selected.
void ControlSetOrClear(uint32_t ulBase, uint32_t ulBits, bool bSet)
{
    if(bSet)
    {
        HWREG(ulBase + TIMER_OFF_CONTROL) |= ulBits;
    }
    else
    {
        HWREG(ulBase + TIMER_OFF_CONTROL) &= ~ulBits;
    }
}

void HalvesWrite(uint32_t ulBase, uint32_t ulTimer, uint32_t ulOffA,
                 uint32_t ulOffB, uint32_t ulValue)
{
    // These are two independent tests and not an either-or: TIMER_BOTH writes the same value to
    // both registers, half A's first.
    if(SelectsA(ulTimer))
    {
        HWREG(ulBase + ulOffA) = ulValue;
    }
    if(SelectsB(ulTimer))
    {
        HWREG(ulBase + ulOffB) = ulValue;
    }
}
} // namespace

// Both halves are left stopped, so TimerEnable has to follow. Each call writes both mode
// registers: a word that names a mode for one half sets the other's to the fixed bits alone.
void TimerConfigure(uint32_t ulBase, uint32_t ulConfig)
{
    //
    // The mode registers may only change while both halves are stopped.
    //
    HWREG(ulBase + TIMER_OFF_CONTROL) &= ~(TIMER_CTL_A_ENABLE |
                                           TIMER_CTL_B_ENABLE);
    // For 0x04000A00 this writes 0x04, then mode byte 0x00 for half A and 0x0A (PWM, periodic) for
    // half B. Bits 23-16 are dropped.
    HWREG(ulBase + TIMER_OFF_CONFIG) = ulConfig >> 24;
    HWREG(ulBase + TIMER_OFF_MODE_A) = (ulConfig & 0xFF) |
                                       TIMER_MODE_FIXED_BITS;
    HWREG(ulBase + TIMER_OFF_MODE_B) = ((ulConfig >> 8) & 0xFF) |
                                       TIMER_MODE_FIXED_BITS;
}

void TimerEnable(uint32_t ulBase, uint32_t ulTimer)
{
    ControlSetOrClear(ulBase, ControlBits(ulTimer, TIMER_CTL_A_ENABLE), true);
}

void TimerDisable(uint32_t ulBase, uint32_t ulTimer)
{
    ControlSetOrClear(ulBase, ControlBits(ulTimer, TIMER_CTL_A_ENABLE), false);
}

void TimerControlLevel(uint32_t ulBase, uint32_t ulTimer, tBoolean bInvert)
{
    // Comparing with 0 makes any nonzero tBoolean count as true.
    ControlSetOrClear(ulBase, ControlBits(ulTimer, TIMER_CTL_A_PWM_INVERT),
                      bInvert != 0);
}

void TimerControlTrigger(uint32_t ulBase, uint32_t ulTimer, tBoolean bEnable)
{
    ControlSetOrClear(ulBase, ControlBits(ulTimer, TIMER_CTL_A_ADC_TRIGGER),
                      bEnable != 0);
}

void TimerPrescaleSet(uint32_t ulBase, uint32_t ulTimer, uint32_t ulValue)
{
    HalvesWrite(ulBase, ulTimer, TIMER_OFF_PRESCALE_A, TIMER_OFF_PRESCALE_B,
                ulValue);
}

uint32_t TimerPrescaleGet(uint32_t ulBase, uint32_t ulTimer)
{
    return HWREG(ulBase + ((ulTimer == TIMER_A) ? TIMER_OFF_PRESCALE_A
                                                : TIMER_OFF_PRESCALE_B));
}

void TimerLoadSet(uint32_t ulBase, uint32_t ulTimer, uint32_t ulValue)
{
    HalvesWrite(ulBase, ulTimer, TIMER_OFF_LOAD_A, TIMER_OFF_LOAD_B, ulValue);
}

void TimerMatchSet(uint32_t ulBase, uint32_t ulTimer, uint32_t ulValue)
{
    HalvesWrite(ulBase, ulTimer, TIMER_OFF_MATCH_A, TIMER_OFF_MATCH_B,
                ulValue);
}

void TimerIntEnable(uint32_t ulBase, uint32_t ulIntFlags)
{
    // Adds to the mask: flags enabled by earlier calls stay enabled.
    HWREG(ulBase + TIMER_OFF_INT_MASK) |= ulIntFlags;
}

void TimerIntClear(uint32_t ulBase, uint32_t ulIntFlags)
{
    HWREG(ulBase + TIMER_OFF_INT_CLEAR) = ulIntFlags;
}
