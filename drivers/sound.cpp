//*****************************************************************************
//
// sound.cpp - Beeps and short tunes on the speaker.
//
//*****************************************************************************

#include "drivers/sound.h"

#include "platform/cpu.h"
#include "platform/gpio.h"
#include "platform/hw_memmap.h"
#include "platform/interrupt.h"
#include "platform/sysctl.h"
#include "platform/timer.h"

//
// TimerConfigure word: two 16-bit halves, A periodic in PWM mode, B
// periodic.
//
#define SOUND_TIMER_CONFIG 0x0400220A

//
// Half B counts one every four clocks; 800 reloads a second of four clocks
// each make the 5 ms step. The prescaler reading 3 is also how SoundPlay
// knows the step timer already runs.
//
#define SOUND_STEP_PRESCALE 3
#define SOUND_STEPS_DIVISOR 800

//
// Pulse width per percent of volume, in timer clocks (52 us at 100 % with
// the 50 MHz clock).
//
#define SOUND_CLOCKS_PER_PERCENT 26
#define SOUND_VOLUME_MAX 100

const uint16_t *volatile g_pusMusic;
volatile uint16_t g_usMusicLength;
volatile uint16_t g_usMusicCount;
uint32_t g_ulSystemClock;
uint8_t g_ucVolume = SOUND_VOLUME_MAX;

//
// The reload of half A for a tone of ulHz. A 0 Hz entry has no period and
// is played as a rest rather than divided by.
//
static uint32_t
SoundLoadFor(uint32_t ulHz)
{
    if(ulHz == 0)
    {
        ulHz = SOUND_REST_HZ;
    }
    return g_ulSystemClock / ulHz - 1;
}

void
SoundInit(void)
{
    g_ulSystemClock = SysCtlClockGet();

    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOC);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_TIMER2);

    GPIOPinTypeGPIOOutput(GPIO_PORTC_BASE, GPIO_PIN_7);
    GPIOPinWrite(GPIO_PORTC_BASE, GPIO_PIN_7, 0);

    TimerConfigure(TIMER2_BASE, SOUND_TIMER_CONFIG);
    TimerControlLevel(TIMER2_BASE, TIMER_A, true);
}

void
SoundVolumeSet(uint32_t ulPercent)
{
    //
    // The byte that remembers the volume must agree with the pulse width
    // actually set.
    //
    if(ulPercent > SOUND_VOLUME_MAX)
    {
        ulPercent = SOUND_VOLUME_MAX;
    }
    TimerMatchSet(TIMER2_BASE, TIMER_A, SOUND_CLOCKS_PER_PERCENT * ulPercent);
    g_ucVolume = (uint8_t)ulPercent;
}

void
SoundEnable(void)
{
    TimerLoadSet(TIMER2_BASE, TIMER_A, SoundLoadFor(SOUND_REST_HZ));
    SoundVolumeSet(g_ucVolume);
    TimerEnable(TIMER2_BASE, TIMER_A);
    GPIOPinTypeTimer(GPIO_PORTC_BASE, GPIO_PIN_7);
}

void
SoundMute(void)
{
    TimerDisable(TIMER2_BASE, TIMER_A);
    GPIOPinTypeGPIOOutput(GPIO_PORTC_BASE, GPIO_PIN_7);
    GPIOPinWrite(GPIO_PORTC_BASE, GPIO_PIN_7, 0);
}

void
SoundPlay(const uint16_t *pusSong, uint32_t ulLength)
{
    uint32_t ulMasked;

    //
    // The step interrupt and a tick's own SoundPlay may both arrive while
    // the main loop is in here, and the tune's three words, the timer and
    // port C's pin registers are theirs too. The whole call is one masked
    // section, so neither can pair one tune with another's length nor lose
    // a change of a register between its read and its write.
    //
    ulMasked = CPUcpsid();

    g_pusMusic = 0;
    g_usMusicLength = (uint16_t)ulLength;
    g_usMusicCount = 0;

    SoundEnable();

    g_pusMusic = pusSong;

    //
    // The first tune since start-up starts the step timer, which then runs
    // for good.
    //
    if(TimerPrescaleGet(TIMER2_BASE, TIMER_B) != SOUND_STEP_PRESCALE)
    {
        TimerPrescaleSet(TIMER2_BASE, TIMER_B, SOUND_STEP_PRESCALE);
        TimerLoadSet(TIMER2_BASE, TIMER_B,
                     g_ulSystemClock / SOUND_STEPS_DIVISOR - 1);
        TimerEnable(TIMER2_BASE, TIMER_B);
        TimerIntEnable(TIMER2_BASE, TIMER_INT_B_TIMEOUT);
        IntEnable(INT_TIMER2B);
    }

    if(!ulMasked)
    {
        CPUcpsie();
    }
}

void
SoundIntHandler(void)
{
    const uint16_t *pusMusic;
    uint32_t ulCount, ulLength, ulIdx;

    TimerIntClear(TIMER2_BASE, TIMER_INT_B_TIMEOUT);

    //
    // Handlers never interrupt each other, so the state cannot change while
    // this runs; read it once all the same.
    //
    pusMusic = g_pusMusic;
    if(!pusMusic)
    {
        return;
    }
    ulCount = g_usMusicCount;
    ulLength = g_usMusicLength & ~1u;

    //
    // The first pair that starts after this step.
    //
    for(ulIdx = 0; ulIdx < ulLength; ulIdx += 2)
    {
        if(pusMusic[ulIdx] > ulCount)
        {
            break;
        }
    }

    if(ulIdx >= ulLength)
    {
        //
        // Every start time, the closing one included, has passed.
        //
        SoundMute();
        g_pusMusic = 0;
    }
    else if((ulIdx >= 2) && (pusMusic[ulIdx - 2] == ulCount))
    {
        TimerLoadSet(TIMER2_BASE, TIMER_A, SoundLoadFor(pusMusic[ulIdx - 1]));
    }

    g_usMusicCount = (uint16_t)(ulCount + 1);
}
