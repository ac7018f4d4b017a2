// The SD card model driven byte by byte as an SPI host would, on a stepped
// clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/board/block_store.h"
#include "sim/board/sd_card.h"
#include "sim/core/scheduler.h"
#include "tests/sim/sd_card/sd_image.h"

namespace {

using sim::SdCard;
using Type = SdCard::Type;
using Fault = SdCard::Fault;
using sd_test::ImageFile;
using sd_test::kSector;

// Plays the SPI host against a simulated SD card and checks the replies, the stored sectors and
// the injected faults. Host turns commands and data blocks into single-byte exchanges, and Rig
// ties one to a card, an image file and a scheduler. Simulated time moves only when a byte is
// exchanged or a test advances the scheduler, so initialisation and programming delays pass by
// clocking or by an explicit jump. Most transfer tests first run Host::identify, because the card
// must leave its idle state before it takes reads and writes.
constexpr sim::Picos kByteTime = sim::from_us(1);

// Both delays are short enough to poll through yet long against the 1 us byte: 2 ms of write busy
// is about 2000 bytes of 0x00. Fields not set here keep the model's defaults.
SdCard::Timing test_timing()
{
    SdCard::Timing timing;
    timing.init_time = sim::from_ms(5);
    timing.write_busy = sim::from_ms(2);
    return timing;
}

// The SPI host: one exchange per byte, 1 us each.
class Host {
public:
    Host(sim::Scheduler& scheduler, SdCard& card) : m_scheduler(scheduler), m_card(card) {}

    // Time moves before the exchange, so the card sees the clock at the end of the byte. Sending
    // the default 0xFF keeps the data line high, which is how a host clocks out a reply without
    // starting a command.
    std::uint8_t x(std::uint8_t out = 0xFF)
    {
        m_scheduler.advance_to(m_scheduler.now() + kByteTime);
        return static_cast<std::uint8_t>(m_card.exchange(out, 8));
    }

    // What the card returns meanwhile is dropped, so a reply that overlaps the frame would be
    // lost.
    void send(const std::vector<std::uint8_t>& bytes)
    {
        for (std::uint8_t b : bytes) {
            x(b);
        }
    }

    // 80 clocks deselected, then select.
    void power_up()
    {
        // Ten bytes of eight bits give the 80 clocks. They must run deselected, and the select
        // afterwards makes a falling edge that selections() counts.
        m_card.set_selected(false);
        for (int i = 0; i < 10; ++i) {
            x();
        }
        m_card.set_selected(true);
    }

    // Sends a command with a valid checksum (or `crc` as given) and returns
    // the first byte with bit 7 clear within 10, else 0xFF.
    std::uint8_t cmd(unsigned index, std::uint32_t arg, int crc = -1)
    {
        // The frame is 0x40 plus the index, the argument with its high byte first, then the
        // checksum byte. CMD8 with 0x1AA goes out as 48 00 00 01 AA 87.
        std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(0x40 | index), static_cast<std::uint8_t>(arg >> 24),
                                           static_cast<std::uint8_t>(arg >> 16), static_cast<std::uint8_t>(arg >> 8),
                                           static_cast<std::uint8_t>(arg)};
        // The 7-bit checksum sits above an end bit of 1, so 0x4A for CMD0 becomes 0x95. A given
        // `crc` is sent as the whole byte, end bit included; only a negative value asks for the
        // computed one.
        frame.push_back(crc >= 0 ? static_cast<std::uint8_t>(crc)
                                 : static_cast<std::uint8_t>((sim::sd_crc7(frame.data(), 5) << 1) | 1));
        send(frame);
        for (int i = 0; i < 10; ++i) {
            const std::uint8_t r = x();
            if (!(r & 0x80)) {
                return r;
            }
        }
        // A real R1 has bit 7 clear, so 0xFF cannot be mistaken for an answer.
        return 0xFF;
    }

    std::vector<std::uint8_t> receive(unsigned n)
    {
        std::vector<std::uint8_t> bytes;
        for (unsigned i = 0; i < n; ++i) {
            bytes.push_back(x());
        }
        return bytes;
    }

    // Waits (up to 1000 bytes) for a data token and reads `size` bytes and
    // the CRC; returns the token seen.
    std::uint8_t read_block(std::vector<std::uint8_t>& data, unsigned size, std::uint16_t* crc = nullptr)
    {
        // 0xFF is the idle line and means keep polling. Any other byte ends the wait, so an error
        // token is returned as it came, and a timeout returns 0xFF. In both cases `data` and `crc`
        // are left untouched.
        std::uint8_t token = 0xFF;
        for (int i = 0; i < 1000 && token == 0xFF; ++i) {
            token = x();
        }
        if (token != 0xFE) {
            return token;
        }
        data = receive(size);
        // The two CRC bytes are clocked out even when the caller doesn't want them; otherwise they
        // would be taken for the start of whatever follows.
        const auto c = receive(2);
        if (crc) {
            *crc = static_cast<std::uint16_t>((c[0] << 8) | c[1]);
        }
        return token;
    }

