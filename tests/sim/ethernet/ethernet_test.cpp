// The Ethernet controller model through its registers and a stepped clock.
#include "sim/mcu/ethernet.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "sim/core/diag.h"

namespace {

using sim::EthernetMac;
using sim::EthernetPhy;
using sim::Picos;

// At 50 MHz one cycle is 20 ns, or 20,000 Picos. The times worked out in these tests rest on this
// rate.
struct FixedClock : sim::ClockTree {
    std::uint64_t system_hz() const override { return 50'000'000; }
};

// Kept outside the fixture so that the plain function capture can reach it. The fixture's
// constructor empties it, so a test sees just the errors raised since its own set-up.
std::vector<std::string> g_guest_errors;
void capture(const std::string& line) { g_guest_errors.push_back(line); }

// Divider 10 from 50 MHz: a 2.27 MHz management clock; a transaction of 64
// management clocks is 64 x 22 = 1408 system clocks = 28.16 us.
constexpr Picos kMiiTime = 28'160'000;

// Must stay in step with set_address(), which programs the same six bytes into the address
// registers.
const std::vector<std::uint8_t> kOwnMac = {0x02, 0x1A, 0xB6, 0x00, 0x12, 0x34};

// Holds one controller wired to a scheduler that moves only when a test advances it. GoogleTest
// builds a new fixture for each test, so time starts afresh, and several tests rely on that by
// advancing to absolute times such as kMiiTime.
class EthernetTest : public ::testing::Test {
protected:
    EthernetTest()
    {
        // The sink is global state: it is set before the controller is used and taken away again
        // in the destructor, so that it does not outlast the test.
        sim::set_guest_error_sink(capture);
        g_guest_errors.clear();
        mac.set_irq_line([this](bool level) { line = level; });
        mac.set_frame_sink([this](std::span<const std::uint8_t> f) {
            // The span is copied into a vector of its own, so the tests can look at the frame long
            // after the callback has returned.
            sent.emplace_back(f.begin(), f.end());
            sent_at.push_back(scheduler.now());
        });
        // kMiiTime holds only with this divider. With the reset value 0x80 a transaction takes
        // 16,512 system clocks instead of 1408, and phy_write() would stop waiting too early.
        mac.write(EthernetMac::kMdv, 10, 4);
    }
    ~EthernetTest() override { sim::set_guest_error_sink(nullptr); }

