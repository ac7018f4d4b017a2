// The SSI model through its registers and a stepped clock.
#include "sim/mcu/ssi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/diag.h"

namespace {

using sim::Picos;
using sim::Ssi;

// At 50 MHz one clock is 20 ns, or 20'000 Picos. The expected times in these tests are prescale x
// (rate + 1) clocks per bit, times the bits in a frame.
struct FixedClock : sim::ClockTree {
    std::uint64_t system_hz() const override { return 50'000'000; }
};

// Global because capture is a free function with no object to write to. The fixture clears it
// before each test, so a check for errors sees that test's lines alone.
std::vector<std::string> g_guest_errors;
void capture(const std::string& line) { g_guest_errors.push_back(line); }

// Answers each frame with the next scripted word and records what it saw.
struct ScriptedDevice : sim::SpiDevice {
    // Frames past the end of this list are answered with 0.
    std::vector<std::uint16_t> answers;
    std::vector<std::uint16_t> seen;
    std::vector<unsigned> widths;
    std::vector<Picos> times;
    // Must be set before the first frame, as exchange() reads the time through it.
    const sim::Scheduler* scheduler = nullptr;
    std::uint16_t exchange(std::uint16_t out, unsigned bits) override
    {
        seen.push_back(out);
        widths.push_back(bits);
        times.push_back(scheduler->now());
        // The frame is already recorded, so its own index is size - 1: the first frame takes
        // answers[0].
        const std::size_t n = seen.size() - 1;
        return n < answers.size() ? answers[n] : 0;
    }
};

// The SD card driver's slow set-up: 400 kHz asked, prescale 2, rate 61:
// 50 MHz / (2 x 62) = 403.2 kHz, 2.48 us per bit, 19.84 us per byte.
constexpr Picos kSlowByte = 19'840'000;

class SsiTest : public ::testing::Test {
protected:
    // The device is not attached here; each test that wants one calls set_device itself. The
    // interrupt callback keeps the latest level in line.
    SsiTest()
    {
        sim::set_guest_error_sink(capture);
        g_guest_errors.clear();
        device.scheduler = &scheduler;
        ssi.set_irq_line([this](bool level) { line = level; });
    }
    // The sink outlives the fixture, so it is taken out again here.
    ~SsiTest() override { sim::set_guest_error_sink(nullptr); }

    // Leaves the port disabled: CR1 is cleared before the clock and frame settings change, and the
    // test calls enable() when it is ready. The frame width is stored less one, so the defaults
    // write (61 << 8) | 7 = 0x3D07 to CR0.
    void configure(std::uint32_t cpsr = 2, std::uint32_t scr = 61, unsigned bits = 8)
    {
        ssi.write(Ssi::kCr1, 0, 4);
        ssi.write(Ssi::kCpsr, cpsr, 4);
        ssi.write(Ssi::kCr0, (scr << 8) | (bits - 1), 4);
    }
    // Writes the whole of CR1, so extra bits such as loopback arrive together with the enable, and
    // a plain enable() clears them.
    void enable(std::uint32_t extra = 0) { ssi.write(Ssi::kCr1, Ssi::kCr1Sse | extra, 4); }
    std::uint32_t status() { return ssi.read(Ssi::kSr, 4); }