    // Data block with a valid CRC (unless `bad_crc`); returns the data
    // response.
    std::uint8_t write_block(std::uint8_t token, const std::vector<std::uint8_t>& data, bool bad_crc = false)
    {
        // 0xFE starts a single block and 0xFC one block of a multiple write. The caller chooses,
        // and must also call wait_not_busy before the next block, since this returns right after
        // the data response.
        x(token);
        send(data);
        std::uint16_t crc = sim::sd_crc16(data.data(), data.size());
        // Flipping the lowest bit is enough to make the CRC wrong while the data stays intact.
        if (bad_crc) {
            crc ^= 1;
        }
        x(static_cast<std::uint8_t>(crc >> 8));
        x(static_cast<std::uint8_t>(crc));
        return x();
    }

    // Bytes of 0x00 before the card lets the line go (up to `limit`).
    unsigned wait_not_busy(unsigned limit = 100000)
    {
        unsigned n = 0;
        // The 0xFF that ends the wait is consumed but not counted, so 0 means the line was already
        // free. A result equal to `limit` means it gave up. The default of 100000 bytes is 100 ms,
        // far beyond the 2 ms programming time.
        while (x() != 0xFF && n < limit) {
            ++n;
        }
        return n;
    }

    // Identification as the panel's driver does it; true once ready.
    bool identify(Type type)
    {
        // Starting from the power-up clocks lets the same call serve a new card and one that was
        // just put back.
        power_up();
        if (cmd(0, 0) != 0x01) {
            return false;
        }
        // Only version 2 cards know CMD8; the other kinds refuse it, as the IdentCase table shows.
        // The four bytes after R1 are read so that they don't run into the next command.
        if (type == Type::sdhc || type == Type::sdsc) {
            if (cmd(8, 0x1AA) != 0x01) {
                return false;
            }
            receive(4);
        }
        // The card answers 0x01 while it initialises, so the request is repeated. One round takes
        // at least 7 us, which makes the loop's bound much longer than the 5 ms of init_time.
        for (int i = 0; i < 100000; ++i) {
            std::uint8_t r;
            if (type == Type::mmc) {
                r = cmd(1, 0);
            } else {
                // CMD55 marks the next command as an application command, so it has to be sent
                // again before each CMD41. Bit 30 of the argument tells the card that the host
                // handles high capacity.
                cmd(55, 0);
                r = cmd(41, type == Type::sdhc ? 0x40000000 : 0);
            }
            if (r == 0) {
                return true;
            }
        }
        return false;
    }

private:
    sim::Scheduler& m_scheduler;
    SdCard& m_card;
};

// High capacity cards take sector numbers, the others byte offsets. Sector 5 is 5 on the one and
// 2560 on the other. The product has to fit 32 bits: the largest byte-addressed card here has 4 <<
// 20 sectors, and the address just past its end is 2^31.
std::uint32_t address_of(Type type, std::uint32_t sector)
{
    return type == Type::sdhc ? sector : sector * kSector;
}

std::vector<std::uint8_t> filled(std::uint8_t value)
{
    return std::vector<std::uint8_t>(kSector, value);
}

// Sector count as the CSD says, decoded by the layouts' own formulas.
std::uint64_t csd_sectors(const std::vector<std::uint8_t>& csd)
{
    // Bit 127 is the top bit of the first byte, so bit 127 maps to csd[0] and bit 0 to csd[15].
    // The loop tests before it decrements, which lets the unsigned counter reach a `lo` of 0
    // without wrapping.
    auto bits = [&csd](unsigned hi, unsigned lo) {
        std::uint64_t value = 0;
        for (unsigned bit = hi + 1; bit-- > lo;) {
            value = (value << 1) | ((csd[15 - bit / 8] >> (bit % 8)) & 1u);
        }
        return value;
    };
    // Structure 1 counts in steps of 1024 sectors: a field of 3 means 4096 sectors.
    if (bits(127, 126) == 1) {
        return (bits(69, 48) + 1) * 1024;
    }
    // The older layout is a size, a multiplier and a block length, all shifted together. At the
    // top, 4096 << 9 << 10 is 2^31 bytes, or 4 << 20 sectors.
    const std::uint64_t bytes = (bits(73, 62) + 1) << (bits(49, 47) + 2) << bits(83, 80);
    return bytes / kSector;
}

// The member order matters. The image must exist before the card's store opens its path, and the
// scheduler before the card and the host that refer to it. Destruction runs backwards, so the file
// is removed last.
struct Rig {
    explicit Rig(Type type, std::uint64_t sectors = 2048, bool sparse = false)
        : image(sectors, sparse),
          card(scheduler, type, sd_test::file_store(image.path()), test_timing()),
          host(scheduler, card)
    {
    }
    ImageFile image;
    sim::Scheduler scheduler;
    SdCard card;
    Host host;
};

