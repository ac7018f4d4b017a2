//*****************************************************************************
//
// sysctl.cpp - System control: clock tree set-up and rate, clock gating, LDO,
// flash user words, calibrated delay.
//
//*****************************************************************************

#include "platform/sysctl.h"

#include "platform/hw_access.h"
#include "platform/hw_memmap.h"
#include "platform/hw_sysctl.h"
#include "platform/hw_types.h"

const uint32_t g_pulXtals[SYSCTL_XTAL_COUNT] = {
    1000000,  1843200,  2000000,  2457600,  3579545,  3686400,  4000000,
    4096000,  4915200,  5000000,  5120000,  6000000,  6144000,  7372800,
    8000000,  8192000,  10000000, 12000000, 12288000, 13560000, 14318180,
    16000000, 16384000, 18000000, 20000000, 24000000, 25000000,
};

const uint32_t g_pulRCGCRegs[3] = {
    SYSCTL_BASE + SYSCTL_OFF_GATE0,
    SYSCTL_BASE + SYSCTL_OFF_GATE1,
    SYSCTL_BASE + SYSCTL_OFF_GATE2,
};

namespace
{
//
// Device classes, as told by device identification 0. Anything not listed
// (a class this code does not know) behaves like class 1 apart from the
// revision-specific oscillator rates.
//
constexpr uint32_t CLASS_0 = 0;
constexpr uint32_t CLASS_1 = 1;
constexpr uint32_t CLASS_3 = 3;
constexpr uint32_t CLASS_5 = 5;
constexpr uint32_t CLASS_OTHER = 0xFF;

constexpr uint32_t ClassOf(uint32_t ulDevId0)
{
    uint32_t ulMasked = ulDevId0 & SYSCTL_DEVID0_CLASS_MASK;

    if(((ulMasked & SYSCTL_DEVID0_VERSION_MASK) == 0) ||
       (ulMasked == SYSCTL_DEVID0_CLASS0_ALT))
    {
        return CLASS_0;
    }
    switch(ulMasked)
    {
        case SYSCTL_DEVID0_CLASS1: return CLASS_1;
        case SYSCTL_DEVID0_CLASS3: return CLASS_3;
        case SYSCTL_DEVID0_CLASS5: return CLASS_5;
        default: return CLASS_OTHER;
    }
}

static_assert(ClassOf(0x00000000) == CLASS_0);
static_assert(ClassOf(0x10000005) == CLASS_0);
static_assert(ClassOf(0x10010002) == CLASS_1);
static_assert(ClassOf(0x10030000) == CLASS_3);
static_assert(ClassOf(0x10050101) == CLASS_5);

uint32_t DeviceId0(void)
{
    return HWREG(SYSCTL_BASE + SYSCTL_OFF_DEVID0);
}

//
// The frequency of the internal oscillator (undivided) on this chip: the
// early silicon runs it at other rates than the nominal 16 MHz.
//
uint32_t InternalOscHz(uint32_t ulDevId0)
{
    uint32_t ulClass = ClassOf(ulDevId0);
    uint32_t ulRevision = ulDevId0 & SYSCTL_DEVID0_REVISION_MASK;

    if(ulClass == CLASS_0)
    {
        return 15000000;
    }
    if(((ulClass == CLASS_1) && (ulRevision == 2)) ||
       ((ulClass == CLASS_3) && (ulRevision == 0)))
    {
        return 12000000;
    }
    return 16000000;
}

//
// The PLL's output for the input ullIn. The arithmetic runs in 64 bits so
// that a fast crystal times a large multiplier cannot wrap; for every input
// that fits 32 bits the result is the same.
//
uint64_t PllOutput(uint64_t ullIn, uint32_t ulClass)
{
    if(ulClass == CLASS_5)
    {
        uint32_t ulFreq0 = HWREG(SYSCTL_BASE + SYSCTL_OFF_PLLFREQ0);
        uint32_t ulFreq1 = HWREG(SYSCTL_BASE + SYSCTL_OFF_PLLFREQ1);
        uint64_t ullQ = ((ulFreq1 & SYSCTL_PLLFREQ1_Q_MASK) >>
                         SYSCTL_PLLFREQ1_Q_SHIFT) + 1;
        uint64_t ullN = (ulFreq1 & SYSCTL_PLLFREQ1_N_MASK) + 1;
        uint64_t ullMInt = ulFreq0 & SYSCTL_PLLFREQ0_MINT_MASK;
        uint64_t ullMFrac = (ulFreq0 & SYSCTL_PLLFREQ0_MFRAC_MASK) >>
                            SYSCTL_PLLFREQ0_MFRAC_SHIFT;

        ullIn /= ullQ * ullN * 2;
        return ullIn * ullMInt + (ullIn * ullMFrac) / 1024;
    }

    uint32_t ulPllCfg = HWREG(SYSCTL_BASE + SYSCTL_OFF_PLLCFG);
    uint64_t ullF = (ulPllCfg & SYSCTL_PLLCFG_F_MASK) >> SYSCTL_PLLCFG_F_SHIFT;
    uint64_t ullR = ulPllCfg & SYSCTL_PLLCFG_R_MASK;

    if(ulClass == CLASS_0)
    {
        ullIn = ullIn * (ullF + 2) / (ullR + 2);
    }
    else
    {
        ullIn = ullIn * ullF / ((ullR + 1) * 2);
    }
    if(ulPllCfg & SYSCTL_PLLCFG_OUT_DIV2)
    {
        ullIn /= 2;
    }
    if(ulPllCfg & SYSCTL_PLLCFG_OUT_DIV4)
    {
        ullIn /= 4;
    }
    return ullIn;
}
} // namespace

