// The SD card driver running on the simulated board against the card model:
// identification of every card kind, sector transfers, the control codes,
// the time limits (also inside an interrupt handler) and the failures.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/diskio.h"
#include "drivers/sdcard.h"
#include "platform/interrupt.h"
#include "platform/sysctl.h"
#include "platform/systick.h"
#include "sim/board/sd_card.h"
#include "sim/board/tavrin_board.h"
#include "sim/host/file_block_store.h"
#include "sim/core/cpu.h"
#include "sim/core/diag.h"
#include "sim/mcu/ssi.h"
#include "tests/sim/sd_card/sd_image.h"

namespace {

using sim::SdCard;
using Type = SdCard::Type;
using Fault = SdCard::Fault;
using sd_test::kSector;

// Boots a simulated board with a card model and an image file, then calls the driver's disk
// functions as firmware would. Results are checked from three sides: the return codes, the
// commands the card received and the bytes in the image. The fixture's boot must come before any
// disk call, since it installs the vector table and starts the tick that drives the driver's time
// limits. Time is read from the board's scheduler, so the limits do not depend on the speed of the
// host. Faults set on the card model provoke the failures.
constexpr std::uint32_t kImageSectors = 4096;  // 2 MB

// What the interrupt handlers of the test's vector table do.
unsigned g_ticks;
// Holds a body only while in_handler runs; an empty function would throw if called, hence the test
// in EthernetHandler.
std::function<void()> g_handler_body;

// The driver's time limits count down through disk_timerproc, so they advance by this route only
// while the tick interrupt can be taken.
void TickHandler()
{
    ++g_ticks;
    disk_timerproc();
}

void EthernetHandler()
{
    if (g_handler_body) {
        g_handler_body();
    }
}

// Receives what the simulator reports as errors of the firmware. The kinds test expects none after
// initialisation.
std::vector<std::string> g_guest_errors;

void CollectGuestError(const std::string& line)
{
    g_guest_errors.push_back(line);
}

struct Command {
    unsigned index;
    std::uint32_t arg;
};

class SdDriver : public ::testing::Test {
protected:
    // Builds the board and brings it to the state in which the driver can be called. Without a
    // path it creates an image that the fixture keeps for comparison; with a path, `image` stays
    // null and the test must not use it.
    void boot(Type type, SdCard::Timing timing = {}, std::string path = {})
    {
        if (path.empty()) {
            image = std::make_unique<sd_test::ImageFile>(kImageSectors);
            path = image->path();
        }
        // A copy takes the card type, so `config` itself keeps its defaults.
        sim::BoardConfig with_card = config;
        with_card.sd_type = std::string(sim::to_string(type));
        board = std::make_unique<sim::TavrinBoard>(with_card, std::make_unique<sim::FileBlockStore>(path));
        // Borrowed from the board, so it is valid only as long as `board` holds this object.
        card = &board->sd_card();
        card->set_timing(timing);
        // Entry 15 is the SysTick exception and 58 the Ethernet interrupt. Both are filled in
        // before the table is handed to the CPU and before any interrupt is enabled.
        vectors[15] = &TickHandler;
        vectors[58] = &EthernetHandler;
        board->cpu().set_vector_table(vectors);
        sim::set_firmware_cpu(&board->cpu());
        sim::set_guest_error_sink(&CollectGuestError);

        // As the panel starts: 50 MHz from the PLL, then the 100 Hz tick.
        SysCtlLDOSet(0x1B);
        SysCtlClockSet(0x01C00380);
        // The period is computed from the clock just set: 50000000 / 100 = 500000 clocks, or 10 ms
        // per tick.
        SysTickPeriodSet(SysCtlClockGet() / 100);
        SysTickIntEnable();
        SysTickEnable();
        IntEnable(INT_ETHERNET);
    }

    // The sink and the handler body are globals that outlive the fixture, so they are reset here
    // for the next test.
    void TearDown() override
    {
        sim::set_guest_error_sink(nullptr);
        g_handler_body = nullptr;
    }

