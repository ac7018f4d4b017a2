//*****************************************************************************
//
// adc.h - Analogue-to-digital converter: sample sequencers and their steps.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_ADC_H
#define KEYVANE_PLATFORM_ADC_H

#include <stdint.h>

//
// ulTrigger of ADCSequenceConfigure.
//
inline constexpr uint32_t ADC_TRIGGER_PROCESSOR = 0x0;
inline constexpr uint32_t ADC_TRIGGER_TIMER = 0x5;

//
// ulConfig of ADCSequenceStepConfigure: bits 3-0 the channel, bits 7-4 the
// step control nibble, bits 11-8 the extended channel, bits 18-16 a
// comparator.
//
inline constexpr uint32_t ADC_STEP_DIFFERENTIAL = 0x10;
inline constexpr uint32_t ADC_STEP_END = 0x20;
inline constexpr uint32_t ADC_STEP_INT = 0x40;
inline constexpr uint32_t ADC_STEP_TEMPERATURE = 0x80;

void ADCSequenceConfigure(uint32_t ulBase, uint32_t ulSequenceNum,
                          uint32_t ulTrigger, uint32_t ulPriority);
void ADCSequenceStepConfigure(uint32_t ulBase, uint32_t ulSequenceNum,
                              uint32_t ulStep, uint32_t ulConfig);

//
// Averages ulFactor samples in hardware: writes log2(ulFactor), rounded
// down. A factor of 0 is taken as 1 (no averaging).
//
void ADCHardwareOversampleConfigure(uint32_t ulBase, uint32_t ulFactor);

void ADCSequenceEnable(uint32_t ulBase, uint32_t ulSequenceNum);

//
// Clears a stale interrupt of the sequencer before unmasking it, so that an
// old completion does not fire at once.
//
void ADCIntEnable(uint32_t ulBase, uint32_t ulSequenceNum);

#endif // KEYVANE_PLATFORM_ADC_H
