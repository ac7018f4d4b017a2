// The boot loader model: its vector table in flash, the update entry that
// ends the run with status 3, and the firmware's hand-off to it.
#include "sim/board/bootloader.h"

#include <gtest/gtest.h>

#include "net/swupdate.h"
#include "platform/interrupt.h"
#include "platform/systick.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/cpu.h"
#include "sim/core/diag.h"
#include "sim/core/stop.h"

// C linkage, so the name must match the definition exactly. Firmware code reaches the boot loader
// through this call.
extern "C" void SimCallAddress(uint32_t ulAddr);

namespace sim {
namespace {

// The tick's control register: bit 0 runs the counter, bit 1 enables its interrupt.
constexpr std::uint32_t kSysTickCtrl = 0xE000E010;

class BootloaderTest : public ::testing::Test {
protected:
    BootloaderTest() : board(BoardConfig{}) {}

    TavrinBoard board;
    // Bound to a part of `board`, so it has to be declared after it.
    Bootloader& bootloader = board.bootloader();
};

// Word 0 is the initial stack pointer, word 1 the reset entry, and 0x2C is word 11, where the
// firmware looks up the update entry.
TEST_F(BootloaderTest, VectorTableIsReadableAtAddressZero)
{
    EXPECT_EQ(board.bus().read(0x2C, 4), Bootloader::kUpdateEntry);
    EXPECT_EQ(board.bus().read(0x00, 4), Bootloader::kInitialStack);
    EXPECT_EQ(board.bus().read(0x04, 4), Bootloader::kResetEntry);
    // Entries carry the Thumb bit.
    EXPECT_EQ(Bootloader::kUpdateEntry & 1, 1u);
    // Narrow reads are little-endian: the byte at 0x2C is the lowest of the word, and the halfword
    // at 0x2E is its upper 16 bits.
    EXPECT_EQ(board.bus().read(0x2C, 1), Bootloader::kUpdateEntry & 0xFF);
    EXPECT_EQ(board.bus().read(0x2E, 2), Bootloader::kUpdateEntry >> 16);
    EXPECT_EQ(board.bus().read(0x800, 4), Bootloader::kErased);
    // The image above it is not the boot loader's.
    EXPECT_THROW(board.bus().read(0x1000, 4), BusFault);
}

TEST_F(BootloaderTest, StoresToFlashAreGuestErrorsAndChangeNothing)
{
    static std::vector<std::string> errors;
    // The sink is global, so it is set back to null at the end of the test.
    set_guest_error_sink([](const std::string& line) { errors.push_back(line); });
    board.bus().write(0x2C, 0x12345679, 4);
    EXPECT_EQ(board.bus().read(0x2C, 4), Bootloader::kUpdateEntry);
    EXPECT_EQ(errors.size(), 1u);
    set_guest_error_sink(nullptr);
}

// The call must leave by throwing `SimStop`; an ordinary return is a failure. The captured text is
// collected after the try block, so both outcomes reach it.
TEST_F(BootloaderTest, CallingTheUpdateEntryReportsAndStopsWithStatus3)
{
    ::testing::internal::CaptureStderr();
    try {
        SimCallAddress(board.bus().read(0x2C, 4));
        ADD_FAILURE() << "the boot loader returned";
    } catch (const SimStop& stop) {
        EXPECT_EQ(stop.status, 3);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("firmware update requested"), std::string::npos) << err;
    EXPECT_TRUE(bootloader.entered());
}

// A non-empty origin adds "from the ..." to the line, an empty one leaves the phrase out. The same
// board is entered twice, so an earlier entry must not block a later one.
TEST_F(BootloaderTest, TheLineNamesWhereTheRequestCameFromWhenTheBoardCanTell)
{
    const struct {
        const char* origin;
        const char* line;
    } cases[] = {
        {"network", "firmware update requested from the network: the boot loader has the panel"},
        {"", "firmware update requested: the boot loader has the panel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        bootloader.set_origin_probe([&] { return std::string(c.origin); });
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(SimCallAddress(Bootloader::kUpdateEntry), SimStop);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
}

// Only the exact update entry is accepted. The list tries the reset entry, the update entry
// without its Thumb bit, an address in the image and zero.
TEST_F(BootloaderTest, CallingAnyOtherAddressIsUnmodelled)
{
    for (std::uint32_t address : {Bootloader::kResetEntry, Bootloader::kUpdateEntry & ~1u, 0x00001001u, 0u}) {
        SCOPED_TRACE(address);
        EXPECT_THROW(SimCallAddress(address), Unmodelled);
    }
    EXPECT_FALSE(bootloader.entered());
}

// A plain `TEST`, so no board exists. Other tests of this process build boards, so this also
// relies on a destroyed board taking its boot loader with it.
TEST(BootloaderAbsent, CallWithNoBootLoaderIsUnmodelled)
{
    EXPECT_THROW(SimCallAddress(Bootloader::kUpdateEntry), Unmodelled);
}

// The firmware's hand-off: every interrupt source off, the tick's interrupt
// off, the tick itself and the processor's mask untouched, then the call
// through word 0x2C.
TEST_F(BootloaderTest, SoftwareUpdateBeginCutsEveryInterruptThenEntersTheBootLoader)
{
    // Points the firmware's driver calls at this board's processor. It is set back to null at the
    // end, since the processor goes away with the fixture.
    set_firmware_cpu(&board.cpu());
    IntEnable(INT_UART1);
    IntEnable(INT_TIMER2B);
    IntEnable(INT_ETHERNET);
    SysTickPeriodSet(500000);
    SysTickIntEnable();
    SysTickEnable();
    // Both enable words must be non-zero beforehand, or finding them zero later would prove
    // nothing.
    ASSERT_NE(board.cpu().enabled_mask(0), 0u);
    ASSERT_NE(board.cpu().enabled_mask(1), 0u);

    // Sampled inside the entry callback, because a check after the stop could not tell whether the
    // interrupts were cut before the call or after it.
    bool interrupts_cut_at_call = false;
    bootloader.set_on_enter([&] {
        interrupts_cut_at_call = board.cpu().enabled_mask(0) == 0 && board.cpu().enabled_mask(1) == 0 &&
                                 (board.bus().read(kSysTickCtrl, 4) & 0x2) == 0;
    });
    ::testing::internal::CaptureStderr();
    // Stays -1 if the hand-off returns without a stop, which fails the check for 3.
    int status = -1;
    try {
        SoftwareUpdateBegin();
    } catch (const SimStop& stop) {
        status = stop.status;
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(interrupts_cut_at_call);
    EXPECT_EQ(board.bus().read(kSysTickCtrl, 4) & 0x1, 0x1u);  // still counting
    EXPECT_FALSE(board.cpu().primask());
    set_firmware_cpu(nullptr);
}

}  // namespace
}  // namespace sim
