// The UART model through its registers and a stepped clock.
#include "sim/mcu/uart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/diag.h"

namespace {

using sim::Picos;
using sim::Uart;

// A constant 50 MHz makes a clock 20 ns, so frame times are whole picoseconds (4340 clocks =
// 86,800,000 ps) and the tests can compare them exactly, without a tolerance.
struct FixedClock : sim::ClockTree {
    std::uint64_t system_hz() const override { return 50'000'000; }
};

// At namespace scope because capture() is a plain function with no fixture to reach. The fixture
// empties it for each test, so a count or an empty check covers that test alone.
std::vector<std::string> g_guest_errors;
void capture(const std::string& line) { g_guest_errors.push_back(line); }

// 115200 baud from 50 MHz: divisor 27 + 8/64, 16 clocks per unit, so one
// 10-bit frame is 10 x 16 x 27.125 = 4340 clocks = 86.8 us.
constexpr Picos kFrame8N1 = 86'800'000;

// 0x60 for eight data bits plus 0x10 for the FIFOs. The tests that want no FIFOs write 0x60
// instead.
constexpr std::uint32_t kLcrh8N1Fifo = 0x70;
constexpr std::uint32_t kCtlOn = Uart::kCtlUarten | Uart::kCtlTxe | Uart::kCtlRxe;

// One character as the sink received it. The time is the end of its frame, so a character sent
// from time 0 is stamped 86.8 us and not 0.
struct Sent {
    Picos at;
    std::uint8_t character;
};

// Joins a port to a scheduler that moves only when a test advances it. Whatever leaves the port
// lands in sent and the interrupt output is mirrored in line, so a test writes registers, advances
// the clock and compares the two.
class UartTest : public ::testing::Test {
protected:
    UartTest()
    {
        sim::set_guest_error_sink(capture);
        g_guest_errors.clear();
        // The scheduler's time is read inside the callback, which makes the stamp the moment of
        // delivery rather than that of the register write.
        uart.set_sink([this](std::uint8_t c) { sent.push_back({scheduler.now(), c}); });
        uart.set_irq_line([this](bool level) { line = level; });
    }
    // The error sink is shared by the whole program, so it is taken down here. Otherwise a test
    // outside this fixture would still add to the list.
    ~UartTest() override { sim::set_guest_error_sink(nullptr); }

    // What the log's set-up leaves: 115200 8N1, FIFOs on, port enabled.
    void configure(std::uint32_t lcrh = kLcrh8N1Fifo, std::uint32_t ctl = kCtlOn)
    {
        // The order matters: a divisor is only staged until the line control is written, so it has
        // to come first. The control register comes last, so that the port is enabled with its
        // rate and format already in place.
        uart.write(Uart::kIbrd, 27, 4);
        uart.write(Uart::kFbrd, 8, 4);
        uart.write(Uart::kLcrh, lcrh, 4);
        uart.write(Uart::kCtl, ctl, 4);
    }
    void put(const std::string& text)
    {
        for (char c : text) {
            // The cast goes through an unsigned byte because a plain char may be signed: 0x80 and
            // above would otherwise widen to a register value with its upper 24 bits set.
            uart.write(Uart::kDr, static_cast<std::uint8_t>(c), 4);
        }
    }
    std::uint32_t flags() { return uart.read(Uart::kFr, 4); }
    std::string text() const
    {
        std::string out;
        for (const Sent& s : sent) {
            out.push_back(static_cast<char>(s.character));
        }
        return out;
    }