void SysCtlClockSet(uint32_t ulConfig)
{
    const uint32_t ulRCC = SYSCTL_BASE + SYSCTL_OFF_RCC;
    const uint32_t ulRCC2 = SYSCTL_BASE + SYSCTL_OFF_RCC2;

    //
    // The first generation has no RCC2: a word that needs it cannot be
    // honoured, and half-applying it would leave the clock in a mixed state.
    //
    if((ulConfig & SYSCTL_CFG_USE_RCC2) && (ClassOf(DeviceId0()) == CLASS_0))
    {
        return;
    }

    //
    // Run from the raw oscillator while the tree is rebuilt, so that the
    // processor never sees a half-configured PLL.
    //
    uint32_t ulRCCVal = HWREG(ulRCC);
    uint32_t ulRCC2Val = HWREG(ulRCC2);
    ulRCCVal = (ulRCCVal & ~SYSCTL_RCC_USE_SYSDIV) | SYSCTL_RCC_BYPASS;
    ulRCC2Val |= SYSCTL_RCC2_BYPASS;
    HWREG(ulRCC) = ulRCCVal;
    HWREG(ulRCC2) = ulRCC2Val;

    //
    // Turn on any oscillator the new word needs before selecting it. Its
    // start-up time is counted in cycles of whatever clocks us now, so the
    // wait is short when that is one of the slow oscillators.
    //
    if(((ulRCCVal & SYSCTL_RCC_INT_OSC_OFF) &&
        !(ulConfig & SYSCTL_CFG_INT_OSC_OFF)) ||
       ((ulRCCVal & SYSCTL_RCC_MAIN_OSC_OFF) &&
        !(ulConfig & SYSCTL_CFG_MAIN_OSC_OFF)))
    {
        ulRCCVal &= (ulConfig | ~SYSCTL_RCC_OSC_OFF_MASK);
        HWREG(ulRCC) = ulRCCVal;

        tBoolean bSlow;
        if(ulRCC2Val & SYSCTL_RCC2_IN_USE)
        {
            uint32_t ulSource = (ulRCC2Val & SYSCTL_RCC2_SOURCE_MASK) >>
                                SYSCTL_RCC2_SOURCE_SHIFT;
            bSlow = (ulSource == SYSCTL_SRC_30KHZ) ||
                    (ulSource == SYSCTL_SRC_32KHZ);
        }
        else
        {
            bSlow = ((ulRCCVal & SYSCTL_RCC_SOURCE_MASK) >>
                     SYSCTL_RCC_SOURCE_SHIFT) == SYSCTL_SRC_30KHZ;
        }
        SysCtlDelay(bSlow ? 4096 : 524288);
    }

    //
    // Crystal and source.
    //
    ulRCCVal = (ulRCCVal & ~(SYSCTL_RCC_XTAL_MASK | SYSCTL_RCC_SOURCE_MASK)) |
               (ulConfig & (SYSCTL_RCC_XTAL_MASK | SYSCTL_RCC_SOURCE_MASK));
    ulRCC2Val &= ~(SYSCTL_RCC2_IN_USE | SYSCTL_RCC2_SOURCE_MASK);
    ulRCC2Val |= ulConfig & (SYSCTL_CFG_USE_RCC2 | SYSCTL_RCC_SOURCE_MASK);
    ulRCC2Val |= (ulConfig & SYSCTL_CFG_SOURCE_EXT) << 3;
    HWREG(ulRCC) = ulRCCVal;
    HWREG(ulRCC2) = ulRCC2Val;
    SysCtlDelay(16);

    //
    // PLL power and output. The lock status is cleared first so that the
    // poll below sees a lock of the new configuration only.
    //
    ulRCCVal = (ulRCCVal &
                ~(SYSCTL_RCC_PLL_POWER_DOWN | SYSCTL_RCC_PLL_OUT_OFF)) |
               (ulConfig &
                (SYSCTL_CFG_PLL_POWER_DOWN | SYSCTL_CFG_PLL_OUT_OFF));
    ulRCC2Val = (ulRCC2Val & ~SYSCTL_RCC2_PLL_POWER_DOWN) |
                (ulConfig & SYSCTL_CFG_PLL_POWER_DOWN);
    HWREG(SYSCTL_BASE + SYSCTL_OFF_INTCLR) = SYSCTL_INT_PLL_LOCKED;
    if(ulRCC2Val & SYSCTL_RCC2_IN_USE)
    {
        HWREG(ulRCC2) = ulRCC2Val;
        HWREG(ulRCC) = ulRCCVal;
    }
    else
    {
        HWREG(ulRCC) = ulRCCVal;
        HWREG(ulRCC2) = ulRCC2Val;
    }

    //
    // System divider and oscillator disables.
    //
    const uint32_t ulRCCDivBits = 0x07C00000 | SYSCTL_RCC_OSC_OFF_MASK;
    ulRCCVal = (ulRCCVal & ~ulRCCDivBits) | (ulConfig & ulRCCDivBits);
    ulRCC2Val = (ulRCC2Val & ~SYSCTL_RCC2_SYSDIV_MASK) |
                (ulConfig & SYSCTL_RCC2_SYSDIV_MASK);
    if(ulConfig & SYSCTL_CFG_DIV400)
    {
        ulRCCVal |= SYSCTL_RCC_USE_SYSDIV;
        ulRCC2Val = (ulRCC2Val & ~(SYSCTL_RCC2_DIV400 | SYSCTL_RCC2_SYSDIV_LSB)) |
                    (ulConfig & (SYSCTL_CFG_DIV400 | SYSCTL_RCC2_SYSDIV_LSB));
    }
    else
    {
        ulRCC2Val &= ~SYSCTL_RCC2_DIV400;
    }

    //
    // Wait a bounded time for the PLL, then leave the bypass whether or not
    // it locked: a PLL that never locks must not hang the start-up.
    //
    if(!(ulConfig & SYSCTL_CFG_BYPASS))
    {
        for(uint32_t ulPoll = 0; ulPoll < 32768; ulPoll++)
        {
            if(HWREG(SYSCTL_BASE + SYSCTL_OFF_RAWINT) & SYSCTL_INT_PLL_LOCKED)
            {
                break;
            }
        }
        ulRCCVal &= ~SYSCTL_RCC_BYPASS;
        ulRCC2Val &= ~SYSCTL_RCC2_BYPASS;
    }

    HWREG(ulRCC) = ulRCCVal;
    HWREG(ulRCC2) = ulRCC2Val;
    SysCtlDelay(16);
}

