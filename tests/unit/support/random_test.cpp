// The seed against the MD4 test suite of RFC 1320, the pool's ring, and the
// generator against the published sequence of its constants.

#include "support/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

void ResetPool()
{
    std::memset(g_pulRandomEntropy, 0, sizeof(g_pulRandomEntropy));
    g_ulRandomIndex = 0;
    g_ulRandomSeed = 0;
}

// One block of a message as MD4 pads it: the message, a 1 bit, zeros and
// the length in bits, little-endian, in the last eight bytes. Messages up to
// 55 bytes fit.
std::vector<uint8_t> Md4Block(const std::string& sMessage)
{
    std::vector<uint8_t> vBlock(64, 0);
    std::memcpy(vBlock.data(), sMessage.data(), sMessage.size());
    vBlock[sMessage.size()] = 0x80;
    uint64_t ullBits = (uint64_t)sMessage.size() * 8;
    for (int i = 0; i < 8; i++) {
        vBlock[56 + i] = (uint8_t)(ullBits >> (8 * i));
    }
    return vBlock;
}

uint32_t FirstWordOfDigest(const char* pcHex)
{
    // The digest is the chaining value written out least significant byte
    // first, so its first four bytes are the first word.
    uint32_t ulWord = 0;
    for (int i = 3; i >= 0; i--) {
        ulWord = (ulWord << 8) | (uint32_t)std::stoul(std::string(pcHex + 2 * i, 2), nullptr, 16);
    }
    return ulWord;
}

TEST(RandomSeed, SingleBlockMessagesOfTheMd4TestSuite)
{
    struct Case {
        const char* pcMessage;
        const char* pcDigest;
    } const kCases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    };
    for (const Case& sCase : kCases) {
        SCOPED_TRACE(sCase.pcMessage);
        ResetPool();
        std::vector<uint8_t> vBlock = Md4Block(sCase.pcMessage);
        for (uint8_t ucByte : vBlock) {
            RandomAddEntropy(ucByte);
        }
        ASSERT_EQ(std::memcmp(g_pulRandomEntropy, vBlock.data(), 64), 0)
            << "pool bytes are not the block in MD4's little-endian order";
        RandomSeed();
        EXPECT_EQ(g_ulRandomSeed, FirstWordOfDigest(sCase.pcDigest));
        EXPECT_EQ(std::memcmp(g_pulRandomEntropy, vBlock.data(), 64), 0) << "pool changed";
    }
}

TEST(RandomSeed, ZeroPoolStaysZeroAndAnyByteChangesTheSeed)
{
    ResetPool();
    RandomSeed();
    uint32_t ulZeroSeed = g_ulRandomSeed;
    for (uint32_t ulWord : g_pulRandomEntropy) {
        EXPECT_EQ(ulWord, 0u);
    }
    RandomSeed();
    EXPECT_EQ(g_ulRandomSeed, ulZeroSeed) << "the seed depends on the pool alone";

    std::vector<uint32_t> vSeeds{ulZeroSeed};
    for (int iPos = 0; iPos < 64; iPos++) {
        ResetPool();
        g_ulRandomIndex = (uint32_t)iPos;
        RandomAddEntropy(1);
        RandomSeed();
        vSeeds.push_back(g_ulRandomSeed);
    }
    std::sort(vSeeds.begin(), vSeeds.end());
    EXPECT_EQ(std::adjacent_find(vSeeds.begin(), vSeeds.end()), vSeeds.end());
}

TEST(RandomAddEntropy, FillsTheRingLowByteFirstAndWrapsAfter64)
{
    ResetPool();
    for (uint32_t i = 0; i < 64; i++) {
        RandomAddEntropy(0x100 + i);  // only the low byte is kept
    }
    EXPECT_EQ(g_ulRandomIndex, 0u);
    EXPECT_EQ(g_pulRandomEntropy[0], 0x03020100u);
    EXPECT_EQ(g_pulRandomEntropy[15], 0x3F3E3D3Cu);

    RandomAddEntropy(0xAB);  // the 65th overwrites the first
    EXPECT_EQ(g_ulRandomIndex, 1u);
    EXPECT_EQ(g_pulRandomEntropy[0], 0x030201ABu);
    EXPECT_EQ(g_pulRandomEntropy[1], 0x07060504u);
}

TEST(RandomAddEntropy, OnlyTheLowByteCounts)
{
    ResetPool();
    RandomAddEntropy(0x1234);
    uint32_t pulFirst[16];
    std::memcpy(pulFirst, g_pulRandomEntropy, sizeof(pulFirst));

    ResetPool();
    RandomAddEntropy(0x34);
    EXPECT_EQ(std::memcmp(pulFirst, g_pulRandomEntropy, sizeof(pulFirst)), 0);
    EXPECT_EQ(g_pulRandomEntropy[0], 0x34u);
}

TEST(RandomNumber, FollowsTheLcgSequenceFromZero)
{
    // The sequence of this generator from 0, as published with its constants
    // (Numerical Recipes, ranqd1).
    const uint32_t kSequence[] = {0x3C6EF35F, 0x47502932, 0xD1CCF6E9, 0xAAF95334,
                                  0x6252E503, 0x9F2EC686, 0x57FE6C2D, 0xA3D95FA8,
                                  0x81FDBEE7, 0x94F0AF1A, 0xCBF633B1};
    ResetPool();
    EXPECT_EQ(kSequence[0], 1013904223u);
    for (uint32_t ulExpected : kSequence) {
        EXPECT_EQ(RandomNumber(), ulExpected);
        EXPECT_EQ(g_ulRandomSeed, ulExpected);
    }
}

}  // namespace
