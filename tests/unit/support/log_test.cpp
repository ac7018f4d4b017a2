// The event log against a fake UART 1: a transmit FIFO of 16 characters
// behind the flags and data registers, and a wire that the test moves
// characters onto as the port would send them.

#include "support/log.h"

#include "platform/hw_access.h"
#include "tests/fakes/fake_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

// The application clock lives with the application; the log only reads it.
volatile uint32_t g_ulTime;
// Counts thousandths of a second within the current second; the log line shows it divided by 10,
// so 400 reads as .40 and 5 is cut to .00.
volatile uint32_t g_ulTimeCount;

namespace {

constexpr uint32_t kUart = 0x4000D000;
constexpr uint32_t kUartData = kUart + 0x00;
constexpr uint32_t kUartFlags = kUart + 0x18;
constexpr uint32_t kUartIntMask = kUart + 0x38;
constexpr uint32_t kUartIntClear = kUart + 0x44;
constexpr uint32_t kTxFull = 1u << 5;
// The same bit as kTxFull but in other registers: this one belongs to the interrupt mask and clear
// registers, kTxFull to the flags.
constexpr uint32_t kTxInt = 1u << 5;
constexpr size_t kFifoDepth = 16;
// The ring has 256 slots and one stays free, because equal read and write indexes already mean
// empty.
constexpr size_t kRingCapacity = 255;

constexpr uint32_t kStartTime = 0x47C41B60;  // Tue 26 Feb 2008 14:00:00

// The line as the host's calendar says it should read.
std::string ExpectedLine(uint32_t ulTime, uint32_t ulTimeCount, const std::string& sMessage)
{
    std::time_t tTime = ulTime;
    std::tm sTm{};
    gmtime_r(&tTime, &sTm);
    char pcDate[32];
    // %e pads a day below ten with a space, not a zero, which is the layout the log must match.
    std::strftime(pcDate, sizeof(pcDate), "%a %b %e %H:%M:%S", &sTm);
    char pcLine[128];
    // Everything but the message takes 36 characters: 19 of date and time, 3 for the point and
    // hundredths, 4 for " UT ", 4 for the year, 4 for " => " and 2 for the line end.
    std::snprintf(pcLine, sizeof(pcLine), "%s.%02u UT %d => %s\r\n", pcDate, ulTimeCount / 10,
                  sTm.tm_year + 1900, sMessage.c_str());
    return pcLine;
}

// Characters move in three stages: the log writes the data register, which feeds m_fifo; Send
// moves them from there to m_wire; LogIntHandler tops up m_fifo from the log's own ring. Nothing
// moves by itself, so a test can stop between any two stages and look at the FIFO, the ring and
// the wire separately.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Worked out afresh at every read, so the flag goes up as soon as the 16th character is in
        // and drops once Send takes one out.
        m_port.on_read(kUartFlags, [this](uint32_t) { return m_fifo.size() >= kFifoDepth ? kTxFull : 0u; });
        m_port.on_write(kUartData, [this](uint32_t, uint32_t ulValue) {
            if (m_fifo.size() >= kFifoDepth) {
                // The character is dropped and counted instead of stored, so a log that ignores
                // the full flag fails in TearDown even if the test never looks at the FIFO.
                ++m_overruns;
            } else {
                m_fifo.push_back((char)ulValue);
            }
        });
        m_port.set(kUartIntMask, kTxInt);  // as LogInit leaves it
        Reset();
    }

    void TearDown() override { EXPECT_EQ(m_overruns, 0) << "characters written into a full FIFO"; }

    // Returns clock, ring, FIFO and wire to the start so that one test can run several cases.
    // Equal indexes are enough to empty the ring; its old contents stay in the buffer. Register
    // handlers, the interrupt mask and m_overruns are left alone.
    void Reset()
    {
        g_ulTime = kStartTime;
        g_ulTimeCount = 0;
        g_ulWritePtr = 0;
        g_ulReadPtr = 0;
        m_fifo.clear();
        m_wire.clear();
        m_port.clear_log();
    }

    // The port sends up to ulCount characters from its FIFO.
    void Send(size_t ulCount = SIZE_MAX)
    {
        // The default count is in effect unlimited, so the loop then ends when the FIFO is empty.
        // The transmit interrupt is not run here; a test that wants the refill calls LogIntHandler
        // itself.
        while (ulCount-- && !m_fifo.empty()) {
            m_wire += m_fifo.front();
            m_fifo.pop_front();
        }
    }

    // The port runs until everything queued is out: each time its FIFO
    // drains, the transmit interrupt refills it.
    void SendAll()
    {
        // Each pass moves at most 16 characters, so even a full ring of 255 needs only 16 refills.
        // The limit turns a handler that stops making progress into a failure instead of an
        // endless loop.
        for (int iGuard = 0; iGuard < 1000; iGuard++) {
            // Sending comes before the check of the ring, so characters left in the FIFO reach the
            // wire even when the ring is already empty.
            Send();
            if (g_ulReadPtr == g_ulWritePtr) {
                return;
            }
            LogIntHandler();
        }
        FAIL() << "ring never drained";
    }

    std::string Ring() const
    {
        std::string sOut;
        // Walks from the read to the write index modulo 256, so the text comes out in sending
        // order even after the write index has wrapped below the read index.
        for (uint32_t ulIdx = g_ulReadPtr; ulIdx != g_ulWritePtr; ulIdx = (ulIdx + 1) % 256) {
            sOut += g_pcTransmitBuffer[ulIdx];
        }
        return sOut;
    }

    // Counts only since the last clear_log, so clear the log just before the call to be measured.
    size_t DataWrites() const
    {
        size_t ulCount = 0;
        for (const fake::Access& sAccess : m_port.log()) {
            ulCount += sAccess.is_write && sAccess.address == kUartData;
        }
        return ulCount;
    }

    fake::Port m_port;
    std::deque<char> m_fifo;
    std::string m_wire;
    int m_overruns = 0;
};