TEST(SdCardChecksums, KnownAnswers)
{
    // The checksum covers the five bytes before it, and the results are the bare 7 bits: 0x4A
    // shifted left with the end bit set is 0x95.
    const std::uint8_t cmd0[] = {0x40, 0, 0, 0, 0};
    const std::uint8_t cmd8[] = {0x48, 0, 0, 0x01, 0xAA};
    const std::uint8_t cmd17[] = {0x51, 0, 0, 0, 0};
    EXPECT_EQ(sim::sd_crc7(cmd0, 5), 0x4A);  // the 0x95 byte
    EXPECT_EQ(sim::sd_crc7(cmd8, 5), 0x43);  // the 0x87 byte
    EXPECT_EQ(sim::sd_crc7(cmd17, 5), 0x2A);
    const auto ones = filled(0xFF);
    EXPECT_EQ(sim::sd_crc16(ones.data(), ones.size()), 0x7FA1);
}

TEST(SdCardModel, AnswersOnlyAfterPowerUpClocksAndAValidCmd0)
{
    Rig rig(Type::sdhc);
    rig.card.set_selected(true);
    EXPECT_EQ(rig.host.cmd(0, 0), 0xFF) << "no clocks after power-up yet";

    rig.host.power_up();
    EXPECT_EQ(rig.host.cmd(0, 0, 0x01), 0xFF) << "bad checksum in native mode";
    EXPECT_EQ(rig.host.cmd(17, 0), 0xFF) << "native mode knows no SPI commands";
    EXPECT_EQ(rig.host.cmd(0, 0), 0x01);

    // Deselected, the card ignores the bus and leaves the line high.
    rig.card.set_selected(false);
    EXPECT_EQ(rig.host.cmd(0, 0), 0xFF);

    // Each falling edge of the select line counts once, a held one not again.
    rig.card.set_selected(false);
    // One edge came from the select at the start of the test and one from power_up.
    EXPECT_EQ(rig.card.selections(), 2u);
    rig.card.set_selected(true);
    rig.card.set_selected(true);
    EXPECT_EQ(rig.card.selections(), 3u);
}

// What differs between the kinds while they identify themselves. In R1, 0x01 is idle and 0x04 an
// illegal command, so 0x05 is an idle card refusing. In the OCR, bit 31 says that power-up is done
// and bit 30 that the card is high capacity, hence 0xC0 against 0x80 in the top byte.
struct IdentCase {
    Type type;
    std::uint8_t cmd8_r1;
    std::uint8_t cmd55_r1;
    std::uint32_t ocr_ready;
};

class SdCardIdentification : public ::testing::TestWithParam<IdentCase> {};

TEST_P(SdCardIdentification, RespondsAsItsKind)
{
    const IdentCase c = GetParam();
    Rig rig(c.type);
    Host& host = rig.host;
    host.power_up();
    ASSERT_EQ(host.cmd(0, 0), 0x01);

    EXPECT_EQ(host.cmd(8, 0x1AA), c.cmd8_r1);
    if (c.cmd8_r1 == 0x01) {
        EXPECT_EQ(host.receive(4), (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xAA})) << "R7 echo";
        // A second pattern shows that the card returns what it was sent and not a fixed 0xAA.
        EXPECT_EQ(host.cmd(8, 0x15A) & 0x01, 0x01);
        EXPECT_EQ(host.receive(4)[3], 0x5A) << "the check pattern comes back";
        EXPECT_EQ(host.cmd(8, 0x1AA), 0x01);
        host.receive(4);
    }

    // Before identification: OCR without the power-up bit, no CSD.
    ASSERT_EQ(host.cmd(58, 0), 0x01);
    auto ocr = host.receive(4);
    EXPECT_EQ(ocr[0] & 0x80, 0);
    EXPECT_EQ(host.cmd(9, 0), 0x05);

    EXPECT_EQ(host.cmd(55, 0), c.cmd55_r1);
    const bool mmc = c.type == Type::mmc;
    const std::uint32_t hcs = c.type == Type::sdhc ? 0x40000000 : 0;
    auto op_cond = [&] {
        if (mmc) {
            return host.cmd(1, 0);
        }
        host.cmd(55, 0);
        return host.cmd(41, hcs);
    };
    if (mmc) {
        EXPECT_EQ(host.cmd(41, 0), 0x05) << "MMC knows no ACMD41";
    }
    EXPECT_EQ(op_cond(), 0x01) << "idle for a while after the first request";
    // The first request started the initialisation. A jump of the full init_time from here is
    // certain to end it.
    rig.scheduler.advance_to(rig.scheduler.now() + sim::from_ms(5));
    EXPECT_EQ(op_cond(), 0x00);

    ASSERT_EQ(host.cmd(58, 0), 0x00);
    ocr = host.receive(4);
    // The first byte is widened before the shift because a plain byte promotes to signed int, and
    // 0xC0 << 24 would not fit there.
    EXPECT_EQ((std::uint32_t{ocr[0]} << 24) | (ocr[1] << 16) | (ocr[2] << 8) | ocr[3], c.ocr_ready);
    EXPECT_EQ(host.cmd(16, 512), 0x00);
    EXPECT_EQ(host.cmd(16, 1024), 0x40);
    EXPECT_EQ(host.cmd(63, 0), 0x04) << "unknown command";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SdCardIdentification,
                         ::testing::Values(IdentCase{Type::sdhc, 0x01, 0x01, 0xC0FF8000},
                                           IdentCase{Type::sdsc, 0x01, 0x01, 0x80FF8000},
                                           IdentCase{Type::sdv1, 0x05, 0x01, 0x80FF8000},
                                           IdentCase{Type::mmc, 0x05, 0x05, 0x80FF8000}));

