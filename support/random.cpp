//*****************************************************************************
//
// random.cpp - Entropy pool, MD4-condensed seed and the linear congruential
// generator behind the key shuffle.
//
//*****************************************************************************

#include "support/random.h"

//*****************************************************************************
//
// Defines.
//
//*****************************************************************************

//
// MD4's initial chaining value, from RFC 1320.
//
static constexpr uint32_t MD4_A = 0x67452301;
static constexpr uint32_t MD4_B = 0xEFCDAB89;
static constexpr uint32_t MD4_C = 0x98BADCFE;
static constexpr uint32_t MD4_D = 0x10325476;

static constexpr uint32_t MD4_ROUND2 = 0x5A827999;
static constexpr uint32_t MD4_ROUND3 = 0x6ED9EBA1;

//
// The generator's constants (the "quick and dirty" pair of Numerical
// Recipes): a full period of 2^32 with a single multiply.
//
static constexpr uint32_t LCG_MULTIPLIER = 1664525;
static constexpr uint32_t LCG_INCREMENT = 1013904223;

static constexpr uint32_t POOL_BYTES = sizeof(uint32_t) * 16;

//*****************************************************************************
//
// State.
//
//*****************************************************************************
uint32_t g_pulRandomEntropy[16];
uint32_t g_ulRandomIndex;
uint32_t g_ulRandomSeed;

//*****************************************************************************
//
// Static functions.
//
//*****************************************************************************
static inline uint32_t
Rotl(uint32_t ulX, uint32_t ulN)
{
    return (ulX << ulN) | (ulX >> (32 - ulN));
}

static inline uint32_t
MD4F(uint32_t ulX, uint32_t ulY, uint32_t ulZ)
{
    return (ulX & ulY) | (~ulX & ulZ);
}

static inline uint32_t
MD4G(uint32_t ulX, uint32_t ulY, uint32_t ulZ)
{
    return (ulX & ulY) | (ulX & ulZ) | (ulY & ulZ);
}

static inline uint32_t
MD4H(uint32_t ulX, uint32_t ulY, uint32_t ulZ)
{
    return ulX ^ ulY ^ ulZ;
}

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
void
RandomAddEntropy(uint32_t ulEntropy)
{
    uint32_t ulWord = g_ulRandomIndex / 4;
    uint32_t ulShift = (g_ulRandomIndex % 4) * 8;

    g_pulRandomEntropy[ulWord] = (g_pulRandomEntropy[ulWord] &
                                  ~(0xFFu << ulShift)) |
                                 ((ulEntropy & 0xFF) << ulShift);
    g_ulRandomIndex = (g_ulRandomIndex + 1) % POOL_BYTES;
}

void
RandomSeed(void)
{
    const uint32_t *pulX = g_pulRandomEntropy;
    uint32_t ulA = MD4_A, ulB = MD4_B, ulC = MD4_C, ulD = MD4_D;

    //
    // Each round is four groups of four steps; within a group the register
    // being updated rotates a, d, c, b with that round's four shifts.
    //
    static const uint8_t pucShift1[4] = {3, 7, 11, 19};
    for(uint32_t ulK = 0; ulK < 16; ulK += 4)
    {
        ulA = Rotl(ulA + MD4F(ulB, ulC, ulD) + pulX[ulK + 0], pucShift1[0]);
        ulD = Rotl(ulD + MD4F(ulA, ulB, ulC) + pulX[ulK + 1], pucShift1[1]);
        ulC = Rotl(ulC + MD4F(ulD, ulA, ulB) + pulX[ulK + 2], pucShift1[2]);
        ulB = Rotl(ulB + MD4F(ulC, ulD, ulA) + pulX[ulK + 3], pucShift1[3]);
    }

    //
    // Round 2 walks the words by columns: 0, 4, 8, 12, then 1, 5, ...
    //
    static const uint8_t pucShift2[4] = {3, 5, 9, 13};
    for(uint32_t ulK = 0; ulK < 4; ulK++)
    {
        ulA = Rotl(ulA + MD4G(ulB, ulC, ulD) + pulX[ulK + 0] + MD4_ROUND2,
                   pucShift2[0]);
        ulD = Rotl(ulD + MD4G(ulA, ulB, ulC) + pulX[ulK + 4] + MD4_ROUND2,
                   pucShift2[1]);
        ulC = Rotl(ulC + MD4G(ulD, ulA, ulB) + pulX[ulK + 8] + MD4_ROUND2,
                   pucShift2[2]);
        ulB = Rotl(ulB + MD4G(ulC, ulD, ulA) + pulX[ulK + 12] + MD4_ROUND2,
                   pucShift2[3]);
    }

    //
    // Round 3 takes the words in bit-reversed order of their index.
    //
    static const uint8_t pucShift3[4] = {3, 9, 11, 15};
    static const uint8_t pucOrder3[4] = {0, 2, 1, 3};
    for(uint32_t ulIdx = 0; ulIdx < 4; ulIdx++)
    {
        uint32_t ulK = pucOrder3[ulIdx];
        ulA = Rotl(ulA + MD4H(ulB, ulC, ulD) + pulX[ulK + 0] + MD4_ROUND3,
                   pucShift3[0]);
        ulD = Rotl(ulD + MD4H(ulA, ulB, ulC) + pulX[ulK + 8] + MD4_ROUND3,
                   pucShift3[1]);
        ulC = Rotl(ulC + MD4H(ulD, ulA, ulB) + pulX[ulK + 4] + MD4_ROUND3,
                   pucShift3[2]);
        ulB = Rotl(ulB + MD4H(ulC, ulD, ulA) + pulX[ulK + 12] + MD4_ROUND3,
                   pucShift3[3]);
    }

    //
    // Only the first word of the chaining value after the block is kept.
    //
    g_ulRandomSeed = ulA + MD4_A;
}

uint32_t
RandomNumber(void)
{
    g_ulRandomSeed = g_ulRandomSeed * LCG_MULTIPLIER + LCG_INCREMENT;

    return g_ulRandomSeed;
}
