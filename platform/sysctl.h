//*****************************************************************************
//
// sysctl.h - System control: the clock tree and its PLL, clock gating of the
// peripherals, the LDO regulator, the flash user words and the calibrated
// busy-wait.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_SYSCTL_H
#define KEYVANE_PLATFORM_SYSCTL_H

#include <stdint.h>

//
// Peripheral identifiers for SysCtlPeripheralEnable: bits 31-28 pick the
// clock gating register, bits 20-16 a shift and bits 15-0 a mask; the bits
// set are the mask shifted left by the shift.
//
inline constexpr uint32_t SYSCTL_PERIPH_ADC = 0x00100001;
inline constexpr uint32_t SYSCTL_PERIPH_UART1 = 0x10000002;
inline constexpr uint32_t SYSCTL_PERIPH_SSI1 = 0x10000020;
inline constexpr uint32_t SYSCTL_PERIPH_TIMER0 = 0x10100001;
inline constexpr uint32_t SYSCTL_PERIPH_TIMER2 = 0x10100004;
inline constexpr uint32_t SYSCTL_PERIPH_GPIOA = 0x20000001;
inline constexpr uint32_t SYSCTL_PERIPH_GPIOB = 0x20000002;
inline constexpr uint32_t SYSCTL_PERIPH_GPIOC = 0x20000004;
inline constexpr uint32_t SYSCTL_PERIPH_GPIOD = 0x20000008;
inline constexpr uint32_t SYSCTL_PERIPH_GPIOE = 0x20000010;
inline constexpr uint32_t SYSCTL_PERIPH_GPIOF = 0x20000020;
inline constexpr uint32_t SYSCTL_PERIPH_GPIOG = 0x20000040;
inline constexpr uint32_t SYSCTL_PERIPH_ETH = 0x20105000; // MAC and PHY

//
// Fields of the SysCtlClockSet word (the same bit positions as the RCC
// register, with the RCC2-only bits above).
//
inline constexpr uint32_t SYSCTL_CFG_MAIN_OSC_OFF = 0x00000001;
inline constexpr uint32_t SYSCTL_CFG_INT_OSC_OFF = 0x00000002;
inline constexpr uint32_t SYSCTL_CFG_SOURCE_EXT = 0x00000008; // RCC2 bit 6
inline constexpr uint32_t SYSCTL_CFG_SOURCE_MAIN = 0x00000000;
inline constexpr uint32_t SYSCTL_CFG_SOURCE_INT = 0x00000010;
inline constexpr uint32_t SYSCTL_CFG_SOURCE_INT_DIV4 = 0x00000020;
inline constexpr uint32_t SYSCTL_CFG_SOURCE_30KHZ = 0x00000030;
inline constexpr uint32_t SYSCTL_CFG_XTAL_8MHZ = 0x00000380; // index 14
inline constexpr uint32_t SYSCTL_CFG_BYPASS = 0x00000800;
inline constexpr uint32_t SYSCTL_CFG_PLL_OUT_OFF = 0x00001000;
inline constexpr uint32_t SYSCTL_CFG_PLL_POWER_DOWN = 0x00002000;
inline constexpr uint32_t SYSCTL_CFG_USE_SYSDIV = 0x00400000;
inline constexpr uint32_t SYSCTL_CFG_DIV400 = 0x40000000;
inline constexpr uint32_t SYSCTL_CFG_USE_RCC2 = 0x80000000;

//
// The sysdiv field: divisor n (1..16) for the 4-bit RCC form.
//
constexpr uint32_t SysCtlCfgSysDiv(uint32_t ulDivisor)
{
    return SYSCTL_CFG_USE_SYSDIV | (((ulDivisor - 1) & 0xF) << 23);
}

//
// Crystal frequencies in Hz, indexed by the crystal field (RCC bits 10-6).
//
inline constexpr uint32_t SYSCTL_XTAL_COUNT = 27;
extern const uint32_t g_pulXtals[SYSCTL_XTAL_COUNT];

//
// Addresses of the three run-mode clock gating registers.
//
extern const uint32_t g_pulRCGCRegs[3];

void SysCtlClockSet(uint32_t ulConfig);

//
// The processor clock in Hz as the registers describe it; 0 when the source
// (or the crystal field) names no known frequency.
//
uint32_t SysCtlClockGet(void);

//
// Sets the peripheral's clock gating bits. The per-peripheral register form
// (identifiers whose top four bits are all ones) is not supported, since no
// peripheral on this chip needs it, and such an identifier is ignored; so is
// one that names a gating register beyond the third.
//
void SysCtlPeripheralEnable(uint32_t ulPeripheral);

void SysCtlLDOSet(uint32_t ulVoltage);

//
// Busy-waits ulCount x 3 processor cycles. A count of 0 returns at once
// (rather than wrapping round to 2^32 counts).
//
void SysCtlDelay(uint32_t ulCount);

//
// Stores the two flash user words and returns 0, or returns -1 and leaves
// both outputs untouched on a first-generation (class 0) chip, which has
// none. An unprogrammed word reads 0xFFFFFFFF and is passed on as it is.
//
int32_t FlashUserGet(uint32_t *pulUser0, uint32_t *pulUser1);

#endif // KEYVANE_PLATFORM_SYSCTL_H
