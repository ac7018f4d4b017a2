// The access code store on the simulated board with a card that the real
// tools made: files too short to hold a code, read into a buffer that
// still holds digits from earlier work.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/codestore.h"
#include "platform/interrupt.h"
#include "platform/sysctl.h"
#include "platform/systick.h"
#include "sim/board/sd_card.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/cpu.h"
#include "sim/core/diag.h"
#include "sim/core/scheduler.h"
#include "support/log.h"

namespace {

void TickHandler() {}

// The web server's code change, from the Ethernet interrupt.
sim::Cpu* g_cpu = nullptr;
void EthernetHandler()
{
    g_cpu->set_irq_level(INT_ETHERNET - 16, false);
    SetAccessCode(0x6021);
}

class CodeStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/kv-codestore-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // The socket holds a card from the start (the board owns it); each
        // test's insert() rewrites its image in place.
        const std::string image = m_dir + "/card.img";
        ASSERT_EQ(std::system(("mkfs.fat -C '" + image + "' 2048 >/dev/null").c_str()), 0);
        config.sd_image = image;
        config.sd_type = "sdsc";
        board = std::make_unique<sim::TavrinBoard>(config);
        vectors[15] = &TickHandler;
        vectors[INT_ETHERNET] = &EthernetHandler;
        vectors[22] = &LogIntHandler;  // UART 1
        g_cpu = &board->cpu();
        board->cpu().set_vector_table(vectors);
        sim::set_firmware_cpu(&board->cpu());
        SysCtlClockSet(0x01C00380);
        SysTickPeriodSet(SysCtlClockGet() / 100);
        SysTickIntEnable();
        SysTickEnable();
    }

    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // Puts a card whose /key.txt holds `content` into the socket. The card
    // stays in the socket for the whole test; inserting again rewrites its
    // image in place.
    void insert(const std::string& content)
    {
        const std::string image = m_dir + "/card.img";
        const std::string fresh = m_dir + "/fresh.img";
        const std::string key = m_dir + "/key.txt";
        std::ofstream(key, std::ios::binary) << content;
        const std::string cmd = "rm -f '" + fresh + "' && mkfs.fat -C '" + fresh + "' 2048 >/dev/null && mcopy -i '" +
                                fresh + "' '" + key + "' ::/key.txt && cat '" + fresh + "' > '" + image + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    std::string key_file()
    {
        const auto r = std::system(("mtype -i '" + m_dir + "/card.img' ::/key.txt > '" + m_dir + "/out.txt'").c_str());
        EXPECT_EQ(r, 0);
        std::ifstream in(m_dir + "/out.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_dir;
    sim::BoardConfig config;
    std::unique_ptr<sim::TavrinBoard> board;
    std::array<sim::VectorEntry, 80> vectors{};
};

// Fills the stack below the caller with digits, where the read's buffer
// will lie when the caller calls it next.
__attribute__((noinline)) void StaleDigitsBelow()
{
    volatile char stale[4096];
    for (char& c : const_cast<char(&)[4096]>(stale)) {
        c = '7';
    }
}

__attribute__((noinline)) void ReadOverStaleDigits()
{
    StaleDigitsBelow();
    ReadAccessCode();
}

struct ShortCase {
    const char* name;
    const char* content;
};

class ShortKeyFile : public CodeStore, public ::testing::WithParamInterface<ShortCase> {};

// A file of fewer than four bytes fills only the start of the buffer: the
// digits already beyond them must not make up a code with it.
TEST_P(ShortKeyFile, IsRejectedWhateverTheBufferHeld)
{
    insert(GetParam().content);
    ReadOverStaleDigits();
    EXPECT_EQ(g_ulAccessCode, KEYVANE_DEFAULT_CODE);
    EXPECT_FALSE(g_bCardError) << "a short file is an invalid code, not a card error";
}

INSTANTIATE_TEST_SUITE_P(Files, ShortKeyFile,
                         ::testing::Values(ShortCase{"empty", ""}, ShortCase{"one_digit", "1"},
                                           ShortCase{"three_digits", "123"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CodeStore, FourDigitsAreTaken)
{
    insert("8516");
    ReadOverStaleDigits();
    EXPECT_EQ(g_ulAccessCode, 0x8516u);
}

// A code set from the web while start-up reads the card, at any moment of
// the read, is the code in force afterwards and the one on the card: the
// read never puts the card's older code back, and the write the interrupt
// could not make while the main loop held the card is made when it lets go.
TEST_F(CodeStore, ACodeSetDuringTheStartUpReadWins)
{
    LogInit();  // the change is logged
    insert("8516");
    const sim::Picos start = board->scheduler().now();
    ReadAccessCode();
    const sim::Picos length = board->scheduler().now() - start;
    ASSERT_GT(length, sim::Picos{0});

    IntEnable(INT_ETHERNET);
    for (int step = 0; step < 24; ++step) {
        SCOPED_TRACE("set at " + std::to_string(step) + "/24 of the read");
        insert("8516");
        sim::Scheduler::Timer web(board->scheduler(), [] { g_cpu->set_irq_level(INT_ETHERNET - 16, true); });
        web.arm_in(length * step / 24 + 1);
        ReadAccessCode();
        EXPECT_FALSE(web.armed()) << "the change did not arrive during the read";
        EXPECT_EQ(g_ulAccessCode, 0x6021u);
        EXPECT_EQ(key_file(), "6021");
    }
}

}  // namespace