    // The scheduler and clock stay ahead of ssi: members are constructed in declaration order, and
    // ssi is built from both.
    sim::Scheduler scheduler;
    FixedClock clock;
    Ssi ssi{scheduler, clock};
    ScriptedDevice device;
    bool line = false;
};

TEST_F(SsiTest, ResetState)
{
    EXPECT_EQ(status(), Ssi::kSrTfe | Ssi::kSrTnf);
    EXPECT_EQ(ssi.read(Ssi::kRis, 4), Ssi::kIntTx) << "an empty transmit FIFO is below half";
    EXPECT_EQ(ssi.read(0xFE0, 4), 0x22u);
}

TEST_F(SsiTest, FrameTimeFromPrescalerAndClockRate)
{
    struct Case {
        std::uint32_t cpsr, scr;
        unsigned bits;
        Picos frame;
    };
    const Case cases[] = {
        {2, 61, 8, kSlowByte},
        {2, 0, 8, 320'000},             // 25 MHz: 40 ns a bit
        {2, 1, 8, 640'000},             // 12.5 MHz, the driver's fast rate
        {2, 61, 16, 2 * kSlowByte},
        {254, 255, 4, 4 * 1'300'480'000ULL},  // 65024 clocks a bit
    };
    for (const Case& c : cases) {
        // A fresh scheduler and port per case start the time at 0, so the recorded times compare
        // directly with one and two frame lengths.
        sim::Scheduler s;
        Ssi port{s, clock};
        ScriptedDevice dev;
        dev.scheduler = &s;
        port.set_device(&dev);
        port.write(Ssi::kCpsr, c.cpsr, 4);
        port.write(Ssi::kCr0, (c.scr << 8) | (c.bits - 1), 4);
        port.write(Ssi::kCr1, Ssi::kCr1Sse, 4);
        port.write(Ssi::kDr, 0x5, 4);
        port.write(Ssi::kDr, 0x6, 4);
        // Long enough for the slowest case: 254 x 256 = 65024 clocks is 1.30048 ms a bit, so two
        // 4-bit frames end at about 10.4 ms.
        s.advance_to(sim::from_ms(20));
        ASSERT_EQ(dev.times.size(), 2u);
        EXPECT_EQ(dev.times[0], c.frame) << "prescale " << c.cpsr << " rate " << c.scr;
        EXPECT_EQ(dev.times[1], 2 * c.frame) << "frames follow back to back";
        EXPECT_EQ(dev.widths[0], c.bits);
    }
}

TEST_F(SsiTest, ExchangesInOrderWithTheDevice)
{
    configure();
    ssi.set_device(&device);
    device.answers = {0x11, 0x22, 0x33, 0x44, 0x55};
    enable();
    for (std::uint32_t b : {0x40u, 0x00u, 0x00u, 0x00u, 0x95u}) {
        ssi.write(Ssi::kDr, b, 4);
    }
    scheduler.advance_to(kSlowByte - 1);
    EXPECT_FALSE(status() & Ssi::kSrRne) << "nothing before the first frame is out";
    scheduler.advance_to(5 * kSlowByte);
    EXPECT_EQ(device.seen, (std::vector<std::uint16_t>{0x40, 0x00, 0x00, 0x00, 0x95}));
    std::vector<std::uint32_t> got;
    // Draining until the flag drops, not for a fixed five reads, makes a surplus frame show up in
    // the comparison.
    while (status() & Ssi::kSrRne) {
        got.push_back(ssi.read(Ssi::kDr, 4));
    }
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST_F(SsiTest, PutThenGetByteAtATime)
{
    // The SD driver's pattern: one byte out, wait for one byte in.
    configure(2, 1);
    ssi.set_device(&device);
    // 300 bytes go well past the depth of the FIFOs and wrap the 8-bit pattern once, at k = 256.
    for (int k = 0; k < 300; ++k) {
        device.answers.push_back(static_cast<std::uint16_t>(k & 0xFF));
    }
    enable();
    for (int k = 0; k < 300; ++k) {
        ASSERT_TRUE(status() & Ssi::kSrTnf);
        // Sends the complement of the expected answer, so a port that merely echoed its output
        // would fail. For k = 1 that is 0xFE.
        ssi.write(Ssi::kDr, static_cast<std::uint32_t>(k & 0xFF) ^ 0xFF, 4);
        // At prescale 2, rate 1 a byte takes 640 ns, so the eleventh 60 ns step, at 660 ns, finds
        // it.
        while (!(status() & Ssi::kSrRne)) {
            scheduler.advance_to(scheduler.now() + 60'000);  // a few register accesses
        }
        ASSERT_EQ(ssi.read(Ssi::kDr, 4), static_cast<std::uint32_t>(k & 0xFF));
    }
    EXPECT_EQ(device.seen.size(), 300u);
    EXPECT_EQ(device.seen[1], 0xFE);
}

TEST_F(SsiTest, NoDeviceReadsThePullUps)
{
    for (unsigned bits : {8u, 16u, 4u}) {
        sim::Scheduler s;
        Ssi port{s, clock};
        port.write(Ssi::kCpsr, 2, 4);
        port.write(Ssi::kCr0, bits - 1, 4);
        port.write(Ssi::kCr1, Ssi::kCr1Sse, 4);
        // Zeros go out, so the all-ones result cannot be an echo of the transmitted word.
        port.write(Ssi::kDr, 0, 4);
        s.advance_to(sim::from_ms(1));
        EXPECT_EQ(port.read(Ssi::kDr, 4), (1u << bits) - 1) << bits << "-bit frames";
    }
}

TEST_F(SsiTest, FifoFlags)
{
    configure();
    ssi.set_device(&device);
    // configure() left the port disabled, so nothing drains. Seven words in eight places leave the
    // FIFO neither empty nor full.
    for (int k = 0; k < 7; ++k) {
        ssi.write(Ssi::kDr, k, 4);
    }
    EXPECT_EQ(status(), Ssi::kSrTnf | Ssi::kSrBsy) << "queued while disabled";
    ssi.write(Ssi::kDr, 7, 4);
    EXPECT_EQ(status(), Ssi::kSrBsy) << "transmit FIFO full";
    ssi.write(Ssi::kDr, 8, 4);  // lost
    EXPECT_FALSE(g_guest_errors.empty());
    enable();
    EXPECT_TRUE(status() & Ssi::kSrTnf) << "the first frame left the FIFO";
    scheduler.advance_to(kSlowByte);
    EXPECT_TRUE(status() & Ssi::kSrRne);
    scheduler.advance_to(8 * kSlowByte - 1);
    EXPECT_TRUE(status() & Ssi::kSrBsy);
    scheduler.advance_to(8 * kSlowByte);
    // All eight frames are in and none has been read, so the receive FIFO is full at the moment
    // the transmitter goes idle.
    EXPECT_EQ(status(), Ssi::kSrTfe | Ssi::kSrTnf | Ssi::kSrRne | Ssi::kSrRff);
    // Eight, not nine: the word written to the full FIFO never reached the device.
    EXPECT_EQ(device.seen.size(), 8u);
}

TEST_F(SsiTest, ReceiveOverrunLosesTheNewFrame)
{
    configure();
    ssi.set_device(&device);
    device.answers = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    enable();
    for (int k = 0; k < 8; ++k) {
        ssi.write(Ssi::kDr, 0xFF, 4);
    }
    // Eight unread frames fill the receive FIFO exactly, which is not yet an overrun; the ninth
    // one below is.
    scheduler.advance_to(8 * kSlowByte);
    EXPECT_FALSE(ssi.read(Ssi::kRis, 4) & Ssi::kIntRor);
    ssi.write(Ssi::kIm, Ssi::kIntRor, 4);
    ssi.write(Ssi::kDr, 0xFF, 4);
    scheduler.advance_to(9 * kSlowByte);
    EXPECT_TRUE(ssi.read(Ssi::kRis, 4) & Ssi::kIntRor);
    EXPECT_TRUE(line);
    // The queued answers 1 to 8 survive in order, and the 9 is the one dropped.
    for (std::uint32_t expected = 1; expected <= 8; ++expected) {
        EXPECT_EQ(ssi.read(Ssi::kDr, 4), expected);
    }
    EXPECT_FALSE(status() & Ssi::kSrRne);
    ssi.write(Ssi::kIcr, Ssi::kIntRor, 4);
    EXPECT_FALSE(line);
}

TEST_F(SsiTest, FifoLevelAndTimeoutInterrupts)
{
    configure();
    ssi.set_device(&device);
    // Only the receive interrupt is unmasked. The transmit one is already raised by the empty FIFO
    // and would hold the line high from the start.
    ssi.write(Ssi::kIm, Ssi::kIntRx, 4);
    enable();
    for (int k = 0; k < 4; ++k) {
        ssi.write(Ssi::kDr, 0, 4);
    }
    scheduler.advance_to(4 * kSlowByte - 1);
    EXPECT_FALSE(line);
    scheduler.advance_to(4 * kSlowByte);
    EXPECT_TRUE(line) << "receive FIFO half full";
    // One read leaves three frames, below the half-full level of four, and the line drops without
    // a write to ICR.
    ssi.read(Ssi::kDr, 4);
    EXPECT_FALSE(line);

    // Three frames wait, the port idles: 32 bit periods later, the timeout.
    ssi.write(Ssi::kIm, Ssi::kIntRt, 4);
    const Picos bit = kSlowByte / 8;
    // The fourth frame ended at this same instant, so the idle time counts from here: 32 x 2.48 us
    // = 79.36 us.
    const Picos read_at = scheduler.now();
    scheduler.advance_to(read_at + 32 * bit - 1);
    EXPECT_FALSE(line);
    scheduler.advance_to(read_at + 32 * bit);
    EXPECT_TRUE(line);
    // Clears the timeout although three frames are still waiting.
    ssi.write(Ssi::kIcr, Ssi::kIntRt, 4);
    EXPECT_FALSE(line);

    ssi.write(Ssi::kIm, Ssi::kIntTx, 4);
    EXPECT_TRUE(line) << "the transmit FIFO is empty";
}

TEST_F(SsiTest, LoopbackReturnsWhatWasSent)
{
    configure(2, 0, 16);
    // Attached only to show that loopback bypasses it: the device must see no frame.
    ssi.set_device(&device);
    enable(Ssi::kCr1Lbm);
    ssi.write(Ssi::kDr, 0xBEEF, 4);
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_EQ(ssi.read(Ssi::kDr, 4), 0xBEEFu);
    EXPECT_TRUE(device.seen.empty());
}

TEST_F(SsiTest, DisablingStopsAfterTheCurrentFrame)
{
    configure();
    ssi.set_device(&device);
    enable();
    ssi.write(Ssi::kDr, 1, 4);
    ssi.write(Ssi::kDr, 2, 4);
    // Halfway through the first frame, with the second word still queued.
    scheduler.advance_to(kSlowByte / 2);
    ssi.write(Ssi::kCr1, 0, 4);
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_EQ(device.seen, (std::vector<std::uint16_t>{1}));
    // No new write follows: the word left in the FIFO goes out once the port is enabled again.
    enable();
    scheduler.advance_to(sim::from_ms(2));
    EXPECT_EQ(device.seen, (std::vector<std::uint16_t>{1, 2}));
}

TEST_F(SsiTest, ReportsTheClockMode)
{
    // Both clock bits together are SPI mode 3, and neither is mode 0. The 7 selects 8-bit frames.
    ssi.write(Ssi::kCr0, Ssi::kCr0Spo | Ssi::kCr0Sph | 7, 4);
    EXPECT_EQ(ssi.spi_mode(), 3u);
    ssi.write(Ssi::kCr0, 7, 4);
    EXPECT_EQ(ssi.spi_mode(), 0u);
}

TEST_F(SsiTest, UnmodelledModesAreLoud)
{
    configure();
    EXPECT_THROW(ssi.write(Ssi::kCr1, Ssi::kCr1Sse | Ssi::kCr1Ms, 4), sim::Unmodelled);
    ssi.write(Ssi::kCr1, 0, 4);
    // Accepted while the port is disabled; the throw comes from the enable that follows.
    ssi.write(Ssi::kCr0, (1u << 4) | 7, 4);  // TI frame format
    EXPECT_THROW(enable(), sim::Unmodelled);
    // Configuring a slave while disabled is fine.
    ssi.write(Ssi::kCr1, 0, 4);
    ssi.write(Ssi::kCr0, 7, 4);
    EXPECT_NO_THROW(ssi.write(Ssi::kCr1, Ssi::kCr1Ms | Ssi::kCr1Sod, 4));
}

TEST_F(SsiTest, ZeroPrescalerClocksNothing)
{
    // configure() is not used because it would set a prescaler; here CPSR is left as it was after
    // reset.
    ssi.write(Ssi::kCr0, 7, 4);
    ssi.set_device(&device);
    enable();
    ssi.write(Ssi::kDr, 1, 4);
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_TRUE(device.seen.empty());
    EXPECT_FALSE(g_guest_errors.empty());
}

}  // namespace