TEST_F(LogTest, InitSetsUpUart1AndLogsTheStart)
{
    // The board's clock: 8 MHz crystal, PLL, divider field 3, on a class 1
    // chip: 50 MHz.
    m_port.set(0x400FE000, 0x10010002);
    // The PLL gives 400 MHz, which is halved before the divider; field 3 divides by 4, so 400 / 2
    // / 4 = 50 MHz. The baud rate divisors checked below depend on this.
    m_port.set(0x400FE060, 0x01C00380);
    m_port.set(0x400FE064, 50u << 5);
    m_port.set(0x400FE070, 0);
    // Takes back the mask that SetUp put in place, so that the check further down proves LogInit
    // sets it.
    m_port.set(kUartIntMask, 0);
    g_ulTime = kStartTime + 4;
    g_ulTimeCount = 400;

    LogInit();

    EXPECT_TRUE(m_port.get(0x400FE104) & (1u << 1)) << "UART 1 clock";
    EXPECT_TRUE(m_port.get(0x400FE108) & (1u << 3)) << "GPIO port D clock";
    EXPECT_EQ(m_port.get(0x40007420) & 0x0C, 0x0Cu) << "PD2, PD3 to the UART";
    EXPECT_EQ(m_port.get(0x4000751C) & 0x0C, 0x0Cu) << "PD2, PD3 digital";
    // 50,000,000 / (16 * 115200) = 27.127: 27 is the whole part, and the fraction in 64ths, 0.127
    // * 64 = 8.1, gives the 8 in the next register.
    EXPECT_EQ(m_port.get(kUart + 0x24), 27u) << "115200 baud from 50 MHz";
    EXPECT_EQ(m_port.get(kUart + 0x28), 8u);
    EXPECT_EQ(m_port.get(kUart + 0x2C), 0x60u | 0x10u) << "8N1, FIFOs on";
    EXPECT_EQ(m_port.get(kUart + 0x30) & 0x321, 0x301u) << "enabled, not high speed";
    EXPECT_EQ(m_port.get(kUartIntMask), kTxInt);

    const std::vector<fake::Access>& vLog = m_port.log();
    bool bNvic = false;
    // The log's size stands for "not seen". If the clock write never happens, ulClocks keeps that
    // value and the less-than check at the end fails.
    size_t ulFirstUart = vLog.size(), ulClocks = vLog.size();
    for (size_t i = 0; i < vLog.size(); i++) {
        const fake::Access& sAccess = vLog[i];
        // Interrupt 22 counts the 16 system exceptions, so its bit in the enable register is 22 -
        // 16 = 6.
        bNvic |= sAccess.is_write && sAccess.address == 0xE000E100 && sAccess.value == (1u << 6);
        if (sAccess.is_write && sAccess.address == 0x400FE108 && ulClocks == vLog.size()) {
            ulClocks = i;
        }
        // Dropping the low 12 bits matches any register in the 4 KB block of UART 1 or of GPIO
        // port D, reads as well as writes.
        if ((sAccess.address & 0xFFFFF000) == kUart || (sAccess.address & 0xFFFFF000) == 0x40007000) {
            ulFirstUart = std::min(ulFirstUart, i);
        }
    }
    EXPECT_TRUE(bNvic) << "IntEnable(22)";
    EXPECT_LT(ulClocks, ulFirstUart) << "port touched before its clocks were on";

    SendAll();
    EXPECT_EQ(m_wire, "Tue Feb 26 14:00:04.40 UT 2008 => Application started\r\n");
}