TEST(SdCardModel, HighCapacityCardStaysIdleWithoutHcsOrCmd8)
{
    struct Case {
        bool cmd8;
        std::uint32_t acmd41_arg;
        const char* what;
    };
    // Each case gets a fresh card, since a CMD8 accepted in one would carry over to the next.
    for (const Case c : {Case{true, 0, "CMD8 but no HCS"}, Case{false, 0x40000000, "HCS but no CMD8"},
                         Case{false, 0, "neither"}}) {
        Rig rig(Type::sdhc);
        rig.host.power_up();
        ASSERT_EQ(rig.host.cmd(0, 0), 0x01);
        if (c.cmd8) {
            ASSERT_EQ(rig.host.cmd(8, 0x1AA), 0x01);
            rig.host.receive(4);
        }
        for (int i = 0; i < 3; ++i) {
            rig.host.cmd(55, 0);
            EXPECT_EQ(rig.host.cmd(41, c.acmd41_arg), 0x01) << c.what;
            // 10 ms is twice the init_time, so from the second try on a 0x01 can't be put down to
            // initialisation still running.
            rig.scheduler.advance_to(rig.scheduler.now() + sim::from_ms(10));
        }
    }
}

// A host that waits fewer bytes for a response than a card may take is
// caught: the card's answer comes after exactly the filler bytes it is
// set to, for every command.
TEST(SdCardModel, AnswersAfterItsResponseTime)
{
    for (unsigned filler = 1; filler <= SdCard::kMaxResponseBytes; ++filler) {
        Rig rig(Type::sdsc);
        SdCard::Timing timing = test_timing();
        timing.response_bytes = filler;
        rig.card.set_timing(timing);
        rig.host.power_up();
        // The frame is sent by hand because cmd() skips the filler bytes that are to be counted
        // here. With a filler of 2 the expected bytes are FF FF 01.
        rig.host.send({0x40, 0, 0, 0, 0, 0x95});
        const auto bytes = rig.host.receive(filler + 1);
        EXPECT_EQ(bytes, [&] {
            std::vector<std::uint8_t> expected(filler, 0xFF);
            expected.push_back(0x01);
            return expected;
        }()) << filler << " filler bytes";
        ASSERT_TRUE(rig.host.identify(Type::sdsc)) << filler;
        ASSERT_EQ(rig.host.cmd(17, 0), 0x00) << filler;
        std::vector<std::uint8_t> data;
        EXPECT_EQ(rig.host.read_block(data, kSector), 0xFE) << filler;
    }
    sim::Scheduler scheduler;
    SdCard card(scheduler, Type::none, nullptr);
    // Values on both sides of the accepted range; a card of type none needs no store for this.
    for (unsigned bad : {0u, 9u}) {
        SdCard::Timing timing;
        timing.response_bytes = bad;
        EXPECT_THROW(card.set_timing(timing), std::invalid_argument) << bad;
    }
}

TEST(SdCardModel, DataResponsesCarryUndefinedTopBits)
{
    Rig rig(Type::sdhc);
    ASSERT_TRUE(rig.host.identify(Type::sdhc));
    ASSERT_EQ(rig.host.cmd(25, 0), 0x00);
    std::vector<std::uint8_t> tops;
    // The low five bits carry the status, 0x05 for accepted. One response might have clear top
    // bits by chance of the sequence, so four are collected and at least one must differ from
    // zero.
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t response = rig.host.write_block(0xFC, filled(0x33));
        EXPECT_EQ(response & 0x1F, 0x05);
        tops.push_back(response & 0xE0);
        rig.host.wait_not_busy();
    }
    rig.host.x(0xFD);
    rig.host.wait_not_busy();
    EXPECT_TRUE(std::any_of(tops.begin(), tops.end(), [](std::uint8_t top) { return top != 0; }))
        << "a driver comparing the whole byte with 0x05 must fail";
}