    // The scheduler and the clock stand before uart because members are built in the order of
    // declaration and uart's initialiser uses both.
    sim::Scheduler scheduler;
    FixedClock clock;
    Uart uart{scheduler, clock};
    std::vector<Sent> sent;
    bool line = false;
};

TEST_F(UartTest, ResetState)
{
    EXPECT_EQ(flags(), Uart::kFrTxfe | Uart::kFrRxfe);
    // Both direction enables are set at reset but the port enable is not, so nothing can be sent
    // until a driver writes the control register.
    EXPECT_EQ(uart.read(Uart::kCtl, 4), 0x300u);
    // The low three bits are transmit level 2, which is 8 characters left in the FIFO. Tests that
    // leave this register alone rely on that level.
    EXPECT_EQ(uart.read(Uart::kIfls, 4), 0x12u);
    EXPECT_EQ(uart.read(Uart::kRis, 4), 0u);
    // The identification a PL011-style cell reports.
    EXPECT_EQ(uart.read(0xFE0, 4), 0x11u);
    EXPECT_EQ(uart.read(0xFFC, 4), 0xB1u);
}

TEST_F(UartTest, SixteenCharactersLeaveInOrderAtTheBaudRate)
{
    configure();
    put("0123456789ABCDEF");
    // One picosecond before the sixteenth frame ends, at 1388.8 us, only 15 characters are out: a
    // character is handed over when its last stop bit ends.
    scheduler.advance_to(16 * kFrame8N1 - 1);
    EXPECT_EQ(sent.size(), 15u);
    scheduler.advance_to(16 * kFrame8N1);
    ASSERT_EQ(text(), "0123456789ABCDEF");
    for (std::size_t k = 0; k < sent.size(); ++k) {
        // Exact multiples show that the frames follow each other without a gap: the third
        // character (k = 2) is due at 260.4 us.
        EXPECT_EQ(sent[k].at, (k + 1) * kFrame8N1) << "character " << k;
    }
    EXPECT_EQ(flags(), Uart::kFrTxfe | Uart::kFrRxfe);
    EXPECT_FALSE(scheduler.next_deadline().has_value()) << "an idle port keeps no timer armed";
}

TEST_F(UartTest, FrameLengthFollowsLineControl)
{
    // The bit count covers the start bit, data, parity and stop bits: 7E1 is 1 + 7 + 1 + 1 = 10
    // and 5N1 is 1 + 5 + 1 = 7.
    struct Case {
        std::uint32_t lcrh;
        unsigned bits;
        const char* what;
    };
    const Case cases[] = {
        {0x70, 10, "8N1"},
        {0x78, 11, "8N2"},
        {0x72, 11, "8 data, parity, 1 stop"},
        {0x7A, 12, "8 data, parity, 2 stop"},
        {0x56, 10, "7E1"},
        {0x10, 7, "5N1"},
    };
    for (const Case& c : cases) {
        // A fresh scheduler and port for each case start at time 0, so the time stored in done is
        // the frame length itself. It stays 0, and fails the check, if nothing is sent.
        sim::Scheduler s;
        Uart u{s, clock};
        Picos done = 0;
        u.set_sink([&](std::uint8_t) { done = s.now(); });
        u.write(Uart::kIbrd, 27, 4);
        u.write(Uart::kFbrd, 8, 4);
        u.write(Uart::kLcrh, c.lcrh, 4);
        u.write(Uart::kCtl, kCtlOn, 4);
        u.write(Uart::kDr, 'x', 4);
        s.advance_to(sim::from_ms(1));
        // An 8N1 frame has ten bits, so a tenth of it is one bit time, 8.68 us. Eleven bits come
        // to 95.48 us.
        EXPECT_EQ(done, c.bits * kFrame8N1 / 10) << c.what;
    }
}

TEST_F(UartTest, HighSpeedModeHalvesTheBitTime)
{
    configure(kLcrh8N1Fifo, kCtlOn | Uart::kCtlHse);
    put("ab");
    scheduler.advance_to(sim::from_ms(1));
    ASSERT_EQ(sent.size(), 2u);
    // With the same divisor the first frame takes 43.4 us instead of 86.8 us, so both characters
    // are out in the time of one normal frame.
    EXPECT_EQ(sent[0].at, kFrame8N1 / 2);
    EXPECT_EQ(sent[1].at, kFrame8N1);
}

TEST_F(UartTest, CharactersAreMaskedToTheWordLength)
{
    configure(0x50);  // 7 data bits
    uart.write(Uart::kDr, 0xFF, 4);
    scheduler.advance_to(sim::from_ms(1));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].character, 0x7F);
}

TEST_F(UartTest, FullFlagAtSixteenQueuedCharacters)
{
    // Disabled, nothing shifts: the FIFO alone holds 16.
    configure(kLcrh8N1Fifo, Uart::kCtlTxe);
    put(std::string(15, 'a'));
    EXPECT_FALSE(flags() & Uart::kFrTxff);
    put("b");
    EXPECT_TRUE(flags() & Uart::kFrTxff);
    EXPECT_FALSE(flags() & Uart::kFrTxfe);
    // The newcomer is dropped and the queue keeps what it held, which is why the text expected
    // below still ends in "b".
    put("c");  // lost
    uart.write(Uart::kCtl, kCtlOn, 4);
    scheduler.advance_to(sim::from_ms(5));
    EXPECT_EQ(text(), std::string(15, 'a') + "b");
}