    // Runs `body` inside the Ethernet interrupt handler, where the tick
    // cannot run.
    void in_handler(std::function<void()> body)
    {
        // Shows that the handler really ran. Without it, an interrupt that was never taken would
        // skip every check in `body` and the test would still pass.
        bool ran = false;
        g_handler_body = [&] {
            EXPECT_TRUE(board->cpu().in_handler());
            body();
            ran = true;
        };
        // The interrupt has to be taken before this call returns, because the next line empties
        // the body.
        IntTrigger(INT_ETHERNET);
        g_handler_body = nullptr;
        ASSERT_TRUE(ran);
    }

    // Measures simulated time in milliseconds. The scheduler counts in picoseconds, and the
    // difference is taken before the conversion to double so that no precision is lost on large
    // start values.
    double ms_taken(const std::function<void()>& body)
    {
        const sim::Picos start = board->scheduler().now();
        body();
        return static_cast<double>(board->scheduler().now() - start) / sim::kPicosPerMs;
    }

    std::vector<Command> commands() const
    {
        std::vector<Command> list;
        for (const auto& c : card->commands()) {
            list.push_back({c.index, c.arg});
        }
        return list;
    }

    bool sent(unsigned index) const
    {
        const auto& list = card->commands();
        return std::any_of(list.begin(), list.end(), [index](const auto& c) { return c.index == index; });
    }

    // The last command with this index.
    std::uint32_t arg_of(unsigned index) const
    {
        const auto& list = card->commands();
        // Searches from the newest command backwards, so earlier commands with the same index do
        // not matter.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->index == index) {
                return it->arg;
            }
        }
        // A fatal assertion cannot be used in a function that returns a value, so this records the
        // failure and returns 0.
        ADD_FAILURE() << "CMD" << index << " was not sent";
        return 0;
    }

    sim::BoardConfig config;
    std::unique_ptr<sim::TavrinBoard> board;
    std::array<sim::VectorEntry, 80> vectors{};
    std::unique_ptr<sd_test::ImageFile> image;
    SdCard* card = nullptr;
};

std::vector<std::uint8_t> filled(std::uint8_t value, unsigned sectors = 1)
{
    return std::vector<std::uint8_t>(kSector * sectors, value);
}

// What differs between the card kinds, as the driver must show it in the commands it sends.
struct KindCase {
    Type type;
    bool block_addressed;
    bool cmd16;      // version 1 and MMC get the block length
    bool uses_cmd1;  // MMC
};

class SdDriverKinds : public SdDriver, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SdDriverKinds, InitialisesAndMovesSectors)
{
    const KindCase c = GetParam();
    boot(c.type);
    EXPECT_EQ(disk_status(0), STA_NOINIT);
    ASSERT_EQ(disk_initialize(0), 0);
    EXPECT_EQ(disk_status(0), 0);
    // The command log tells which identification path was taken: CMD1 only for MMC, CMD58 only for
    // the two version 2 kinds, and CMD16 only for the others.
    EXPECT_EQ(sent(16), c.cmd16);
    EXPECT_EQ(sent(1), c.uses_cmd1);
    EXPECT_EQ(sent(58), c.type == Type::sdhc || c.type == Type::sdsc);
    EXPECT_TRUE(g_guest_errors.empty()) << g_guest_errors.front();
    // After identification the card is clocked at 12.5 MHz.
    EXPECT_EQ(board->ssi1().bit_time(), sim::from_us(1) / 1000 * 80);

    // High-capacity cards take a sector number and the others a byte address, so sector 6 is sent
    // as 6 or as 6 x 512 = 3072.
    const std::uint32_t scale = c.block_addressed ? 1 : kSector;

    std::vector<std::uint8_t> buffer(kSector);
    ASSERT_EQ(disk_read(0, buffer.data(), 6, 1), RES_OK);
    EXPECT_EQ(buffer, sd_test::pattern_sector(6));
    EXPECT_EQ(arg_of(17), 6 * scale);

