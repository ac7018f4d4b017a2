// The SD card driver's command sequence against a card scripted on the
// fake register port, for answers that the board's card model never gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "drivers/diskio.h"
#include "drivers/sdcard.h"
#include "platform/hw_ssi.h"
#include "tests/fakes/fake_port.h"

namespace {

// A card in SPI mode, reduced to its command frames: it answers each
// six-byte command after one filler byte with the R1 that `answer` gives.
class ScriptedCard {
public:
    explicit ScriptedCard(fake::Port& port)
    {
        port.set(SDCARD_SSI_BASE + SSI_OFF_STATUS, SSI_STATUS_TX_NOT_FULL | SSI_STATUS_RX_NOT_EMPTY);
        port.on_write(SDCARD_SSI_BASE + SSI_OFF_DATA, [this](std::uint32_t, std::uint32_t v) { take(v & 0xFF); });
        port.on_read(SDCARD_SSI_BASE + SSI_OFF_DATA, [this](std::uint32_t) { return give(); });
    }

    std::vector<unsigned> commands;

private:
    void take(std::uint8_t byte)
    {
        if (m_frame.empty() && (byte & 0xC0) != 0x40) {
            return;  // clocking, not a command
        }
        m_frame.push_back(byte);
        if (m_frame.size() < 6) {
            return;
        }
        const unsigned index = m_frame[0] & 0x3F;
        m_frame.clear();
        commands.push_back(index);
        m_out.push_back(0xFF);
        m_out.push_back(answer(index));
    }

    std::uint8_t give()
    {
        if (m_out.empty()) {
            return 0xFF;
        }
        const std::uint8_t b = m_out.front();
        m_out.pop_front();
        return b;
    }

    // A version 1 card that flags every CMD55 (idle and illegal command)
    // and still expects the ACMD41 that follows it; it leaves the idle
    // state at its second ACMD41.
    std::uint8_t answer(unsigned index)
    {
        switch (index) {
        case 0: return 0x01;
        case 8: return 0x05;
        case 55: return 0x05;
        case 41: return ++m_op_conds >= 2 ? 0x00 : 0x01;
        case 1: return 0x00;
        default: return 0x00;
        }
    }

    std::vector<std::uint8_t> m_frame;
    std::deque<std::uint8_t> m_out;
    unsigned m_op_conds = 0;
};

TEST(SdCommands, Acmd41FollowsEveryCmd55WhateverItAnswered)
{
    fake::Port port;
    ScriptedCard card(port);
    disk_initialize(0);

    ASSERT_FALSE(card.commands.empty());
    int app_commands = 0;
    for (std::size_t i = 0; i < card.commands.size(); ++i) {
        if (card.commands[i] == 55) {
            ++app_commands;
            ASSERT_LT(i + 1, card.commands.size());
            EXPECT_EQ(card.commands[i + 1], 41u) << "command " << i + 1;
        }
    }
    EXPECT_GE(app_commands, 1);
}

}  // namespace