    // Runs a management read as a driver would: start it, poll the start bit, then fetch the data.
    // Each poll moves time by 60 ns, so a transaction of 28.16 us ends after 470 polls, at 28.2
    // us. It also leaves the raw kIntMd status set, which InterruptMaskAndAcknowledge uses as its
    // interrupt source.
    std::uint16_t phy_read(unsigned reg)
    {
        mac.write(EthernetMac::kMctl, (reg << 3) | EthernetMac::kMctlStart, 4);
        while (mac.read(EthernetMac::kMctl, 4) & EthernetMac::kMctlStart) {
            scheduler.advance_to(scheduler.now() + 60'000);
        }
        return static_cast<std::uint16_t>(mac.read(EthernetMac::kMrxd, 4));
    }
    // The data register is loaded first because writing the start bit launches the transaction.
    // The wait is a fixed kMiiTime rather than a poll, so it depends on the divider set in the
    // constructor.
    void phy_write(unsigned reg, std::uint16_t value)
    {
        mac.write(EthernetMac::kMtxd, value, 4);
        mac.write(EthernetMac::kMctl, (reg << 3) | EthernetMac::kMctlWrite | EthernetMac::kMctlStart, 4);
        scheduler.advance_to(scheduler.now() + kMiiTime);
    }
    // The registers take the address lowest byte first: 0x00B61A02 stands for 02 1A B6 00 and
    // 0x3412 for 12 34, which together make kOwnMac.
    void set_address()
    {
        mac.write(EthernetMac::kIa0, 0x00B61A02, 4);
        mac.write(EthernetMac::kIa1, 0x3412, 4);
    }
    // Brings the controller to a working state and may be called again within a test. It raises
    // the link, so a test that wants no link must drop it afterwards, and it resets the receive
    // FIFO, so frames left from an earlier step are gone.
    void start(std::uint32_t rctl = EthernetMac::kRctlRxEn,
               std::uint32_t tctl = EthernetMac::kTctlTxEn | EthernetMac::kTctlPadEn | EthernetMac::kTctlCrc |
                                    EthernetMac::kTctlDuplex)
    {
        set_address();
        mac.set_link(true);
        mac.write(EthernetMac::kRctl, rctl | EthernetMac::kRctlRstFifo, 4);
        mac.write(EthernetMac::kTctl, tctl, 4);
    }
    // The driver's transmit record: length of what follows the header, then the frame.
    void put_record(const std::vector<std::uint8_t>& frame)
    {
        // The length leaves out the 14-byte header, so a 42-byte frame is announced as 28. The
        // frame must have at least 14 bytes, or the unsigned subtraction wraps.
        std::vector<std::uint8_t> record;
        const std::size_t after_header = frame.size() - 14;
        record.push_back(static_cast<std::uint8_t>(after_header));
        record.push_back(static_cast<std::uint8_t>(after_header >> 8));
        record.insert(record.end(), frame.begin(), frame.end());
        // Rounds up to whole words, as the loop below reads four bytes at a time: a 100-byte frame
        // makes 102 bytes with its length field and is filled up to 104.
        record.resize((record.size() + 3) / 4 * 4, 0);
        for (std::size_t i = 0; i < record.size(); i += 4) {
            // The top byte is widened to unsigned first; as a plain int, a value of 0x80 or more
            // shifted by 24 would run into the sign bit.
            mac.write(EthernetMac::kData,
                      record[i] | record[i + 1] << 8 | record[i + 2] << 16 | std::uint32_t{record[i + 3]} << 24, 4);
        }
    }
    // Takes one received record out of the FIFO. The low 16 bits of the first word give the length
    // of the whole record, counting the two length bytes and the four of the check sequence. These
    // stay in the result, so the frame itself begins at index 2.
    std::vector<std::uint8_t> read_record()
    {
        const std::uint32_t first = mac.read(EthernetMac::kData, 4);
        const std::size_t length = first & 0xFFFF;
        std::vector<std::uint8_t> bytes;
        for (int k = 0; k < 4; ++k) {
            bytes.push_back(static_cast<std::uint8_t>(first >> (8 * k)));
        }
        while (bytes.size() < length) {
            const std::uint32_t word = mac.read(EthernetMac::kData, 4);
            for (int k = 0; k < 4; ++k) {
                bytes.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
            }
        }
        // Drops the fill of the last word. A record of 106 bytes takes 27 word reads, or 108
        // bytes; reading the fill as well leaves the FIFO at the start of the next record.
        bytes.resize(length);
        return bytes;
    }
    // Builds a frame whose bytes differ by position, so that shifted or lost data shows up in a
    // comparison. The size must be at least 14, since the type field is written without a check.
    static std::vector<std::uint8_t> frame_to(const std::vector<std::uint8_t>& dest, std::size_t size)
    {
        std::vector<std::uint8_t> f(size);
        std::copy(dest.begin(), dest.end(), f.begin());
        for (std::size_t i = 6; i < size; ++i) {
            f[i] = static_cast<std::uint8_t>(i * 7);
        }
        // 0x0800 is too large to be a length, so the receiver takes it as a type and does not
        // compare it with the frame's size.
        f[12] = 0x08;
        f[13] = 0x00;
        return f;
    }

    // The scheduler and clock are declared before the controller because it is constructed from
    // them, and members are destroyed in reverse order, so both outlive it.
    sim::Scheduler scheduler;
    FixedClock clock;
    EthernetMac mac{scheduler, clock};
    bool line = false;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<Picos> sent_at;
};

TEST_F(EthernetTest, ResetState)
{
    // A separate controller is needed, as the constructor has already changed the divider of the
    // fixture's own.
    EthernetMac fresh{scheduler, clock};
    EXPECT_EQ(fresh.read(EthernetMac::kRis, 4), 0u);
    EXPECT_EQ(fresh.read(EthernetMac::kIm, 4), 0x7Fu);
    EXPECT_EQ(fresh.read(EthernetMac::kRctl, 4), 0x08u);
    EXPECT_EQ(fresh.read(EthernetMac::kMdv, 4), 0x80u);
    EXPECT_EQ(fresh.read(EthernetMac::kThr, 4), 0x3Fu);
    EXPECT_EQ(fresh.read(EthernetMac::kNp, 4), 0u);
    EXPECT_EQ(fresh.read(EthernetMac::kTr, 4), 0u);
}

TEST_F(EthernetTest, BasicStatusFollowsTheLink)
{
    struct Case {
        bool up;
        bool link_bit;
        bool aneg_complete;
    };
    for (const Case& c : {Case{true, true, true}, Case{false, false, false}}) {
        mac.set_link(c.up);
        const std::uint16_t status = phy_read(EthernetPhy::kStatus);
        EXPECT_EQ((status & 0x0004) != 0, c.link_bit) << "link " << c.up;
        EXPECT_EQ((status & 0x0020) != 0, c.aneg_complete) << "link " << c.up;
        EXPECT_EQ(status & 0x7800, 0x7800) << "10/100 capabilities";
    }
}

// A lost link is remembered until the status is read. The first read after the glitch reports the
// failure and clears it, and the second shows the present state; without the latch a polling
// driver would miss the drop.
TEST_F(EthernetTest, LinkFailureLatchesUntilRead)
{
    mac.set_link(true);
    EXPECT_TRUE(phy_read(EthernetPhy::kStatus) & 0x0004);
    mac.set_link(false);
    mac.set_link(true);  // a short glitch between two polls
    EXPECT_FALSE(phy_read(EthernetPhy::kStatus) & 0x0004);
    EXPECT_TRUE(phy_read(EthernetPhy::kStatus) & 0x0004);
}

TEST_F(EthernetTest, LinkNeedsTheCableToMeetTheWiring)
{
    struct Case {
        sim::Cable cable;
        bool swapped;
        bool link;
    };
    // A straight cable needs the pairs unswapped, a crossed one needs them swapped, and no setting
    // helps when there is no cable. The link partner stays up throughout, so just these two inputs
    // decide.
    const Case cases[] = {
        {sim::Cable::straight, false, true}, {sim::Cable::straight, true, false},
        {sim::Cable::crossed, false, false}, {sim::Cable::crossed, true, true},
        {sim::Cable::none, false, false},    {sim::Cable::none, true, false},
    };
    mac.set_link(true);
    for (const Case& c : cases) {
        mac.set_cable(c.cable);
        mac.write(EthernetMac::kMdix, c.swapped ? 1 : 0, 4);
        // The row before may have ended without a link. Its failure is still latched and would
        // hide a link that this row has just gained.
        phy_read(EthernetPhy::kStatus);  // past any latched failure
        const std::uint16_t status = phy_read(EthernetPhy::kStatus);
        EXPECT_EQ((status & 0x0004) != 0, c.link) << static_cast<int>(c.cable) << " swapped " << c.swapped;
        EXPECT_EQ(phy_read(EthernetPhy::kPartner) != 0, c.link) << "auto-negotiation only over a link";
    }
}

TEST_F(EthernetTest, CrossedCableLinksOnceTheFirmwareSwaps)
{
    // The firmware's way: poll the status, invert the swap while no link.
    mac.set_cable(sim::Cable::crossed);
    start();
    EXPECT_FALSE(phy_read(EthernetPhy::kStatus) & 0x0004);
    EXPECT_FALSE(mac.receive_frame(frame_to(kOwnMac, 64))) << "no frame over pairs that do not meet";
    // Inverting bit 0 turns the swap on. One status read is enough after it, because the failure
    // was already read above and gaining a link latches nothing.
    mac.write(EthernetMac::kMdix, mac.read(EthernetMac::kMdix, 4) ^ 1u, 4);
    EXPECT_TRUE(phy_read(EthernetPhy::kStatus) & 0x0004);
    EXPECT_TRUE(mac.receive_frame(frame_to(kOwnMac, 64)));
    // Swapping back loses the link, and the status shows it even if the
    // swap is undone before the next poll.
    mac.write(EthernetMac::kMdix, 0, 4);
    mac.write(EthernetMac::kMdix, 1, 4);
    EXPECT_FALSE(phy_read(EthernetPhy::kStatus) & 0x0004);
    EXPECT_TRUE(phy_read(EthernetPhy::kStatus) & 0x0004);
    // A MAC reset clears the swap: the crossed cable is down again.
    mac.reset();
    // The first read would report a failure even after a passing drop; the second shows that the
    // link really is down.
    phy_read(EthernetPhy::kStatus);
    EXPECT_FALSE(phy_read(EthernetPhy::kStatus) & 0x0004);
}

TEST_F(EthernetTest, CableKinds)
{
    EXPECT_EQ(sim::parse_cable("straight"), sim::Cable::straight);
    EXPECT_EQ(sim::parse_cable("crossed"), sim::Cable::crossed);
    EXPECT_EQ(sim::parse_cable("none"), sim::Cable::none);
    EXPECT_THROW(sim::parse_cable("twisted"), std::invalid_argument);
}

TEST_F(EthernetTest, StartBitStaysSetForTheTransaction)
{
    // Register 1 is the basic status. Its capability bits are set even without a link, so a
    // non-zero data register proves that the result has arrived.
    mac.write(EthernetMac::kMctl, (1u << 3) | EthernetMac::kMctlStart, 4);
    EXPECT_EQ(mac.mii_transaction_time(), kMiiTime);
    // One picosecond before the end nothing has changed yet. The start bit, the data and the raw
    // interrupt status then all change at the same instant.
    scheduler.advance_to(kMiiTime - 1);
    EXPECT_TRUE(mac.read(EthernetMac::kMctl, 4) & EthernetMac::kMctlStart);
    EXPECT_EQ(mac.read(EthernetMac::kMrxd, 4), 0u) << "no data before the end";
    EXPECT_FALSE(mac.read(EthernetMac::kRis, 4) & EthernetMac::kIntMd);
    scheduler.advance_to(kMiiTime);
    EXPECT_FALSE(mac.read(EthernetMac::kMctl, 4) & EthernetMac::kMctlStart);
    EXPECT_NE(mac.read(EthernetMac::kMrxd, 4), 0u);
    EXPECT_TRUE(mac.read(EthernetMac::kRis, 4) & EthernetMac::kIntMd);
}

TEST_F(EthernetTest, DividerSetsTheManagementClock)
{
    // The reset divider 0x80: 64 x 2 x 129 clocks.
    EthernetMac fresh{scheduler, clock};
    // A divider of d gives 2 x (d + 1) system clocks for each management clock, so 0x80 makes
    // 16,512 clocks, or 330.24 us, in all. A divider of 0 still gives two clocks, not none.
    EXPECT_EQ(fresh.mii_transaction_time(), sim::cycles_to_picos(64 * 2 * 129, 50'000'000));
    mac.write(EthernetMac::kMdv, 0, 4);
    EXPECT_EQ(mac.mii_transaction_time(), 2'560'000u);  // 128 clocks of 20 ns
}

TEST_F(EthernetTest, PhyRegisters)
{
    EXPECT_NE(phy_read(EthernetPhy::kId1), 0u);
    EXPECT_NE(phy_read(EthernetPhy::kId2), 0u);
    EXPECT_EQ(phy_read(EthernetPhy::kControl), 0x3100u);
    EXPECT_EQ(phy_read(EthernetPhy::kAdvertise), 0x01E1u);
    EXPECT_EQ(phy_read(EthernetPhy::kPartner), 0u) << "no partner without a link";
    for (unsigned reg : {16u, 17u, 18u, 31u}) {
        EXPECT_EQ(phy_read(reg), 0u) << "vendor register " << reg;
    }
    mac.set_link(true);
    EXPECT_EQ(phy_read(EthernetPhy::kPartner), 0x41E1u);

    // The changed value matters for the reset below: it is what shows that the reset restores the
    // default advertisement instead of leaving the register alone.
    phy_write(EthernetPhy::kAdvertise, 0x0061);  // 10 Mbit/s only
    EXPECT_EQ(phy_read(EthernetPhy::kAdvertise), 0x0061u);
    phy_write(EthernetPhy::kControl, 0x8000);  // software reset, self-clearing
    EXPECT_EQ(phy_read(EthernetPhy::kControl), 0x3100u);
    EXPECT_EQ(phy_read(EthernetPhy::kAdvertise), 0x01E1u);
}

TEST_F(EthernetTest, PowerDownTakesTheLinkDown)
{
    mac.set_link(true);
    phy_read(EthernetPhy::kStatus);
    phy_write(EthernetPhy::kControl, 0x3100 | EthernetPhy::kControlPowerDown);
    EXPECT_FALSE(phy_read(EthernetPhy::kStatus) & 0x0004);
    phy_write(EthernetPhy::kControl, 0x3100);
    // Discards the failure latched by the power-down, so that the next read shows the link that
    // came back.
    phy_read(EthernetPhy::kStatus);
    EXPECT_TRUE(phy_read(EthernetPhy::kStatus) & 0x0004);
}

TEST_F(EthernetTest, ControlWrittenDuringATransactionIsIgnored)
{
    // The second request, for register 3, comes half way through. The first one still ends at its
    // own time with the value of register 2, so it is neither replaced nor restarted; the late
    // write only leaves an error message.
    mac.write(EthernetMac::kMctl, (2u << 3) | EthernetMac::kMctlStart, 4);
    scheduler.advance_to(kMiiTime / 2);
    mac.write(EthernetMac::kMctl, (3u << 3) | EthernetMac::kMctlStart, 4);
    EXPECT_FALSE(g_guest_errors.empty());
    scheduler.advance_to(kMiiTime);
    EXPECT_EQ(mac.read(EthernetMac::kMrxd, 4), EthernetPhy::kId1Value);
}

TEST_F(EthernetTest, IndividualAddressRegisters)
{
    mac.write(EthernetMac::kIa0, 0x44332211, 4);
    mac.write(EthernetMac::kIa1, 0xFFFF6655, 4);
    EXPECT_EQ(mac.read(EthernetMac::kIa0, 4), 0x44332211u);
    EXPECT_EQ(mac.read(EthernetMac::kIa1, 4), 0x6655u) << "upper bits do not exist";
}

TEST_F(EthernetTest, InterruptMaskAndAcknowledge)
{
    // The reset mask lets every source through.
    phy_read(EthernetPhy::kStatus);
    EXPECT_TRUE(line);
    EXPECT_EQ(mac.read(EthernetMac::kRis, 4), EthernetMac::kIntMd);
    mac.write(EthernetMac::kRis, EthernetMac::kIntMd, 4);  // acknowledge
    EXPECT_FALSE(line);
    EXPECT_EQ(mac.read(EthernetMac::kRis, 4), 0u);

    mac.write(EthernetMac::kIm, EthernetMac::kIntRx | EthernetMac::kIntTxEmp, 4);
    phy_read(EthernetPhy::kStatus);
    EXPECT_TRUE(mac.read(EthernetMac::kRis, 4) & EthernetMac::kIntMd) << "raw status regardless of the mask";
    EXPECT_FALSE(line);
    // The line follows the raw status combined with the mask. Opening the mask raises it at once
    // for an event that is already pending, with no new event needed.
    mac.write(EthernetMac::kIm, 0x7F, 4);
    EXPECT_TRUE(line);
    mac.write(EthernetMac::kRis, 0x7F, 4);
    EXPECT_FALSE(line);
}

TEST_F(EthernetTest, MdixBit)
{
    EXPECT_EQ(mac.read(EthernetMac::kMdix, 4), 0u);
    mac.write(EthernetMac::kMdix, 0xFFFFFFFF, 4);
    EXPECT_EQ(mac.read(EthernetMac::kMdix, 4), 1u);
    EXPECT_TRUE(mac.mdix());
    mac.write(EthernetMac::kMdix, mac.read(EthernetMac::kMdix, 4) ^ 1u, 4);
    EXPECT_FALSE(mac.mdix());
}

TEST_F(EthernetTest, TransmitsAPaddedFrame)
{
    start();
    // With only this source enabled, the line going up can mean nothing but the end of the
    // transmission.
    mac.write(EthernetMac::kIm, EthernetMac::kIntTxEmp, 4);
    const auto arp = frame_to({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 42);
    put_record(arp);
    mac.write(EthernetMac::kTr, 1, 4);
    // Preamble 8, frame padded to 60, check sequence 4, gap 12: 84 bytes at 100 Mbit/s.
    const Picos wire = 84 * 8 * 10'000;
    // 84 bytes are 672 bits of 10 ns, so the frame is done at 6.72 us. The request bit stays set
    // until then, and the sink is called at the end rather than at the start.
    scheduler.advance_to(wire - 1);
    EXPECT_EQ(mac.read(EthernetMac::kTr, 4), 1u);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(line);
    scheduler.advance_to(wire);
    EXPECT_EQ(mac.read(EthernetMac::kTr, 4), 0u);
    EXPECT_TRUE(line);
    ASSERT_EQ(sent.size(), 1u);
    // The sink receives the frame with its padding but without preamble or check sequence: 42
    // bytes of data and 18 zeros.
    ASSERT_EQ(sent[0].size(), 60u);
    EXPECT_TRUE(std::equal(arp.begin(), arp.end(), sent[0].begin()));
    EXPECT_TRUE(std::all_of(sent[0].begin() + 42, sent[0].end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(EthernetTest, TransmitWaitsForTheTransmitter)
{
    // The transmitter is off here, so the request stays pending. Turning it on later sends the
    // frame without a second write to kTr.
    start(EthernetMac::kRctlRxEn, 0);
    put_record(frame_to({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 100));
    mac.write(EthernetMac::kTr, 1, 4);
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_EQ(mac.read(EthernetMac::kTr, 4), 1u);
    EXPECT_TRUE(sent.empty());
    mac.write(EthernetMac::kTctl, EthernetMac::kTctlTxEn | EthernetMac::kTctlCrc, 4);
    scheduler.advance_to(sim::from_ms(2));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 100u);
}

TEST_F(EthernetTest, MalformedTransmitRecordIsAnError)
{
    start();
    // A length field promising more than was written.
    mac.write(EthernetMac::kData, 0x0100, 4);
    mac.write(EthernetMac::kTr, 1, 4);
    EXPECT_TRUE(mac.read(EthernetMac::kRis, 4) & EthernetMac::kIntTxErr);
    EXPECT_EQ(mac.read(EthernetMac::kTr, 4), 0u);
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(g_guest_errors.empty());
}

TEST_F(EthernetTest, ReceivedFrameBecomesARecordWithItsCheckSequence)
{
    start();
    mac.write(EthernetMac::kIm, EthernetMac::kIntRx, 4);
    const auto frame = frame_to(kOwnMac, 100);
    EXPECT_TRUE(mac.receive_frame(frame));
    EXPECT_TRUE(line);
    EXPECT_EQ(mac.read(EthernetMac::kNp, 4), 1u);
    const auto record = read_record();
    // Two length bytes, the frame and the check sequence make 106. The check sequence is stored
    // lowest byte first and covers the frame alone, not the length field.
    ASSERT_EQ(record.size(), 2u + 100 + 4);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), record.begin() + 2));
    const std::uint32_t fcs = record[102] | record[103] << 8 | record[104] << 16 | std::uint32_t{record[105]} << 24;
    EXPECT_EQ(fcs, crc32(0, frame.data(), static_cast<uInt>(frame.size())));
    EXPECT_EQ(mac.read(EthernetMac::kNp, 4), 0u);
}

TEST_F(EthernetTest, ShortFrameArrivesPadded)
{
    start();
    const auto frame = frame_to(kOwnMac, 42);
    ASSERT_TRUE(mac.receive_frame(frame));
    const auto record = read_record();
    // The frame is padded to 60 bytes before the check sequence is worked out, so the sequence
    // covers the zeros too and sits at index 62.
    ASSERT_EQ(record.size(), 2u + 60 + 4);
    std::vector<std::uint8_t> padded(frame);
    padded.resize(60, 0);
    EXPECT_TRUE(std::equal(padded.begin(), padded.end(), record.begin() + 2));
    const std::uint32_t fcs = record[62] | record[63] << 8 | record[64] << 16 | std::uint32_t{record[65]} << 24;
    EXPECT_EQ(fcs, crc32(0, padded.data(), 60));
}

TEST_F(EthernetTest, AddressFilter)
{
    struct Case {
        std::vector<std::uint8_t> dest;
        std::uint32_t rctl;
        bool taken;
        const char* what;
    };
    const std::vector<std::uint8_t> other = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    const std::vector<std::uint8_t> multicast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
    const std::vector<std::uint8_t> broadcast(6, 0xFF);
    const std::uint32_t on = EthernetMac::kRctlRxEn;
    const Case cases[] = {
        {kOwnMac, on, true, "own address"},
        {other, on, false, "someone else"},
        {broadcast, on, true, "broadcast"},
        {multicast, on, false, "multicast, not accepted"},
        {multicast, on | EthernetMac::kRctlAmul, true, "multicast, accepted"},
        {other, on | EthernetMac::kRctlPrms, true, "promiscuous"},
        {kOwnMac, 0, false, "receiver off"},
    };
    for (const Case& c : cases) {
        // Accepted frames are not read out here, so the FIFO reset in start() is what lets the
        // frame count begin at 0 for each row.
        start(c.rctl);
        EXPECT_EQ(mac.receive_frame(frame_to(c.dest, 64)), c.taken) << c.what;
        EXPECT_EQ(mac.read(EthernetMac::kNp, 4), c.taken ? 1u : 0u) << c.what;
    }
    mac.set_link(false);
    start();
    // This has to follow start(), which raises the link.
    mac.set_link(false);
    EXPECT_FALSE(mac.receive_frame(frame_to(kOwnMac, 64))) << "no link";
}

TEST_F(EthernetTest, FramesQueueAndOverrunWhenTheFifoIsFull)
{
    start();
    const auto big = frame_to(kOwnMac, 1514);  // a record of 1520 bytes
    const auto small = frame_to(kOwnMac, 300);
    // The big record takes 1520 bytes and the small one a little over 300, which leaves about 220
    // of the 2 KB. That is too little for either frame, so both later attempts count as overruns.
    EXPECT_TRUE(mac.receive_frame(big));
    EXPECT_TRUE(mac.receive_frame(small));
    EXPECT_FALSE(mac.receive_frame(big)) << "2 KB hold no second full-size frame";
    EXPECT_TRUE(mac.read(EthernetMac::kRis, 4) & EthernetMac::kIntFov);
    // Each frame that finds no room is dropped whole and counted.
    EXPECT_FALSE(mac.receive_frame(small));
    EXPECT_EQ(mac.rx_counters().overruns, 2u);
    EXPECT_EQ(mac.rx_counters().received, 2u);
    EXPECT_EQ(mac.read(EthernetMac::kNp, 4), 2u);
    EXPECT_EQ(read_record().size(), 1520u);
    EXPECT_EQ(mac.read(EthernetMac::kNp, 4), 1u);
    const auto second = read_record();
    EXPECT_TRUE(std::equal(small.begin(), small.end(), second.begin() + 2)) << "records stay aligned";
    // Room again once read; a FIFO reset drops whatever waits.
    EXPECT_TRUE(mac.receive_frame(big));
    mac.write(EthernetMac::kRctl, EthernetMac::kRctlRxEn | EthernetMac::kRctlRstFifo, 4);
    EXPECT_EQ(mac.read(EthernetMac::kNp, 4), 0u);
    EXPECT_EQ(mac.read(EthernetMac::kRctl, 4), EthernetMac::kRctlRxEn) << "the reset bit clears itself";
}

TEST_F(EthernetTest, BadFramesAreCountedAndDropped)
{
    struct Case {
        std::size_t size;
        int length_field;  // -1: the frame's own type 0x0800
        bool taken;
        // A pointer to member lets each row name the one counter that its frame must raise.
        std::uint64_t EthernetMac::RxCounters::*counter;
        const char* what;
    };
    using C = EthernetMac::RxCounters;
    const Case cases[] = {
        {0, -1, false, &C::runts, "empty"},
        {13, -1, false, &C::runts, "shorter than a header"},
        {1515, -1, false, &C::giants, "one byte too long"},
        {9000, -1, false, &C::giants, "jumbo"},
        {14 + 30, 80, false, &C::bad_length, "length field past the data"},
        {14 + 46, 28, true, &C::received, "length field with padding after it"},
        {14 + 100, 100, true, &C::received, "length field that matches"},
        {14 + 20, 1510, true, &C::received, "between length and type: a type"},
        {1514, -1, true, &C::received, "largest frame"},
    };
    start();
    mac.write(EthernetMac::kIm, 0, 4);
    for (const Case& c : cases) {
        // Sizes below 14 keep this plain fill, because frame_to() needs room for a whole header.
        std::vector<std::uint8_t> frame(c.size, 0x5A);
        if (c.size >= 14) {
            frame = frame_to(kOwnMac, c.size);
            if (c.length_field >= 0) {
                frame[12] = static_cast<std::uint8_t>(c.length_field >> 8);
                frame[13] = static_cast<std::uint8_t>(c.length_field);
            }
        }
        // The counters run on from row to row, so only the difference counts. The raw status is
        // cleared as well, so that a receive error seen afterwards belongs to this frame.
        const C before = mac.rx_counters();
        mac.write(EthernetMac::kRis, 0x7F, 4);
        EXPECT_EQ(mac.receive_frame(frame), c.taken) << c.what;
        EXPECT_EQ(mac.rx_counters().*c.counter, before.*c.counter + 1) << c.what;
        EXPECT_EQ((mac.read(EthernetMac::kRis, 4) & EthernetMac::kIntRxErr) != 0, !c.taken) << c.what;
        EXPECT_EQ(mac.read(EthernetMac::kNp, 4), c.taken ? 1u : 0u) << c.what;
        if (c.taken) {
            // Besides checking the data, this empties the FIFO so that the next row starts with no
            // frame waiting.
            const auto record = read_record();
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), record.begin() + 2)) << c.what;
        }
    }
}