TEST_F(UartTest, RunningPortHoldsSixteenPlusTheShifter)
{
    configure();
    // The first of the sixteen moves into the shifter at once and leaves 15 queued. A running port
    // therefore takes 17 characters before it is full, one more than a disabled one.
    put(std::string(16, 'a'));
    EXPECT_FALSE(flags() & Uart::kFrTxff) << "the first character is already shifting";
    put("b");
    EXPECT_TRUE(flags() & Uart::kFrTxff);
    EXPECT_EQ(uart.tx_fifo_level(), 16u);
}

TEST_F(UartTest, WithoutFifosOneCharacterWaitsBehindTheShifter)
{
    // With the FIFOs off there is room for one character in the shifter and one behind it. The
    // third write is lost and reported as a guest error.
    configure(0x60);
    put("a");
    EXPECT_FALSE(flags() & Uart::kFrTxff);
    put("b");
    EXPECT_TRUE(flags() & Uart::kFrTxff);
    put("c");  // lost
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_EQ(text(), "ab");
    EXPECT_FALSE(g_guest_errors.empty());
}

TEST_F(UartTest, BusyWhileQueuedOrShifting)
{
    configure();
    EXPECT_FALSE(flags() & Uart::kFrBusy);
    put("ab");
    EXPECT_TRUE(flags() & Uart::kFrBusy);
    // The empty flag looks at the FIFO alone, while busy also covers the shifter. A driver that
    // must wait for the last stop bit has to poll busy.
    scheduler.advance_to(kFrame8N1);  // 'a' done, 'b' shifting, FIFO empty
    EXPECT_TRUE(flags() & Uart::kFrTxfe);
    EXPECT_TRUE(flags() & Uart::kFrBusy);
    scheduler.advance_to(2 * kFrame8N1 - 1);
    EXPECT_TRUE(flags() & Uart::kFrBusy);
    scheduler.advance_to(2 * kFrame8N1);
    EXPECT_FALSE(flags() & Uart::kFrBusy);
}

TEST_F(UartTest, TransmitInterruptWhenTheFifoDrainsToItsLevel)
{
    // Level select -> characters left in the FIFO when the interrupt comes.
    const std::pair<std::uint32_t, unsigned> levels[] = {{0, 2}, {1, 4}, {2, 8}, {3, 12}, {4, 14}};
    for (auto [select, level] : levels) {
        sim::Scheduler s;
        Uart u{s, clock};
        bool irq = false;
        u.set_irq_line([&](bool l) { irq = l; });
        u.write(Uart::kIbrd, 27, 4);
        u.write(Uart::kFbrd, 8, 4);
        u.write(Uart::kLcrh, kLcrh8N1Fifo, 4);
        // 0x10 keeps the receive level as it is after reset, so only the transmit level differs
        // between the cases.
        u.write(Uart::kIfls, 0x10 | select, 4);
        u.write(Uart::kIm, Uart::kIntTx, 4);
        u.write(Uart::kCtl, kCtlOn, 4);
        // Seventeen writes, because the first goes to the shifter and the other 16 fill the FIFO
        // above each of the tested levels.
        for (int k = 0; k < 17; ++k) {
            u.write(Uart::kDr, 'x', 4);
        }
        // 16 queued; each finished character pulls the next from the FIFO.
        const Picos due = (16 - level) * kFrame8N1;
        // Level 2 is reached after 16 - 2 = 14 frames (1215.2 us) and level 14 after two (173.6
        // us). Checking one picosecond earlier pins the interrupt to the very character that
        // reaches the level.
        s.advance_to(due - 1);
        EXPECT_FALSE(u.read(Uart::kRis, 4) & Uart::kIntTx) << "select " << select;
        EXPECT_FALSE(irq);
        s.advance_to(due);
        EXPECT_EQ(u.tx_fifo_level(), level);
        EXPECT_TRUE(u.read(Uart::kRis, 4) & Uart::kIntTx) << "select " << select;
        EXPECT_TRUE(u.read(Uart::kMis, 4) & Uart::kIntTx);
        EXPECT_TRUE(irq);
    }
}