// The card may be smaller than its image, because the CSD can state only certain sizes. An image
// of 4796 sectors is 4 whole steps of 1024 and a rest of 700, so the card has 4096 sectors.
struct SizeCase {
    Type type;
    std::uint64_t image_sectors;
    std::uint64_t card_sectors;
    unsigned csd_structure;
    bool sparse;
};

class SdCardSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SdCardSize, CsdDescribesTheImage)
{
    const SizeCase c = GetParam();
    Rig rig(c.type, c.image_sectors, c.sparse);
    ASSERT_TRUE(rig.host.identify(c.type));
    EXPECT_EQ(rig.card.sectors(), c.card_sectors);

    ASSERT_EQ(rig.host.cmd(9, 0), 0x00);
    std::vector<std::uint8_t> csd;
    std::uint16_t crc = 0;
    ASSERT_EQ(rig.host.read_block(csd, 16, &crc), 0xFE);
    EXPECT_EQ(crc, sim::sd_crc16(csd.data(), 16));
    EXPECT_EQ(csd[0] >> 6, c.csd_structure);
    EXPECT_EQ(csd_sectors(csd), c.card_sectors);
    // The last byte of the register protects the 15 before it in the same form as a command's
    // checksum byte.
    EXPECT_EQ(csd[15], (sim::sd_crc7(csd.data(), 15) << 1) | 1);

    ASSERT_EQ(rig.host.cmd(10, 0), 0x00);
    std::vector<std::uint8_t> cid;
    ASSERT_EQ(rig.host.read_block(cid, 16), 0xFE);
    EXPECT_EQ(cid[0], 0x4B);
    EXPECT_EQ(cid[15], (sim::sd_crc7(cid.data(), 15) << 1) | 1);

    // The last sector is there, the one after it is not.
    const std::uint32_t last = static_cast<std::uint32_t>(c.card_sectors - 1);
    EXPECT_EQ(rig.host.cmd(17, address_of(c.type, last)), 0x00);
    std::vector<std::uint8_t> data;
    EXPECT_EQ(rig.host.read_block(data, kSector), 0xFE);
    // For images that were rounded down this sector exists in the file, yet the card must refuse
    // it with 0x40, a parameter error.
    EXPECT_EQ(rig.host.cmd(17, address_of(c.type, last + 1)), 0x40);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SdCardSize,
                         ::testing::Values(SizeCase{Type::sdhc, 4096, 4096, 1, false},
                                           SizeCase{Type::sdhc, 4096 + 700, 4096, 1, false},
                                           SizeCase{Type::sdhc, 16u << 20, 16u << 20, 1, true},  // 8 GB
                                           SizeCase{Type::sdsc, 20000, 20000, 0, false},
                                           SizeCase{Type::sdsc, 4u << 20, 4u << 20, 0, true},  // 2 GB
                                           SizeCase{Type::sdv1, 2049, 2048, 0, false},
                                           SizeCase{Type::mmc, 8192, 8192, 2, false}));

TEST(SdCardModel, RejectsImagesItCannotDescribe)
{
    sim::Scheduler scheduler;
    // 100 sectors are less than one 1024-sector step of the high capacity layout.
    ImageFile small(100);
    EXPECT_THROW(SdCard(scheduler, Type::sdhc, sd_test::file_store(small.path())), std::runtime_error);
    // The shift binds tighter than the `|`, so this is 8388608 + 4 sectors, 2048 bytes more than 4
    // GB.
    ImageFile huge(8u << 20 | 4, true);  // just over 4 GB
    EXPECT_THROW(SdCard(scheduler, Type::sdsc, sd_test::file_store(huge.path())), std::runtime_error);
    EXPECT_THROW(sd_test::file_store("/nonexistent/card.img"), std::runtime_error);
    EXPECT_NO_THROW(SdCard(scheduler, Type::none, nullptr));
}

class SdCardTransfers : public ::testing::TestWithParam<Type> {};