TEST_F(LogTest, LineCarriesTheApplicationClock)
{
    struct Case {
        uint32_t ulTime;
        uint32_t ulTimeCount;
        const char* pcMessage;
    } const kCases[] = {
        {kStartTime, 0, "Access granted"},
        {kStartTime + 59, 990, "Access denied"},
        {(uint32_t)(kStartTime + 8 * 86400 + 3600 * 9 + 7 * 60 + 3), 120, "Door locked"},  // 5 March
        {946684799, 5, "Access code changed"},  // 31 Dec 1999 23:59:59
        {951782400, 500, "x"},                  // 29 Feb 2000
        {0, 0, ""},
    };
    for (const Case& sCase : kCases) {
        SCOPED_TRACE(sCase.ulTime);
        Reset();
        g_ulTime = sCase.ulTime;
        g_ulTimeCount = sCase.ulTimeCount;
        LogWrite(sCase.pcMessage);
        SendAll();
        std::string sExpected = ExpectedLine(sCase.ulTime, sCase.ulTimeCount, sCase.pcMessage);
        EXPECT_EQ(m_wire, sExpected);
        // The formatted line must still be in g_pcBuffer, terminated, after it has been sent.
        EXPECT_EQ(std::string(g_pcBuffer), sExpected);
        EXPECT_EQ(sExpected.size(), 36 + std::string(sCase.pcMessage).size());
    }
}

TEST_F(LogTest, DayBelowTenIsRightAligned)
{
    g_ulTime = kStartTime + 8 * 86400;  // Wednesday 5 March 2008
    LogWrite("Door locked");
    SendAll();
    // Spelled out by hand, not built with ExpectedLine, so the two spaces before the 5 do not rest
    // on the host's strftime.
    EXPECT_EQ(m_wire, "Wed Mar  5 14:00:00.00 UT 2008 => Door locked\r\n");
}

TEST_F(LogTest, MessageTooLongForTheLineIsCutButEndsTheLine)
{
    std::string sMessage(40, 'm');
    LogWrite(sMessage.c_str());
    SendAll();
    std::string sFull = ExpectedLine(kStartTime, 0, sMessage);
    // The full line would be 36 + 40 = 76 characters. The log keeps 61, which is the 34 before the
    // message and 27 of the message, and then still adds the line end, 63 in all.
    EXPECT_EQ(m_wire, sFull.substr(0, 61) + "\r\n");
}

TEST_F(LogTest, LineGoesToTheFifoFirstAndTheRestToTheRing)
{
    std::string sLine = ExpectedLine(kStartTime, 0, "Door locked");
    LogWrite("Door locked");
    EXPECT_EQ(std::string(m_fifo.begin(), m_fifo.end()), sLine.substr(0, kFifoDepth));
    EXPECT_EQ(Ring(), sLine.substr(kFifoDepth));
    EXPECT_EQ(g_ulReadPtr, 0u);
    // 47 characters in the line less 16 in the FIFO leaves 31 in the ring, and the index starts at
    // 0.
    EXPECT_EQ(g_ulWritePtr, sLine.size() - kFifoDepth);
}

TEST_F(LogTest, ShortLineFitsTheFifoAndLeavesTheRingEmpty)
{
    // A fifo that already holds 6 characters takes only 10 more; none of
    // them is lost.
    m_fifo.assign(6, '#');
    // An empty message still makes a line of 36 characters: 10 fill the FIFO and 26 wait in the
    // ring.
    LogWrite("");
    std::string sLine = ExpectedLine(kStartTime, 0, "");
    EXPECT_EQ(Ring(), sLine.substr(10));
    SendAll();
    EXPECT_EQ(m_wire, "######" + sLine);

    Reset();
    m_fifo.clear();
    // A port that sends as fast as it is fed: nothing ever waits.
    m_port.on_read(kUartFlags, [](uint32_t) { return 0u; });
    // Replaces the handler from SetUp, so characters go straight to the wire and m_fifo is
    // bypassed.
    m_port.on_write(kUartData, [this](uint32_t, uint32_t ulValue) { m_wire += (char)ulValue; });
    LogWrite("Access granted");
    EXPECT_EQ(m_wire, ExpectedLine(kStartTime, 0, "Access granted"));
    // Both indexes still at 0 show that no character took the way through the ring.
    EXPECT_EQ(g_ulWritePtr, 0u);
    EXPECT_EQ(g_ulReadPtr, 0u);
}

