//*****************************************************************************
//
// hw_sysctl.h - Registers and fields of the system control block (clock tree,
// clock gating, LDO, device identification, flash user words).
//
// Offsets are from SYSCTL_BASE.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_SYSCTL_H
#define KEYVANE_PLATFORM_HW_SYSCTL_H

#include <stdint.h>

inline constexpr uint32_t SYSCTL_OFF_DEVID0 = 0x000;   // device identification 0
inline constexpr uint32_t SYSCTL_OFF_LDO = 0x034;      // LDO power control
inline constexpr uint32_t SYSCTL_OFF_RAWINT = 0x050;   // raw interrupt status
inline constexpr uint32_t SYSCTL_OFF_INTCLR = 0x058;   // masked status and clear
inline constexpr uint32_t SYSCTL_OFF_RCC = 0x060;      // run-mode clock config
inline constexpr uint32_t SYSCTL_OFF_PLLCFG = 0x064;   // PLL configuration (RO)
inline constexpr uint32_t SYSCTL_OFF_RCC2 = 0x070;     // run-mode clock config 2
inline constexpr uint32_t SYSCTL_OFF_GATE0 = 0x100;    // run-mode clock gating 0
inline constexpr uint32_t SYSCTL_OFF_GATE1 = 0x104;    // run-mode clock gating 1
inline constexpr uint32_t SYSCTL_OFF_GATE2 = 0x108;    // run-mode clock gating 2
inline constexpr uint32_t SYSCTL_OFF_PLLFREQ0 = 0x160; // class 5 only
inline constexpr uint32_t SYSCTL_OFF_PLLFREQ1 = 0x164; // class 5 only
inline constexpr uint32_t SYSCTL_OFF_USER0 = 0x1E0;    // flash user word 0
inline constexpr uint32_t SYSCTL_OFF_USER1 = 0x1E4;    // flash user word 1
inline constexpr uint32_t SYSCTL_OFF_PERGATE = 0x600;  // per-peripheral gating

//
// Device identification 0: the device class is read through this mask.
//
inline constexpr uint32_t SYSCTL_DEVID0_CLASS_MASK = 0x70FF0000;
inline constexpr uint32_t SYSCTL_DEVID0_VERSION_MASK = 0x70000000;
inline constexpr uint32_t SYSCTL_DEVID0_REVISION_MASK = 0x0000FFFF;
inline constexpr uint32_t SYSCTL_DEVID0_CLASS0_ALT = 0x10000000;
inline constexpr uint32_t SYSCTL_DEVID0_CLASS1 = 0x10010000;
inline constexpr uint32_t SYSCTL_DEVID0_CLASS3 = 0x10030000;
inline constexpr uint32_t SYSCTL_DEVID0_CLASS5 = 0x10050000;

//
// Raw interrupt status / clear.
//
inline constexpr uint32_t SYSCTL_INT_PLL_LOCKED = 0x00000040;

//
// RCC fields.
//
inline constexpr uint32_t SYSCTL_RCC_MAIN_OSC_OFF = 0x00000001;
inline constexpr uint32_t SYSCTL_RCC_INT_OSC_OFF = 0x00000002;
inline constexpr uint32_t SYSCTL_RCC_OSC_OFF_MASK = 0x00000003;
inline constexpr uint32_t SYSCTL_RCC_SOURCE_MASK = 0x00000030;
inline constexpr uint32_t SYSCTL_RCC_SOURCE_SHIFT = 4;
inline constexpr uint32_t SYSCTL_RCC_XTAL_MASK = 0x000007C0;
inline constexpr uint32_t SYSCTL_RCC_XTAL_SHIFT = 6;
inline constexpr uint32_t SYSCTL_RCC_BYPASS = 0x00000800;
inline constexpr uint32_t SYSCTL_RCC_PLL_OUT_OFF = 0x00001000;
inline constexpr uint32_t SYSCTL_RCC_PLL_POWER_DOWN = 0x00002000;
inline constexpr uint32_t SYSCTL_RCC_USE_SYSDIV = 0x00400000;
inline constexpr uint32_t SYSCTL_RCC_SYSDIV_MASK = 0x07800000;
inline constexpr uint32_t SYSCTL_RCC_SYSDIV_SHIFT = 23;

//
// RCC2 fields.
//
inline constexpr uint32_t SYSCTL_RCC2_SOURCE_MASK = 0x00000070;
inline constexpr uint32_t SYSCTL_RCC2_SOURCE_SHIFT = 4;
inline constexpr uint32_t SYSCTL_RCC2_BYPASS = 0x00000800;
inline constexpr uint32_t SYSCTL_RCC2_PLL_POWER_DOWN = 0x00002000;
inline constexpr uint32_t SYSCTL_RCC2_SYSDIV_LSB = 0x00400000;
inline constexpr uint32_t SYSCTL_RCC2_SYSDIV_MASK = 0x1F800000;
inline constexpr uint32_t SYSCTL_RCC2_SYSDIV_SHIFT = 23;
inline constexpr uint32_t SYSCTL_RCC2_SYSDIV7_MASK = 0x1FC00000;
inline constexpr uint32_t SYSCTL_RCC2_SYSDIV7_SHIFT = 22;
inline constexpr uint32_t SYSCTL_RCC2_DIV400 = 0x40000000;
inline constexpr uint32_t SYSCTL_RCC2_IN_USE = 0x80000000;

//
// Oscillator source numbers (RCC bits 5-4, RCC2 bits 6-4).
//
inline constexpr uint32_t SYSCTL_SRC_MAIN = 0;
inline constexpr uint32_t SYSCTL_SRC_INTERNAL = 1;
inline constexpr uint32_t SYSCTL_SRC_INTERNAL_DIV4 = 2;
inline constexpr uint32_t SYSCTL_SRC_30KHZ = 3;
inline constexpr uint32_t SYSCTL_SRC_4MHZ = 6;  // 4.194304 MHz, RCC2 only
inline constexpr uint32_t SYSCTL_SRC_32KHZ = 7; // 32.768 kHz, RCC2 only

//
// PLL configuration (read only) fields.
//
inline constexpr uint32_t SYSCTL_PLLCFG_R_MASK = 0x0000001F;
inline constexpr uint32_t SYSCTL_PLLCFG_F_MASK = 0x00003FE0;
inline constexpr uint32_t SYSCTL_PLLCFG_F_SHIFT = 5;
inline constexpr uint32_t SYSCTL_PLLCFG_OUT_DIV2 = 0x00004000;
inline constexpr uint32_t SYSCTL_PLLCFG_OUT_DIV4 = 0x00008000;

//
// PLL frequency 0 and 1 fields (class 5).
//
inline constexpr uint32_t SYSCTL_PLLFREQ0_MINT_MASK = 0x000003FF;
inline constexpr uint32_t SYSCTL_PLLFREQ0_MFRAC_MASK = 0x000FFC00;
inline constexpr uint32_t SYSCTL_PLLFREQ0_MFRAC_SHIFT = 10;
inline constexpr uint32_t SYSCTL_PLLFREQ1_N_MASK = 0x0000001F;
inline constexpr uint32_t SYSCTL_PLLFREQ1_Q_MASK = 0x00001F00;
inline constexpr uint32_t SYSCTL_PLLFREQ1_Q_SHIFT = 8;

#endif // KEYVANE_PLATFORM_HW_SYSCTL_H