TEST_F(UartTest, NoTransmitInterruptWithoutPassingTheLevel)
{
    configure();
    uart.write(Uart::kIm, Uart::kIntTx, 4);
    // One character shifts and three wait, all below level 8. The interrupt comes from draining
    // down to the level, not from being under it, so a short text raises none.
    put("abcd");  // never above the half-full level
    scheduler.advance_to(sim::from_ms(2));
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_EQ(uart.read(Uart::kRis, 4), 0u);
    EXPECT_FALSE(line);
}

TEST_F(UartTest, InterruptClearAndMask)
{
    configure();
    put(std::string(17, 'x'));
    // After eight frames the 16 queued characters are down to 8, the level after reset. The raw
    // status is set while the mask still holds the line low.
    scheduler.advance_to(8 * kFrame8N1);
    EXPECT_TRUE(uart.read(Uart::kRis, 4) & Uart::kIntTx);
    EXPECT_EQ(uart.read(Uart::kMis, 4), 0u);
    EXPECT_FALSE(line) << "masked";
    // The raw status is remembered, so unmasking raises the line at once without another character
    // leaving.
    uart.write(Uart::kIm, Uart::kIntTx, 4);
    EXPECT_TRUE(line);
    // The clear holds although the FIFO is still at its level: the status records the passing of
    // the level, not the present fill.
    uart.write(Uart::kIcr, Uart::kIntTx, 4);
    EXPECT_FALSE(line);
    EXPECT_EQ(uart.read(Uart::kRis, 4), 0u);
    // Draining on below the level raises nothing more.
    scheduler.advance_to(sim::from_ms(5));
    EXPECT_FALSE(line);
    EXPECT_EQ(sent.size(), 17u);
}

TEST_F(UartTest, LogStyleRefillKeepsTheLineMoving)
{
    // The log's pattern: fill, and on every transmit interrupt clear it and
    // top the FIFO up until it is full, until the text runs out.
    configure();
    uart.write(Uart::kIm, Uart::kIntTx, 4);
    std::string pending;
    for (int k = 0; k < 60; ++k) {
        pending.push_back(static_cast<char>('A' + k % 26));
    }
    const std::string expected = pending;
    // The first call takes 17 characters, one for the shifter and 16 for the FIFO. Each later one
    // finds 8 left and adds up to 8 more.
    auto feed = [&] {
        while (!pending.empty() && !(flags() & Uart::kFrTxff)) {
            uart.write(Uart::kDr, static_cast<std::uint8_t>(pending.front()), 4);
            pending.erase(pending.begin());
        }
    };
    feed();
    // Steps from one armed timer to the next, so the line is looked at after each finished frame.
    // The loop ends by itself, as an idle port arms no timer.
    while (scheduler.next_deadline()) {
        scheduler.advance_to(*scheduler.next_deadline());
        if (line) {
            uart.write(Uart::kIcr, Uart::kIntTx, 4);
            feed();
        }
    }
    EXPECT_EQ(text(), expected);
    // Refilled in time, the port never idles: back-to-back frames.
    EXPECT_EQ(sent.back().at, 60 * kFrame8N1);
}

TEST_F(UartTest, HoldingRegisterInterruptWhenItEmpties)
{
    configure(0x60);
    uart.write(Uart::kIm, Uart::kIntTx, 4);
    put("a");  // straight into the shifter: the holding register is empty
    EXPECT_TRUE(line);
    uart.write(Uart::kIcr, Uart::kIntTx, 4);
    // "a" still occupies the shifter, so "b" stays in the holding register. It moves on, and the
    // interrupt comes, when the frame of "a" ends.
    put("b");
    EXPECT_FALSE(line);
    scheduler.advance_to(kFrame8N1 - 1);
    EXPECT_FALSE(line);
    scheduler.advance_to(kFrame8N1);
    EXPECT_TRUE(line);
    put("c");  // a write clears it in this mode
    EXPECT_FALSE(line);
}