TEST_P(SdCardTransfers, ReadsBlocksInDataTokens)
{
    const Type type = GetParam();
    Rig rig(type);
    ASSERT_TRUE(rig.host.identify(type));
    // High capacity cards use 512-byte blocks whatever CMD16 says, so only the other kinds are
    // told.
    if (type != Type::sdhc) {
        ASSERT_EQ(rig.host.cmd(16, 512), 0x00);
    }

    ASSERT_EQ(rig.host.cmd(17, address_of(type, 5)), 0x00);
    std::vector<std::uint8_t> data;
    std::uint16_t crc = 0;
    ASSERT_EQ(rig.host.read_block(data, kSector, &crc), 0xFE);
    EXPECT_EQ(data, sd_test::pattern_sector(5));
    EXPECT_EQ(crc, sim::sd_crc16(data.data(), data.size()));
    EXPECT_EQ(rig.host.receive(4), std::vector<std::uint8_t>(4, 0xFF)) << "nothing after the block";

    ASSERT_EQ(rig.host.cmd(18, address_of(type, 2)), 0x00);
    for (std::uint32_t s = 2; s < 5; ++s) {
        ASSERT_EQ(rig.host.read_block(data, kSector), 0xFE);
        EXPECT_EQ(data, sd_test::pattern_sector(s)) << "sector " << s;
    }
    EXPECT_EQ(rig.host.cmd(12, 0), 0x00);
    EXPECT_GT(rig.host.wait_not_busy(), 0u) << "CMD12 answers R1b: busy follows";
    // A block with its token and CRC takes 515 bytes, so 600 idle bytes leave no room for another
    // one to slip through.
    EXPECT_EQ(rig.host.receive(600), std::vector<std::uint8_t>(600, 0xFF)) << "the stream has stopped";

    if (type != Type::sdhc) {
        // Bytes 2564 to 3075 would cross the end of sector 5 at 3072; 0x20 is the address error.
        EXPECT_EQ(rig.host.cmd(17, 5 * kSector + 4), 0x20) << "a 512-byte block must not straddle sectors";
        // A shorter block length reads part of a sector.
        ASSERT_EQ(rig.host.cmd(16, 8), 0x00);
        ASSERT_EQ(rig.host.cmd(17, 5 * kSector + 16), 0x00);
        ASSERT_EQ(rig.host.read_block(data, 8), 0xFE);
        const auto sector = sd_test::pattern_sector(5);
        EXPECT_EQ(data, std::vector<std::uint8_t>(sector.begin() + 16, sector.begin() + 24));
        // The length of 8 set above is still in force, and that alone makes the write fail.
        EXPECT_EQ(rig.host.cmd(24, 0), 0x40) << "writes need 512-byte blocks";
    }
}

TEST_P(SdCardTransfers, WritesBlocksAndIsBusyAfterEach)
{
    const Type type = GetParam();
    Rig rig(type);
    ASSERT_TRUE(rig.host.identify(type));
    auto expected = rig.image.contents();

    ASSERT_EQ(rig.host.cmd(24, address_of(type, 7)), 0x00);
    // Taken after the command's answer. The block needs 516 bytes, so 516 us plus 2 ms of
    // programming is about 2.5 ms, between the two bounds.
    const sim::Picos start = rig.scheduler.now();
    EXPECT_EQ(rig.host.write_block(0xFE, filled(0xA7)) & 0x1F, 0x05);
    EXPECT_GT(rig.host.wait_not_busy(), 0u);
    EXPECT_GE(rig.scheduler.now() - start, sim::from_ms(2)) << "busy for the programming time";
    EXPECT_LT(rig.scheduler.now() - start, sim::from_ms(3));
    std::fill(expected.begin() + 7 * kSector, expected.begin() + 8 * kSector, 0xA7);
    EXPECT_EQ(rig.image.contents(), expected) << "the block is in the file at once";

    // After CMD55 this announces how many blocks will follow. MMC is left out because it refuses
    // CMD55.
    if (type != Type::mmc) {
        rig.host.cmd(55, 0);
        EXPECT_EQ(rig.host.cmd(23, 2), 0x00);
    }
    ASSERT_EQ(rig.host.cmd(25, address_of(type, 9)), 0x00);
    for (std::uint8_t v : {std::uint8_t{0x11}, std::uint8_t{0x22}}) {
        EXPECT_EQ(rig.host.write_block(0xFC, filled(v)) & 0x1F, 0x05);
        rig.host.wait_not_busy();
    }
    // 0xFD ends the multiple write; the card may go busy once more before it takes commands.
    rig.host.x(0xFD);
    rig.host.wait_not_busy();
    EXPECT_EQ(rig.host.cmd(13, 0), 0x00) << "back in the transfer state";
    std::fill(expected.begin() + 9 * kSector, expected.begin() + 10 * kSector, 0x11);
    std::fill(expected.begin() + 10 * kSector, expected.begin() + 11 * kSector, 0x22);
    EXPECT_EQ(rig.image.contents(), expected);

    // The Rig's default image has 2048 sectors, numbered from 0, so 2048 is the first one outside.
    EXPECT_EQ(rig.host.cmd(24, address_of(type, 2048)), 0x40) << "beyond the card";
    EXPECT_EQ(rig.image.contents(), expected);
}

// The kind's printed name becomes the test's suffix, so it has to be unique and made of characters
// GoogleTest allows.
INSTANTIATE_TEST_SUITE_P(Kinds, SdCardTransfers, ::testing::Values(Type::sdhc, Type::sdsc, Type::sdv1, Type::mmc),
                         [](const auto& info) { return std::string(sim::to_string(info.param)); });