    // The log is emptied so that the next transfer can be checked for exactly two commands, the
    // read and the stop.
    card->clear_commands();
    buffer.assign(3 * kSector, 0);
    ASSERT_EQ(disk_read(0, buffer.data(), 10, 3), RES_OK);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::equal(buffer.begin() + i * kSector, buffer.begin() + (i + 1) * kSector,
                               sd_test::pattern_sector(10 + i).begin()))
            << "sector " << 10 + i;
    }
    ASSERT_EQ(commands().size(), 2u);
    EXPECT_EQ(commands()[0].index, 18u);
    EXPECT_EQ(commands()[0].arg, 10 * scale);
    EXPECT_EQ(commands()[1].index, 12u) << "the transfer is stopped";

    // A copy of the whole image, updated along with each write. Comparing all of it later also
    // catches a write that lands in a wrong sector.
    auto expected = image->contents();
    const auto one = filled(0x5E);
    ASSERT_EQ(disk_write(0, one.data(), 20, 1), RES_OK);
    EXPECT_EQ(arg_of(24), 20 * scale);
    std::copy(one.begin(), one.end(), expected.begin() + 20 * kSector);

    card->clear_commands();
    std::vector<std::uint8_t> three(3 * kSector);
    for (unsigned i = 0; i < three.size(); ++i) {
        three[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    ASSERT_EQ(disk_write(0, three.data(), 30, 3), RES_OK);
    EXPECT_EQ(arg_of(25), 30 * scale);
    // ACMD23 is sent as CMD55 followed by CMD23, so the absence of CMD55 shows that the driver did
    // not try it on an MMC card.
    if (c.type == Type::mmc) {
        EXPECT_FALSE(sent(55)) << "MMC knows no ACMD23";
    } else {
        EXPECT_EQ(arg_of(23), 3u) << "pre-erase count";
    }
    std::copy(three.begin(), three.end(), expected.begin() + 30 * kSector);
    EXPECT_EQ(image->contents(), expected);

    // And the driver reads back what it wrote.
    buffer.assign(3 * kSector, 0);
    ASSERT_EQ(disk_read(0, buffer.data(), 30, 3), RES_OK);
    EXPECT_EQ(buffer, three);
    EXPECT_EQ(disk_ioctl(0, CTRL_SYNC, nullptr), RES_OK);

    DWORD sectors = 0;
    ASSERT_EQ(disk_ioctl(0, GET_SECTOR_COUNT, &sectors), RES_OK);
    EXPECT_EQ(sectors, kImageSectors);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SdDriverKinds,
                         ::testing::Values(KindCase{Type::sdhc, true, false, false},
                                           KindCase{Type::sdsc, false, false, false},
                                           KindCase{Type::sdv1, false, true, false},
                                           KindCase{Type::mmc, false, true, true}),
                         [](const auto& info) { return std::string(sim::to_string(info.param.type)); });

TEST_F(SdDriver, SectorCountFollowsTheCsdOfEachLayout)
{
    // 2049 sectors: the version 1 layout states 2048, version 2 needs whole
    // 512 KB units (the image here has 4096 sectors).
    for (Type type : {Type::sdhc, Type::sdv1, Type::mmc}) {
        // These probes have their own scheduler and no board: they check the card model alone,
        // before the driver's answer is compared with it.
        sim::Scheduler scheduler;
        // A 512 KB unit is 1024 sectors, so 5000 sectors hold four whole units and the card
        // reports 4096.
        sd_test::ImageFile file(type == Type::sdhc ? 5000 : 2049);
        SdCard probe(scheduler, type, std::make_unique<sim::FileBlockStore>(file.path()));
        EXPECT_EQ(probe.sectors(), type == Type::sdhc ? 4096u : 2048u);
    }
    boot(Type::mmc);
    ASSERT_EQ(disk_initialize(0), 0);
    DWORD sectors = 0;
    ASSERT_EQ(disk_ioctl(0, GET_SECTOR_COUNT, &sectors), RES_OK);
    EXPECT_EQ(sectors, card->sectors());
}

TEST_F(SdDriver, ControlCodes)
{
    boot(Type::sdhc);
    // Byte 0 is the request and byte 1 the answer. The preset 0xEE shows that the driver really
    // writes the answer.
    BYTE power[2] = {CTRL_POWER_GET, 0xEE};
    WORD size = 0;
    EXPECT_EQ(disk_ioctl(0, GET_SECTOR_SIZE, &size), RES_NOTRDY) << "not yet initialised";
    EXPECT_EQ(disk_ioctl(0, CTRL_POWER, power), RES_OK) << "power works in any state";
    EXPECT_EQ(power[1], 0);

    ASSERT_EQ(disk_initialize(0), 0);
    EXPECT_EQ(disk_ioctl(0, GET_SECTOR_SIZE, &size), RES_OK);
    EXPECT_EQ(size, 512);

    BYTE reg[16] = {};
    ASSERT_EQ(disk_ioctl(0, MMC_GET_CSD, reg), RES_OK);
    EXPECT_TRUE(std::equal(card->csd().begin(), card->csd().end(), reg));
    ASSERT_EQ(disk_ioctl(0, MMC_GET_CID, reg), RES_OK);
    EXPECT_TRUE(std::equal(card->cid().begin(), card->cid().end(), reg));
    BYTE ocr[4] = {};
    ASSERT_EQ(disk_ioctl(0, MMC_GET_OCR, ocr), RES_OK);
    EXPECT_EQ(ocr[0], 0xC0) << "powered up, high capacity";

    power[0] = CTRL_POWER_GET;
    ASSERT_EQ(disk_ioctl(0, CTRL_POWER, power), RES_OK);
    EXPECT_EQ(power[1], 1);
    // The power query gives 0 after this, yet the sync at the end of the test still succeeds, so
    // switching off does not make the drive uninitialised.
    power[0] = CTRL_POWER_OFF;
    ASSERT_EQ(disk_ioctl(0, CTRL_POWER, power), RES_OK);
    power[0] = CTRL_POWER_GET;
    ASSERT_EQ(disk_ioctl(0, CTRL_POWER, power), RES_OK);
    EXPECT_EQ(power[1], 0);
    power[0] = 7;
    EXPECT_EQ(disk_ioctl(0, CTRL_POWER, power), RES_PARERR);

    // No other code: in particular no block (erase unit) size.
    DWORD block = 0;
    // Each value is spelled as a BYTE because the list needs a single element type; plain literals
    // would make it a list of int.
    for (BYTE code : {BYTE{0}, BYTE{5}, BYTE{9}, BYTE{13}, BYTE{0xFF}}) {
        EXPECT_EQ(disk_ioctl(0, code, &block), RES_PARERR) << "code " << int(code);
    }
    EXPECT_EQ(disk_ioctl(1, CTRL_SYNC, nullptr), RES_PARERR);
    EXPECT_EQ(disk_ioctl(0, CTRL_SYNC, nullptr), RES_OK) << "the card still answers";
}

TEST_F(SdDriver, BadArgumentsAndUninitialisedDrive)
{
    boot(Type::sdhc);
    BYTE buffer[kSector];
    EXPECT_EQ(disk_initialize(1), STA_NOINIT);
    EXPECT_EQ(disk_status(1), STA_NOINIT);
    EXPECT_EQ(disk_read(0, buffer, 0, 1), RES_NOTRDY);
    EXPECT_EQ(disk_write(0, buffer, 0, 1), RES_NOTRDY);
    // The refusals above must come from the driver's own state, without a single command to the
    // card.
    EXPECT_TRUE(card->commands().empty());

    ASSERT_EQ(disk_initialize(0), 0);
    EXPECT_EQ(disk_read(0, buffer, 0, 0), RES_PARERR);
    EXPECT_EQ(disk_read(1, buffer, 0, 1), RES_PARERR);
    EXPECT_EQ(disk_write(0, buffer, 0, 0), RES_PARERR);
    EXPECT_EQ(disk_write(1, buffer, 0, 1), RES_PARERR);
    // Sectors count from 0, so kImageSectors is the first one past the end. The error comes from
    // this transfer only, and the drive stays initialised.
    EXPECT_EQ(disk_read(0, buffer, kImageSectors, 1), RES_ERROR) << "beyond the card";
    EXPECT_EQ(disk_status(0), 0);
}

TEST_F(SdDriver, NoCardIsNotReady)
{
    // The socket is silent in two ways: no image configured at all, or a card with an image that
    // is marked as absent.
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "card removed" : "empty socket");
        // Declared before the board so that the file outlives the board that uses it.
        sd_test::ImageFile file(kImageSectors);
        sim::BoardConfig socket = config;
        if (removed) {
            socket.sd_image = file.path();
        }
        // The board is built by hand because boot would always give it a card with an image.
        sim::TavrinBoard local{socket};
        std::array<sim::VectorEntry, 80> table{};
        table[15] = &TickHandler;
        if (removed) {
            local.sd_card().set_fault(Fault::no_card);
        }
        local.cpu().set_vector_table(table);
        sim::set_firmware_cpu(&local.cpu());
        SysCtlClockSet(0x01C00380);
        SysTickPeriodSet(SysCtlClockGet() / 100);
        SysTickIntEnable();
        SysTickEnable();

        // A socket that stays silent is told apart from a card that fails.
        const sim::Picos start = local.scheduler().now();
        EXPECT_EQ(disk_initialize(0), STA_NOINIT | STA_NODISK);
        // Ten milliseconds is far below the one second that a present but idle card is given.
        EXPECT_LT(local.scheduler().now() - start, sim::from_ms(10)) << "given up at once";
        EXPECT_EQ(disk_status(0), STA_NOINIT | STA_NODISK);
        BYTE buffer[kSector];
        EXPECT_EQ(disk_read(0, buffer, 0, 1), RES_NOTRDY);
        BYTE power[2] = {CTRL_POWER_GET, 0xEE};
        disk_ioctl(0, CTRL_POWER, power);
        EXPECT_EQ(power[1], 0) << "power flag dropped after the failed attempt";

        if (removed) {
            // The same board continues, which shows that a failed attempt does not block a later
            // one.
            local.sd_card().set_fault(Fault::none);
            EXPECT_EQ(disk_initialize(0), 0) << "a card put back is found";
            EXPECT_EQ(disk_read(0, buffer, 0, 1), RES_OK);
        }
    }
}