uint32_t SysCtlClockGet(void)
{
    uint32_t ulRCCVal = HWREG(SYSCTL_BASE + SYSCTL_OFF_RCC);
    uint32_t ulRCC2Val = HWREG(SYSCTL_BASE + SYSCTL_OFF_RCC2);
    tBoolean bRCC2 = (ulRCC2Val & SYSCTL_RCC2_IN_USE) != 0;
    uint32_t ulSource = bRCC2 ? ((ulRCC2Val & SYSCTL_RCC2_SOURCE_MASK) >>
                                 SYSCTL_RCC2_SOURCE_SHIFT)
                              : ((ulRCCVal & SYSCTL_RCC_SOURCE_MASK) >>
                                 SYSCTL_RCC_SOURCE_SHIFT);
    uint32_t ulDevId0 = DeviceId0();
    uint64_t ullClock;

    switch(ulSource)
    {
        case SYSCTL_SRC_MAIN:
        {
            //
            // The field has 32 codes but only 27 crystals; an unlisted code
            // has no known rate.
            //
            uint32_t ulXtal = (ulRCCVal & SYSCTL_RCC_XTAL_MASK) >>
                              SYSCTL_RCC_XTAL_SHIFT;
            if(ulXtal >= SYSCTL_XTAL_COUNT)
            {
                return 0;
            }
            ullClock = g_pulXtals[ulXtal];
            break;
        }
        case SYSCTL_SRC_INTERNAL:
            ullClock = InternalOscHz(ulDevId0);
            break;
        case SYSCTL_SRC_INTERNAL_DIV4:
            ullClock = InternalOscHz(ulDevId0) / 4;
            break;
        case SYSCTL_SRC_30KHZ:
            ullClock = 30000;
            break;
        case SYSCTL_SRC_4MHZ:
            ullClock = 4194304;
            break;
        case SYSCTL_SRC_32KHZ:
            ullClock = 32768;
            break;
        default:
            return 0;
    }

    tBoolean bPll = bRCC2 ? !(ulRCC2Val & SYSCTL_RCC2_BYPASS)
                          : !(ulRCCVal & SYSCTL_RCC_BYPASS);
    if(bPll)
    {
        ullClock = PllOutput(ullClock, ClassOf(ulDevId0));
        ulRCCVal |= SYSCTL_RCC_USE_SYSDIV;
    }

    if(ulRCCVal & SYSCTL_RCC_USE_SYSDIV)
    {
        uint32_t ulDivField;
        if(bRCC2)
        {
            if(ulRCC2Val & SYSCTL_RCC2_DIV400)
            {
                //
                // The divider then sees the PLL's 400 MHz output rather
                // than the 200 MHz computed above.
                //
                if(!(ulRCC2Val & SYSCTL_RCC2_BYPASS))
                {
                    ullClock *= 2;
                }
                ulDivField = (ulRCC2Val & SYSCTL_RCC2_SYSDIV7_MASK) >>
                             SYSCTL_RCC2_SYSDIV7_SHIFT;
            }
            else
            {
                ulDivField = (ulRCC2Val & SYSCTL_RCC2_SYSDIV_MASK) >>
                             SYSCTL_RCC2_SYSDIV_SHIFT;
            }
        }
        else
        {
            ulDivField = (ulRCCVal & SYSCTL_RCC_SYSDIV_MASK) >>
                         SYSCTL_RCC_SYSDIV_SHIFT;
        }
        ullClock /= ulDivField + 1;
    }

    return (uint32_t)ullClock;
}