TEST(SdCardModel, ChecksCrcsOnlyWhenAskedTo)
{
    Rig rig(Type::sdhc);
    ASSERT_TRUE(rig.host.identify(Type::sdhc));
    EXPECT_EQ(rig.host.cmd(13, 0, 0x00), 0x00) << "CRC is off in SPI mode";
    EXPECT_EQ(rig.host.cmd(8, 0x1AA, 0x01) & 0x08, 0x08) << "except for CMD8";
    // CMD59 with argument 1 turns checking on. From then on the same CMD13 frame fails with 0x08,
    // and a damaged data block is answered with 0x0B and not stored.
    ASSERT_EQ(rig.host.cmd(59, 1), 0x00);
    EXPECT_EQ(rig.host.cmd(13, 0, 0x00), 0x08);
    ASSERT_EQ(rig.host.cmd(24, 3), 0x00);
    EXPECT_EQ(rig.host.write_block(0xFE, filled(0x5C), true) & 0x1F, 0x0B);
    EXPECT_EQ(rig.image.sector(3), sd_test::pattern_sector(3));
}

TEST(SdCardFaults, NoCardNeverAnswersAndComesBackFresh)
{
    Rig rig(Type::sdhc);
    ASSERT_TRUE(rig.host.identify(Type::sdhc));
    rig.card.set_fault(Fault::no_card);
    EXPECT_EQ(rig.host.cmd(13, 0), 0xFF);
    EXPECT_EQ(rig.host.cmd(0, 0), 0xFF);

    // Put back, it starts from power-up like any card just inserted.
    rig.card.set_fault(Fault::none);
    // Selected without the 80 clocks first, so CMD0 must go unanswered until identify supplies
    // them.
    rig.card.set_selected(true);
    EXPECT_EQ(rig.host.cmd(0, 0), 0xFF);
    EXPECT_TRUE(rig.host.identify(Type::sdhc));

    sim::Scheduler scheduler;
    SdCard empty(scheduler, Type::none, nullptr);
    Host host(scheduler, empty);
    host.power_up();
    EXPECT_EQ(host.cmd(0, 0), 0xFF);
}

TEST(SdCardFaults, BusyCardAnswersOneCommandThenHoldsTheLineLow)
{
    Rig rig(Type::sdsc);
    ASSERT_TRUE(rig.host.identify(Type::sdsc));
    rig.card.set_fault(Fault::busy);
    EXPECT_EQ(rig.host.cmd(17, 0), 0x00);
    // Two seconds pass at once to show that the busy state comes from the fault and not from a
    // timer that runs out.
    rig.scheduler.advance_to(rig.scheduler.now() + sim::from_ms(2000));
    EXPECT_EQ(rig.host.receive(2000), std::vector<std::uint8_t>(2000, 0x00)) << "no data token, only busy";
    rig.card.set_fault(Fault::none);
    EXPECT_EQ(rig.host.wait_not_busy(10), 0u);
    EXPECT_EQ(rig.host.cmd(13, 0), 0x00);
}

TEST(SdCardFaults, BadEchoGivesTheWrongCheckPatternAndKeepsAHighCapacityCardIdle)
{
    Rig rig(Type::sdhc);
    rig.card.set_fault(Fault::bad_echo);
    rig.host.power_up();
    ASSERT_EQ(rig.host.cmd(0, 0), 0x01);
    ASSERT_EQ(rig.host.cmd(8, 0x1AA), 0x01);
    const auto echo = rig.host.receive(4);
    // The third byte echoes the accepted voltage and stays right; only the check pattern in the
    // fourth is wrong.
    EXPECT_EQ(echo[2], 0x01);
    EXPECT_NE(echo[3], 0xAA);
    rig.scheduler.advance_to(rig.scheduler.now() + sim::from_ms(10));
    rig.host.cmd(55, 0);
    EXPECT_EQ(rig.host.cmd(41, 0x40000000), 0x01) << "no interface condition agreed";

    rig.card.set_fault(Fault::none);
    ASSERT_EQ(rig.host.cmd(8, 0x1AA), 0x01);
    EXPECT_EQ(rig.host.receive(4)[3], 0xAA);
}

TEST(SdCardFaults, RefusedWritesLeaveTheImageAlone)
{
    Rig rig(Type::sdhc);
    ASSERT_TRUE(rig.host.identify(Type::sdhc));
    const auto before = rig.image.contents();
    rig.card.set_fault(Fault::write_refused);
    ASSERT_EQ(rig.host.cmd(24, 1), 0x00);
    // 0x0D is the write error response, distinct from the 0x0B of a bad CRC. Both the single and
    // the multiple write must give it.
    EXPECT_EQ(rig.host.write_block(0xFE, filled(0x33)) & 0x1F, 0x0D);
    ASSERT_EQ(rig.host.cmd(25, 2), 0x00);
    EXPECT_EQ(rig.host.write_block(0xFC, filled(0x44)) & 0x1F, 0x0D);
    rig.host.x(0xFD);
    EXPECT_EQ(rig.image.contents(), before);
    EXPECT_EQ(rig.card.blocks_written(), 0u);
}