TEST_F(EthernetTest, NothingArrivesWhileTheReceiverIsOff)
{
    start();
    ASSERT_TRUE(mac.receive_frame(frame_to(kOwnMac, 100)));
    // Turning the receiver off without the FIFO reset bit keeps the waiting frame, which can still
    // be read. Frames that arrive meanwhile are counted as off, whether sent to this address or
    // broadcast.
    mac.write(EthernetMac::kRctl, 0, 4);
    EXPECT_FALSE(mac.receive_frame(frame_to(kOwnMac, 100)));
    EXPECT_FALSE(mac.receive_frame(frame_to({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 100)));
    EXPECT_EQ(mac.rx_counters().off, 2u);
    EXPECT_EQ(mac.read(EthernetMac::kNp, 4), 1u) << "what waited before stays";
    EXPECT_EQ(read_record().size(), 2u + 100 + 4);
    mac.write(EthernetMac::kRctl, EthernetMac::kRctlRxEn, 4);
    EXPECT_TRUE(mac.receive_frame(frame_to(kOwnMac, 100)));
}

TEST_F(EthernetTest, UnmodelledFeaturesAreLoud)
{
    EXPECT_THROW(mac.write(EthernetMac::kTs, 1, 4), sim::Unmodelled);
    mac.write(EthernetMac::kMtxd, 0x0001, 4);
    // Vendor registers read as 0, but writing one throws. The data register is loaded beforehand,
    // since the exception comes from the write that would start the transaction.
    EXPECT_THROW(mac.write(EthernetMac::kMctl, (17u << 3) | EthernetMac::kMctlWrite | EthernetMac::kMctlStart, 4),
                 sim::Unmodelled);
    mac.write(EthernetMac::kMtxd, EthernetPhy::kControlLoopback, 4);
    EXPECT_THROW(mac.write(EthernetMac::kMctl, EthernetMac::kMctlWrite | EthernetMac::kMctlStart, 4),
                 sim::Unmodelled);
    // The exceptions must leave the controller idle; a start bit left set would look like a
    // transaction still under way.
    EXPECT_FALSE(mac.read(EthernetMac::kMctl, 4) & EthernetMac::kMctlStart) << "nothing was started";
}

}  // namespace
