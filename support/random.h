//*****************************************************************************
//
// random.h - Random numbers for the key shuffle: an entropy pool fed with the
// timing of touches, condensed into a seed by the MD4 compression function,
// and a linear congruential generator run from that seed.
//
// Main loop only; nothing else touches the pool or the seed.
//
//*****************************************************************************

#ifndef KEYVANE_SUPPORT_RANDOM_H
#define KEYVANE_SUPPORT_RANDOM_H

#include <stdint.h>

//
// 64 bytes written one at a time as a ring: byte k is byte k % 4 (least
// significant first) of word k / 4.
//
extern uint32_t g_pulRandomEntropy[16];
extern uint32_t g_ulRandomIndex;
extern uint32_t g_ulRandomSeed;

//
// Keeps the low 8 bits of ulEntropy, overwriting the oldest byte.
//
void RandomAddEntropy(uint32_t ulEntropy);

//
// Condenses the whole pool into a new seed; the pool is left as it is.
//
void RandomSeed(void);

//
// Advances the generator one step and returns the new state. Its low bits
// are weak: take the upper 16.
//
uint32_t RandomNumber(void);

#endif // KEYVANE_SUPPORT_RANDOM_H