TEST_F(SdDriver, RefusedWritesFail)
{
    boot(Type::sdsc);
    ASSERT_EQ(disk_initialize(0), 0);
    const auto before = image->contents();
    // Single and multiple block writes use different commands, so both are tried while the card
    // refuses data.
    card->set_fault(Fault::write_refused);
    const auto data = filled(0x77, 2);
    EXPECT_EQ(disk_write(0, data.data(), 3, 1), RES_ERROR);
    EXPECT_EQ(disk_write(0, data.data(), 3, 2), RES_ERROR);
    EXPECT_EQ(image->contents(), before);
    card->set_fault(Fault::none);
    EXPECT_EQ(disk_write(0, data.data(), 3, 2), RES_OK) << "the card is usable again";
}

TEST_F(SdDriver, PowerCutDuringAMultipleBlockWrite)
{
    boot(Type::sdhc);
    ASSERT_EQ(disk_initialize(0), 0);
    auto expected = image->contents();
    // The card goes dead after two of the four blocks: sectors 40 and 41 take the new data, while
    // 42 and 43 keep the old.
    card->set_fault(Fault::power_cut, 2);
    std::vector<std::uint8_t> data(4 * kSector);
    for (unsigned i = 0; i < data.size(); ++i) {
        // Each sector gets its own value, 0x80 to 0x83, so a block stored in the wrong place would
        // show.
        data[i] = static_cast<std::uint8_t>(0x80 + i / kSector);
    }
    EXPECT_EQ(disk_write(0, data.data(), 40, 4), RES_ERROR);
    std::copy(data.begin(), data.begin() + 2 * kSector, expected.begin() + 40 * kSector);
    EXPECT_EQ(image->contents(), expected);
    // The status is the driver's remembered state, not a question to the card, so only the read
    // that follows reveals the loss.
    EXPECT_EQ(disk_status(0), 0) << "a lost card is not noticed";
    BYTE buffer[kSector];
    EXPECT_EQ(disk_read(0, buffer, 0, 1), RES_ERROR);
}

