//*****************************************************************************
//
// hw_adc.h - Registers of the analogue-to-digital converter (offsets from
// ADC_BASE).
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_ADC_H
#define KEYVANE_PLATFORM_HW_ADC_H

#include <stdint.h>

inline constexpr uint32_t ADC_OFF_ACTIVE = 0x00;
inline constexpr uint32_t ADC_OFF_INT_MASK = 0x08;
inline constexpr uint32_t ADC_OFF_INT_STATUS_CLEAR = 0x0C;
inline constexpr uint32_t ADC_OFF_TRIGGER = 0x14;
inline constexpr uint32_t ADC_OFF_PRIORITY = 0x20;
inline constexpr uint32_t ADC_OFF_OVERSAMPLE = 0x30;

//
// Each sample sequencer n has a block of its own at 0x40 + 0x20 x n.
//
inline constexpr uint32_t ADC_OFF_SEQ0 = 0x40;
inline constexpr uint32_t ADC_SEQ_STRIDE = 0x20;
inline constexpr uint32_t ADC_SEQ_OFF_MUX = 0x00;
inline constexpr uint32_t ADC_SEQ_OFF_CONTROL = 0x04;
inline constexpr uint32_t ADC_SEQ_OFF_FIFO = 0x08;
inline constexpr uint32_t ADC_SEQ_OFF_CMP_OP = 0x10;
inline constexpr uint32_t ADC_SEQ_OFF_CMP_SELECT = 0x14;
inline constexpr uint32_t ADC_SEQ_OFF_EXT_MUX = 0x18;

constexpr uint32_t ADCSeqBase(uint32_t ulBase, uint32_t ulSequenceNum)
{
    return ulBase + ADC_OFF_SEQ0 + ADC_SEQ_STRIDE * ulSequenceNum;
}

#endif // KEYVANE_PLATFORM_HW_ADC_H
