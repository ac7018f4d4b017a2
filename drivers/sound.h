//*****************************************************************************
//
// sound.h - Beeps and short tunes on the speaker.
//
// Timer 2 is split in two 16-bit halves. Half A, in PWM mode with its output
// inverted, drives the speaker on port C pin 7; half B interrupts every 5 ms
// and steps through the tune that plays.
//
// A tune is an array of unsigned 16-bit values read as pairs: a start time
// in 5 ms steps from the start of the tune, then a frequency in Hz. Start
// times rise and the first is 0. The last pair's time ends the tune (its
// frequency is never played). 40000 Hz is above hearing and serves as a
// rest.
//
//*****************************************************************************

#ifndef KEYVANE_DRIVERS_SOUND_H
#define KEYVANE_DRIVERS_SOUND_H

#include <stdint.h>

//
// The inaudible tone that stands for a rest, and that the output idles at
// between the start of a tune and its first step.
//
#define SOUND_REST_HZ 40000

//
// The driver's state, shared by SoundPlay and the step interrupt. Exposed
// for the tests and the simulator's probe; only this driver writes it.
//
extern const uint16_t *volatile g_pusMusic;     // the tune playing, or null
extern volatile uint16_t g_usMusicLength;       // values in the tune
extern volatile uint16_t g_usMusicCount;        // 5 ms steps since its start
extern uint32_t g_ulSystemClock;                // Hz, read by SoundInit
extern uint8_t g_ucVolume;                      // percent

void SoundInit(void);

//
// Starts pusSong (ulLength values, an even number) from its beginning,
// replacing any tune that plays. Returns at once; the first pair sounds at
// the next step, up to 5 ms later. May be called from the main loop or from
// an interrupt handler.
//
void SoundPlay(const uint16_t *pusSong, uint32_t ulLength);

//
// 0 to 100; larger values count as 100.
//
void SoundVolumeSet(uint32_t ulPercent);

void SoundEnable(void);
void SoundMute(void);

//
// Timer 2 B time-out, exception 40.
//
void SoundIntHandler(void);

#endif // KEYVANE_DRIVERS_SOUND_H