// The time limits. A busy card: the next write waits 500 ms for it to be
// ready, in the main loop (the tick counts) and in a handler or with
// interrupts masked (the tick cannot).
TEST_F(SdDriver, BusyCardCostsTheLimitInEveryContext)
{
    boot(Type::sdhc);
    ASSERT_EQ(disk_initialize(0), 0);
    const auto data = filled(0x42);
    card->set_fault(Fault::busy);
    BYTE buffer[kSector];
    EXPECT_EQ(disk_read(0, buffer, 1, 1), RES_ERROR) << "the block never starts";

    double thread_ms = ms_taken([&] { EXPECT_EQ(disk_write(0, data.data(), 5, 1), RES_ERROR); });
    // With a 10 ms tick the first count can come at any moment after the start, so a limit of 500
    // ms may end up to 10 ms early. The handler and masked cases below have no tick to wait for
    // and are held to 499 ms.
    EXPECT_GE(thread_ms, 490.0);
    EXPECT_LE(thread_ms, 502.0);

    double handler_ms = 0;
    unsigned ticks_before = g_ticks;
    in_handler([&] {
        handler_ms = ms_taken([&] { EXPECT_EQ(disk_write(0, data.data(), 5, 1), RES_ERROR); });
        // Proves that the wait ended without the tick, so the driver must have another way to
        // measure time here.
        EXPECT_EQ(g_ticks, ticks_before) << "no tick inside the handler";
    });
    EXPECT_GE(handler_ms, 499.0);
    EXPECT_LE(handler_ms, 502.0);

    // Masking interrupts stops the tick in thread mode too. The sync code waits for the same ready
    // state as a write.
    IntMasterDisable();
    double masked_ms = ms_taken([&] { EXPECT_EQ(disk_ioctl(0, CTRL_SYNC, nullptr), RES_ERROR); });
    IntMasterEnable();
    EXPECT_GE(masked_ms, 499.0);
    EXPECT_LE(masked_ms, 502.0);

    // None of the failed writes may have changed the sector they were aimed at.
    EXPECT_EQ(image->sector(5), sd_test::pattern_sector(5));

    // Trying again: a card that holds the line is there, and no longer
    // counts as initialised.
    EXPECT_EQ(disk_initialize(0), STA_NOINIT);
    EXPECT_EQ(disk_read(0, buffer, 1, 1), RES_NOTRDY);
}