TEST_F(LogTest, LineBehindANonEmptyRingGoesEntirelyIntoTheRing)
{
    std::string sFirst = ExpectedLine(kStartTime, 0, "Access granted");
    std::string sSecond = ExpectedLine(kStartTime, 0, "Access denied");
    LogWrite("Access granted");
    Send();  // the FIFO is empty again, but the interrupt has not run yet
    m_port.clear_log();

    LogWrite("Access denied");
    // The FIFO has room here, but the tail of the first line is still in the ring. Anything
    // written directly to the port now would go out ahead of it.
    EXPECT_EQ(DataWrites(), 0u) << "the second line overtook the first";
    EXPECT_TRUE(m_fifo.empty());
    EXPECT_EQ(Ring(), sFirst.substr(kFifoDepth) + sSecond);

    SendAll();
    EXPECT_EQ(m_wire, sFirst + sSecond);
}

TEST_F(LogTest, RingHolds255CharactersThenCutsAndLosesLines)
{
    const std::string sMessage = "Access granted";
    std::string sAll;
    // Each line has 50 characters, 350 in all, against room for 16 + 255 = 271. The first line
    // puts 16 in the FIFO and 34 in the ring, the next four fill it to 234, the sixth is cut after
    // 21 and the seventh is lost.
    for (int i = 0; i < 7; i++) {
        sAll += ExpectedLine(kStartTime, 0, sMessage);
        LogWrite(sMessage.c_str());
    }
    ASSERT_GT(sAll.size(), kFifoDepth + kRingCapacity);
    EXPECT_EQ(Ring().size(), kRingCapacity);
    EXPECT_EQ((g_ulWritePtr + 1) % 256, g_ulReadPtr) << "full";

    // Full: a further line is lost altogether.
    LogWrite("Door locked");
    EXPECT_EQ(Ring().size(), kRingCapacity);

    // The interrupt makes room for 16; the next line is cut to that, and
    // the write index wraps round the end of the ring.
    Send(kFifoDepth);
    LogIntHandler();
    EXPECT_EQ(Ring().size(), kRingCapacity - kFifoDepth);
    std::string sLast = ExpectedLine(kStartTime, 0, "Access denied");
    LogWrite("Access denied");
    EXPECT_EQ(Ring().size(), kRingCapacity);
    // The write index stood at 255 and the read index is now 16; 16 more characters take the write
    // index to (255 + 16) % 256 = 15, just behind it, which is full again.
    EXPECT_LT(g_ulWritePtr, g_ulReadPtr);

    SendAll();
    // The cut lines carry no line end of their own, so the last 16 characters follow directly on
    // the 21 kept from the sixth line.
    EXPECT_EQ(m_wire, sAll.substr(0, kFifoDepth + kRingCapacity) + sLast.substr(0, kFifoDepth));
}

TEST_F(LogTest, HandlerClearsItsInterruptAndRefillsOnlyWhatTheFifoTakes)
{
    std::string sLine = ExpectedLine(kStartTime, 0, "Access code changed");
    LogWrite("Access code changed");
    uint32_t ulWrite = g_ulWritePtr;

    m_port.clear_log();
    LogIntHandler();  // FIFO still full: nothing moves
    ASSERT_FALSE(m_port.writes().empty());
    // Clearing the interrupt has to be the handler's first write, even when there is no room to
    // refill.
    EXPECT_EQ(m_port.writes().front(), (fake::Access{true, kUartIntClear, kTxInt, 4}));
    EXPECT_EQ(DataWrites(), 0u);
    EXPECT_EQ(g_ulReadPtr, 0u);

    Send(5);
    LogIntHandler();
    EXPECT_EQ(g_ulReadPtr, 5u);
    EXPECT_EQ(g_ulWritePtr, ulWrite) << "the handler moved the write index";
    // Characters 0 to 4 have left and 16 to 20 have come in, so the FIFO holds 5 to 20 in order.
    EXPECT_EQ(std::string(m_fifo.begin(), m_fifo.end()), sLine.substr(5, kFifoDepth));

    SendAll();
    EXPECT_EQ(m_wire, sLine);
    LogIntHandler();  // an interrupt with nothing queued does nothing
    EXPECT_TRUE(m_fifo.empty());
}