TEST_F(UartTest, DisabledPortKeepsCharactersQueued)
{
    configure(kLcrh8N1Fifo, Uart::kCtlTxe | Uart::kCtlRxe);
    put("hi");
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(g_guest_errors.empty());
    EXPECT_TRUE(flags() & Uart::kFrBusy);
    const Picos on = scheduler.now();
    uart.write(Uart::kCtl, kCtlOn, 4);
    scheduler.advance_to(sim::from_ms(2));
    EXPECT_EQ(text(), "hi");
    // The frame is timed from the enabling write, not from the write of the character a
    // millisecond earlier.
    EXPECT_EQ(sent[0].at, on + kFrame8N1);
}

TEST_F(UartTest, DisablingMidCharacterFinishesIt)
{
    configure();
    put("ab");
    scheduler.advance_to(kFrame8N1 / 2);
    // At 43.4 us "a" is half sent. It is completed despite the missing port enable, while "b"
    // stays in the FIFO and is not started.
    uart.write(Uart::kCtl, Uart::kCtlTxe, 4);
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_EQ(text(), "a");
    EXPECT_EQ(uart.tx_fifo_level(), 1u);
}

TEST_F(UartTest, ZeroDivisorSendsNothing)
{
    // Skips configure(), so no divisor has been written when the character is queued. It is never
    // sent, and the guest error is what tells of it.
    uart.write(Uart::kLcrh, kLcrh8N1Fifo, 4);
    uart.write(Uart::kCtl, kCtlOn, 4);
    put("a");
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(g_guest_errors.empty());
}

// A driver that sets the divisor after the line control keeps the old rate.
TEST_F(UartTest, NewDivisorTakesEffectAtTheLineControlWrite)
{
    configure();
    // 54 + 16/64 = 54.25 is exactly twice 27.125, so at the new rate a frame lasts two of the old
    // ones.
    uart.write(Uart::kIbrd, 54, 4);  // 57600 baud, staged
    uart.write(Uart::kFbrd, 16, 4);
    EXPECT_EQ(uart.read(Uart::kIbrd, 4), 54u) << "the staged value reads back";
    put("a");
    scheduler.advance_to(kFrame8N1);
    EXPECT_EQ(text(), "a") << "still 115200 until the line control is written";

    // The value is the one already there: it is the write itself, not a change of format, that
    // brings the staged divisor into use.
    uart.write(Uart::kLcrh, kLcrh8N1Fifo, 4);
    const Picos start = scheduler.now();
    put("b");
    scheduler.advance_to(start + 2 * kFrame8N1 - 1);
    EXPECT_EQ(text(), "a");
    scheduler.advance_to(start + 2 * kFrame8N1);
    EXPECT_EQ(text(), "ab");
}

TEST_F(UartTest, CharactersLeaveOnlyThroughAConnectedPin)
{
    bool connected = false;
    // The predicate captures the flag by reference, so setting connected later takes effect
    // without a new set_tx_pin() call.
    uart.set_tx_pin([&] { return connected; });
    configure();
    put("x");
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(g_guest_errors.size(), 1u);
    EXPECT_NE(g_guest_errors[0].find("transmit pin"), std::string::npos) << g_guest_errors[0];
    connected = true;
    // "x" was shifted out while the pin was unconnected and is gone. Connecting the pin does not
    // bring it back, so only "y" arrives.
    put("y");
    scheduler.advance_to(sim::from_ms(2));
    EXPECT_EQ(text(), "y");
}

TEST_F(UartTest, UnmodelledFeaturesAreLoud)
{
    // Each value is one the port otherwise accepts plus a single extra bit, so only that bit can
    // cause the throw. Firmware that uses such a feature stops loudly instead of running on with
    // wrong behaviour.
    EXPECT_THROW(uart.write(Uart::kCtl, kCtlOn | Uart::kCtlLbe, 4), sim::Unmodelled);
    EXPECT_THROW(uart.write(Uart::kCtl, kCtlOn | Uart::kCtlSiren, 4), sim::Unmodelled);
    EXPECT_THROW(uart.write(Uart::kLcrh, kLcrh8N1Fifo | Uart::kLcrhBrk, 4), sim::Unmodelled);
}

TEST_F(UartTest, WritingTheFlagsRegisterIsHarmless)
{
    configure();
    uart.write(Uart::kFr, 0, 4);  // the baud set-up routine does this
    EXPECT_EQ(flags(), Uart::kFrTxfe | Uart::kFrRxfe);
    EXPECT_TRUE(g_guest_errors.empty());
}

}  // namespace