TEST_F(SdDriver, CardThatStaysIdleIsGivenUpAfterOneSecondInAHandler)
{
    boot(Type::sdsc);
    // The card answers commands but never leaves the idle state, so only the time limit can end
    // the initialisation.
    card->set_init_time(SdCard::kNever);
    double ms = 0;
    in_handler([&] { ms = ms_taken([&] { EXPECT_EQ(disk_initialize(0), STA_NOINIT); }); });
    EXPECT_GE(ms, 999.0);
    EXPECT_LE(ms, 1003.0);

    // In the main loop the tick ends it as well.
    ms = ms_taken([&] { EXPECT_EQ(disk_initialize(0), STA_NOINIT); });
    // The margin of 15 ms below the second is wider than one 10 ms tick, by which a tick-based
    // limit can fall short.
    EXPECT_GE(ms, 985.0);
    EXPECT_LE(ms, 1003.0);
}

TEST_F(SdDriver, DataBlockThatNeverStartsIsGivenUpAfter100Ms)
{
    SdCard::Timing slow;
    // At 80 ns per bit, 400000 bytes take 256 ms, so the block would start in the end but long
    // after the limit.
    slow.access_bytes = 400000;  // far more than 100 ms at 12.5 MHz
    boot(Type::sdhc, slow);
    ASSERT_EQ(disk_initialize(0), 0);
    BYTE buffer[kSector];
    double ms = 0;
    // Run in the handler, where no tick can blur the measurement, so the bounds can be as tight as
    // 1 ms either way.
    in_handler([&] { ms = ms_taken([&] { EXPECT_EQ(disk_read(0, buffer, 2, 1), RES_ERROR); }); });
    EXPECT_GE(ms, 99.0);
    EXPECT_LE(ms, 101.0);
}

