//*****************************************************************************
//
// hw_ssi.h - Registers and fields of a synchronous serial interface (offsets
// from the interface's base).
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_SSI_H
#define KEYVANE_PLATFORM_HW_SSI_H

#include <stdint.h>

inline constexpr uint32_t SSI_OFF_CONTROL0 = 0x00;
inline constexpr uint32_t SSI_OFF_CONTROL1 = 0x04;
inline constexpr uint32_t SSI_OFF_DATA = 0x08;
inline constexpr uint32_t SSI_OFF_STATUS = 0x0C;
inline constexpr uint32_t SSI_OFF_PRESCALE = 0x10;

//
// Control 0: serial clock rate in bits 15-8, phase and polarity in bits 7-6,
// frame format in bits 5-4, data size less one in bits 3-0.
//
inline constexpr uint32_t SSI_CR0_RATE_SHIFT = 8;
inline constexpr uint32_t SSI_CR0_PHASE_POL_SHIFT = 6;
inline constexpr uint32_t SSI_CR0_FORMAT_MASK = 0x00000030;
inline constexpr uint32_t SSI_CR0_SIZE_MASK = 0x0000000F;

inline constexpr uint32_t SSI_CR1_ENABLE = 0x00000002;
inline constexpr uint32_t SSI_CR1_SLAVE = 0x00000004;
inline constexpr uint32_t SSI_CR1_SLAVE_OUT_OFF = 0x00000008;

inline constexpr uint32_t SSI_STATUS_TX_NOT_FULL = 0x00000002;
inline constexpr uint32_t SSI_STATUS_RX_NOT_EMPTY = 0x00000004;

#endif // KEYVANE_PLATFORM_HW_SSI_H