TEST_F(LogTest, TransmitInterruptIsMaskedWhileTheRingChanges)
{
    // What the ring and the data register had seen at the moment of each write to the mask
    // register; comparing the snapshots shows on which side of the mask change the work was done.
    struct MaskWrite {
        uint32_t ulValue;
        uint32_t ulWritePtr;
        size_t ulDataWrites;
    };
    std::vector<MaskWrite> vMasks;
    size_t ulDataWrites = 0;
    bool bUnmaskedData = false;
    m_port.on_write(kUartIntMask, [&](uint32_t ulAddr, uint32_t ulValue) {
        // Stores the new mask so that the data handler below can read back whether the interrupt
        // is masked at that moment.
        m_port.set(ulAddr, ulValue);
        vMasks.push_back({ulValue, g_ulWritePtr, ulDataWrites});
    });
    m_port.on_write(kUartData, [&](uint32_t, uint32_t ulValue) {
        ++ulDataWrites;
        bUnmaskedData |= (m_port.get(kUartIntMask) & kTxInt) != 0;
        // The flags handler still judges fullness by m_fifo, so the character must be pushed here
        // too. This handler counts no overruns; the check for exactly 16 data writes takes that
        // role.
        m_fifo.push_back((char)ulValue);
    });

    LogWrite("Access granted");

    // One write masks and one unmasks; a third would mean the interrupt was let in partway through
    // the line.
    ASSERT_EQ(vMasks.size(), 2u);
    EXPECT_EQ(vMasks[0].ulValue & kTxInt, 0u);
    EXPECT_EQ(vMasks[0].ulWritePtr, 0u) << "ring changed before the interrupt was masked";
    EXPECT_EQ(vMasks[0].ulDataWrites, 0u);
    EXPECT_EQ(vMasks[1].ulValue & kTxInt, kTxInt);
    EXPECT_EQ(vMasks[1].ulWritePtr, g_ulWritePtr) << "ring changed after the interrupt was unmasked";
    EXPECT_EQ(vMasks[1].ulDataWrites, kFifoDepth);
    EXPECT_FALSE(bUnmaskedData);
    EXPECT_GT(g_ulWritePtr, 0u);
}

TEST_F(LogTest, KeepsTheCallersInterruptMask)
{
    LogWrite("Access granted");
    EXPECT_FALSE(m_port.primask());

    SimPrimaskSwap(1);  // a caller inside a critical section of its own
    LogWrite("Access denied");
    // LogWrite must put back the mask it found and not simply enable interrupts, or it would end
    // the caller's critical section early.
    EXPECT_TRUE(m_port.primask()) << "LogWrite unmasked interrupts it did not mask";
    SimPrimaskSwap(0);
}

// An interrupt handler that logs can arrive at any register access of a
// LogWrite in the main loop. Whatever the point, both lines come out whole,
// one after the other.
TEST_F(LogTest, LineWrittenFromAnInterruptNeverMixesWithTheInterruptedOne)
{
    const std::string sMain = ExpectedLine(kStartTime, 0, "Access granted");
    const std::string sIrq = ExpectedLine(kStartTime, 0, "Access code changed");
    const std::string sBefore = ExpectedLine(kStartTime, 0, "Door locked");

    // The two states take different paths through LogWrite: with an empty ring the line starts in
    // the FIFO, with a busy one it goes into the ring whole.
    for (bool bBusy : {false, true}) {
        // How many preemption points one LogWrite has in this state.
        Reset();
        if (bBusy) {
            LogWrite("Door locked");
            m_port.clear_log();
        }
        bool bMasked = m_port.primask();
        // A trial run without an interrupt, only to count the register accesses; the loop below
        // then repeats it from the same state, once per point.
        LogWrite("Access granted");
        EXPECT_EQ(m_port.primask(), bMasked);
        size_t ulPoints = m_port.log().size() + 2;  // and the two mask changes

        for (size_t ulAt = 1; ulAt <= ulPoints; ulAt++) {
            SCOPED_TRACE(std::string(bBusy ? "ring busy, " : "ring empty, ") + "interrupt at access " +
                         std::to_string(ulAt));
            Reset();
            if (bBusy) {
                LogWrite("Door locked");
            }
            bool bFired = false;
            m_port.at_access(ulAt, [&] {
                bFired = true;
                LogWrite("Access code changed");
            });
            LogWrite("Access granted");
            // Guards the count itself: if a point were never reached, the case would pass without
            // testing anything.
            EXPECT_TRUE(bFired);
            SendAll();

            std::string sPrefix = bBusy ? sBefore : "";
            // Either order is right, since it depends on whether the interrupt comes before or
            // after the main line is queued. The three lines total 152 characters, well within
            // FIFO and ring, so a missing character cannot be put down to a full ring.
            EXPECT_TRUE(m_wire == sPrefix + sMain + sIrq || m_wire == sPrefix + sIrq + sMain)
                << "wire: " << m_wire;
        }
    }
}

}  // namespace