void SysCtlPeripheralEnable(uint32_t ulPeripheral)
{
    uint32_t ulReg = ulPeripheral >> 28;

    if(ulReg >= HW_ARRAY_COUNT(g_pulRCGCRegs))
    {
        return;
    }
    HWREG(g_pulRCGCRegs[ulReg]) |= (ulPeripheral & 0xFFFF)
                                   << ((ulPeripheral >> 16) & 0x1F);
}

void SysCtlLDOSet(uint32_t ulVoltage)
{
    HWREG(SYSCTL_BASE + SYSCTL_OFF_LDO) = ulVoltage;
}

#if defined(KEYVANE_TARGET)
//
// Three cycles a count: subs (1) and a taken bne (2). Written in assembly
// so that the compiler can neither unroll nor drop the loop.
//
__attribute__((naked, noinline)) void
SysCtlDelay([[maybe_unused]] uint32_t ulCount)
{
    __asm volatile("    cbz     r0, 1f\n"
                   "0:  subs    r0, #1\n"
                   "    bne     0b\n"
                   "1:  bx      lr\n");
}
#else
void SysCtlDelay(uint32_t ulCount)
{
    SimBurnCycles(3 * (uint64_t)ulCount);
}
#endif

int32_t FlashUserGet(uint32_t *pulUser0, uint32_t *pulUser1)
{
    if(ClassOf(DeviceId0()) == CLASS_0)
    {
        return -1;
    }
    *pulUser0 = HWREG(SYSCTL_BASE + SYSCTL_OFF_USER0);
    *pulUser1 = HWREG(SYSCTL_BASE + SYSCTL_OFF_USER1);
    return 0;
}