// The image that `make run` gives the panel, made by mkfs.fat and mcopy.
TEST_F(SdDriver, ReadsTheImageThatMakeSdcardWrites)
{
    // The script is found through this environment variable, so the test fails at once if it is
    // not set.
    const char* source = std::getenv("KEYVANE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // Serves only to get a file name of its own; the script writes to that name with a suffix
    // added.
    sd_test::ImageFile scratch(1);
    const std::string path = scratch.path() + ".img";
    const std::string command = std::string(source) + "/scripts/make-sdcard " + path + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    boot(Type::sdhc, {}, path);
    ASSERT_EQ(disk_initialize(0), 0);
    DWORD sectors = 0;
    ASSERT_EQ(disk_ioctl(0, GET_SECTOR_COUNT, &sectors), RES_OK);
    EXPECT_EQ(sectors, 65536u) << "32 MB";
    std::vector<std::uint8_t> boot_sector(kSector);
    ASSERT_EQ(disk_read(0, boot_sector.data(), 0, 1), RES_OK);
    // A boot sector ends in the bytes 0x55 0xAA, and a FAT16 volume carries its type name at
    // offset 54.
    EXPECT_EQ(boot_sector[510], 0x55);
    EXPECT_EQ(boot_sector[511], 0xAA);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&boot_sector[54]), 5), "FAT16");
    std::remove(path.c_str());
}

TEST(SdFatTime, FixedStampOfTheClockStart)
{
    // 26 February 2008, 14:00:00, as the host's calendar has it.
    const time_t start = 1204034400;
    struct tm expected {};
    // UTC is used so that the result does not depend on the host's time zone.
    gmtime_r(&start, &expected);

    const DWORD stamp = get_fattime();
    EXPECT_EQ(stamp, get_fattime());
    // The stamp packs the date into the upper half and the time into the lower: years since 1980
    // from bit 25, month from 21, day from 16, hour from 11, minute from 5. Here 28, 2 and 26 give
    // 0x385A, and hour 14 gives 0x7000.
    EXPECT_EQ(static_cast<int>(stamp >> 25) + 1980, expected.tm_year + 1900);
    EXPECT_EQ(static_cast<int>((stamp >> 21) & 0xF), expected.tm_mon + 1);
    EXPECT_EQ(static_cast<int>((stamp >> 16) & 0x1F), expected.tm_mday);
    EXPECT_EQ(static_cast<int>((stamp >> 11) & 0x1F), expected.tm_hour);
    EXPECT_EQ(static_cast<int>((stamp >> 5) & 0x3F), expected.tm_min);
    // Seconds are stored halved to fit five bits, so only even values can be represented.
    EXPECT_EQ(static_cast<int>(stamp & 0x1F) * 2, expected.tm_sec);
    EXPECT_EQ(stamp, 0x385A7000u);
}

}  // namespace