// The card on a store in memory, as the in-process firmware tests keep it;
// a store that refuses writes is a card whose every write fails.
TEST(SdCardStore, RamStoreHoldsWhatTheCardAcceptedAndAReadOnlyOneRefuses)
{
    for (bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "writable");
        sim::Scheduler scheduler;
        std::vector<std::uint8_t> bytes(2048 * kSector);
        for (std::uint32_t s = 0; s < 2048; ++s) {
            const auto sector = sd_test::pattern_sector(s);
            std::copy(sector.begin(), sector.end(), bytes.begin() + s * kSector);
        }
        auto owned = std::make_unique<sim::RamBlockStore>(bytes, read_only);
        // Taken before the move. Moving the unique_ptr hands over ownership but leaves the object
        // where it is, so the reference holds for as long as the card lives.
        const sim::RamBlockStore& store = *owned;
        SdCard card(scheduler, Type::sdhc, std::move(owned), test_timing());
        Host host(scheduler, card);
        ASSERT_TRUE(host.identify(Type::sdhc));
        std::vector<std::uint8_t> data;
        ASSERT_EQ(host.cmd(17, 5), 0x00);
        ASSERT_EQ(host.read_block(data, kSector), 0xFE);
        EXPECT_EQ(data, sd_test::pattern_sector(5));
        ASSERT_EQ(host.cmd(24, 6), 0x00);
        EXPECT_EQ(host.write_block(0xFE, filled(0x5A)) & 0x1F, read_only ? 0x0D : 0x05);
        host.wait_not_busy();
        const std::vector<std::uint8_t> sector6(store.bytes().begin() + 6 * kSector,
                                                store.bytes().begin() + 7 * kSector);
        EXPECT_EQ(sector6, read_only ? sd_test::pattern_sector(6) : filled(0x5A));
    }
}

TEST(SdCardFaults, PowerCutKeepsExactlyTheBlocksWrittenBeforeIt)
{
    Rig rig(Type::sdhc);
    ASSERT_TRUE(rig.host.identify(Type::sdhc));
    auto expected = rig.image.contents();
    // The 2 is the number of writes that still succeed; the third finds the card dead.
    rig.card.set_fault(Fault::power_cut, 2);

    ASSERT_EQ(rig.host.cmd(25, 20), 0x00);
    std::vector<std::uint8_t> responses;
    for (std::uint8_t v = 1; v <= 4; ++v) {
        responses.push_back(rig.host.write_block(0xFC, filled(v)));
        // On a dead card this returns at once, because the line reads 0xFF.
        rig.host.wait_not_busy();
    }
    rig.host.x(0xFD);
    EXPECT_EQ(responses[0] & 0x1F, 0x05);
    EXPECT_EQ(responses[1] & 0x1F, 0x05) << "the second write completes";
    EXPECT_EQ(responses[2], 0xFF) << "then the card is dead";
    EXPECT_EQ(responses[3], 0xFF);
    EXPECT_EQ(rig.host.cmd(13, 0), 0xFF);

    std::fill(expected.begin() + 20 * kSector, expected.begin() + 21 * kSector, 1);
    std::fill(expected.begin() + 21 * kSector, expected.begin() + 22 * kSector, 2);
    EXPECT_EQ(rig.image.contents(), expected);

    // A cut at once: the very next write is lost.
    rig.card.set_fault(Fault::none);
    ASSERT_TRUE(rig.host.identify(Type::sdhc));
    rig.card.set_fault(Fault::power_cut, 0);
    EXPECT_EQ(rig.host.cmd(24, 30), 0xFF);
    // The response is ignored: the command was never answered, and what counts is that the image
    // stays the same.
    rig.host.write_block(0xFE, filled(9));
    EXPECT_EQ(rig.image.contents(), expected);
}

TEST(SdCardNames, ParseAndPrint)
{
    // Printing and parsing must undo each other for each listed value, since the control requests
    // pass these names as text.
    for (Type t : {Type::sdhc, Type::sdsc, Type::sdv1, Type::mmc, Type::none}) {
        EXPECT_EQ(sim::parse_sd_type(sim::to_string(t)), t);
    }
    for (Fault f : {Fault::none, Fault::no_card, Fault::busy, Fault::write_refused, Fault::power_cut,
                    Fault::bad_echo}) {
        EXPECT_EQ(sim::parse_sd_fault(sim::to_string(f)), f);
    }
    EXPECT_THROW(sim::parse_sd_type("sdxc"), std::invalid_argument);
    EXPECT_THROW(sim::parse_sd_fault("flaky"), std::invalid_argument);
}

}  // namespace
