//*****************************************************************************
//
// adc.cpp - Analogue-to-digital converter.
//
//*****************************************************************************

#include "platform/adc.h"

#include "platform/hw_access.h"
#include "platform/hw_adc.h"

namespace
{
//
// Replaces the field of ulMask (already shifted) in the register at ulAddr.
//
void FieldSet(uint32_t ulAddr, uint32_t ulMask, uint32_t ulValue)
{
    // Masking the value as well as the old contents keeps a value wider than its field from
    // spilling into the neighbouring fields.
    HWREG(ulAddr) = (HWREG(ulAddr) & ~ulMask) | (ulValue & ulMask);
}
} // namespace

void ADCSequenceConfigure(uint32_t ulBase, uint32_t ulSequenceNum,
                          uint32_t ulTrigger, uint32_t ulPriority)
{
    // Both registers give each sequencer a 4-bit slot, so sequencer 2 starts at bit 8; priority
    // uses only the low two bits of its slot.
    uint32_t ulShift = ulSequenceNum * 4;

    FieldSet(ulBase + ADC_OFF_TRIGGER, 0xFu << ulShift,
             (ulTrigger & 0xF) << ulShift);
    FieldSet(ulBase + ADC_OFF_PRIORITY, 0x3u << ulShift,
             (ulPriority & 0x3) << ulShift);
}

void ADCSequenceStepConfigure(uint32_t ulBase, uint32_t ulSequenceNum,
                              uint32_t ulStep, uint32_t ulConfig)
{
    uint32_t ulSeq = ADCSeqBase(ulBase, ulSequenceNum);
    // Each step owns one nibble in each of these registers: step 3 has shift 12 and mask 0xF000.
    uint32_t ulShift = ulStep * 4;
    uint32_t ulMask = 0xFu << ulShift;

    FieldSet(ulSeq + ADC_SEQ_OFF_MUX, ulMask, (ulConfig & 0xF) << ulShift);
    FieldSet(ulSeq + ADC_SEQ_OFF_EXT_MUX, ulMask,
             ((ulConfig >> 8) & 0xF) << ulShift);
    FieldSet(ulSeq + ADC_SEQ_OFF_CONTROL, ulMask,
             ((ulConfig >> 4) & 0xF) << ulShift);

    // The test covers bits 19-16 but the selection takes only bits 18-16, so comparator 0 is
    // chosen by bit 19 alone (0x80000).
    if(ulConfig & 0x000F0000)
    {
        FieldSet(ulSeq + ADC_SEQ_OFF_CMP_SELECT, ulMask,
                 ((ulConfig >> 16) & 0x7) << ulShift);
        HWREG(ulSeq + ADC_SEQ_OFF_CMP_OP) |= 1u << ulShift;
    }
    else
    {
        // Clearing the bit matters when a step that used a comparator before is configured again
        // without one.
        HWREG(ulSeq + ADC_SEQ_OFF_CMP_OP) &= ~(1u << ulShift);
    }
}

void ADCHardwareOversampleConfigure(uint32_t ulBase, uint32_t ulFactor)
{
    uint32_t ulLog = 0;

    // 64 is halved six times and gives 6; 100 also gives 6. 0 and 1 skip the loop and write 0.
    while(ulFactor > 1)
    {
        ulFactor >>= 1;
        ulLog++;
    }
    HWREG(ulBase + ADC_OFF_OVERSAMPLE) = ulLog;
}

void ADCSequenceEnable(uint32_t ulBase, uint32_t ulSequenceNum)
{
    HWREG(ulBase + ADC_OFF_ACTIVE) |= 1u << ulSequenceNum;
}

void ADCIntEnable(uint32_t ulBase, uint32_t ulSequenceNum)
{
    HWREG(ulBase + ADC_OFF_INT_STATUS_CLEAR) = 1u << ulSequenceNum;
    HWREG(ulBase + ADC_OFF_INT_MASK) |= 1u << ulSequenceNum;
}
