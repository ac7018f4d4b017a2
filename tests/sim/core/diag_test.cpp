/*
 * Checks the diagnostics calls: guest errors reach a replaceable sink as one formatted line,
 * repeats that differ only in their numbers are dropped, fatal mode throws, and hex pads to a
 * least width. A plain function collects the lines in a global vector, which a test clears before
 * it installs the function and compares at the end. Sink and mode outlive a test, so the tests
 * that change them put them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/diag.h"

namespace {

std::vector<std::string> g_lines;
void capture(const std::string& line) { g_lines.push_back(line); }

// Firmware in a loop repeats one mistake at many offsets: it is one report
// per device and kind of message, whatever the numbers in it.
TEST(Diag, GuestErrorsAreLoggedOncePerDeviceAndKind)
{
    g_lines.clear();
    sim::set_guest_error_sink(capture);
    sim::guest_error("uart1", "write to unknown register 0x0F0 ignored");
    sim::guest_error("uart1", "write to unknown register 0x0F4 ignored");
    // hex(12) gives "0x00C": the letter belongs to the number, so this is still the same kind of
    // message and adds no line.
    sim::guest_error("uart1", "write to unknown register " + sim::hex(12) + " ignored");
    sim::guest_error("ssi1", "write to unknown register 0x0F0 ignored");
    sim::guest_error("uart1", "read of unknown register 0x0F0");
    sim::guest_error("uart1", "software trigger of interrupt 70, which does not exist");
    sim::guest_error("uart1", "software trigger of interrupt 71, which does not exist");
    // Notices are not reduced to one: the same text twice gives two lines, without the "guest
    // error" prefix.
    sim::notice("sd_card", "image 'a.img' is read-only; every write will fail");
    sim::notice("sd_card", "image 'a.img' is read-only; every write will fail");
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "guest error: uart1: write to unknown register 0x0F0 ignored",
                           "guest error: ssi1: write to unknown register 0x0F0 ignored",
                           "guest error: uart1: read of unknown register 0x0F0",
                           "guest error: uart1: software trigger of interrupt 70, which does not exist",
                           "sd_card: image 'a.img' is read-only; every write will fail",
                           "sd_card: image 'a.img' is read-only; every write will fail",
                       }));
    sim::set_guest_error_sink(nullptr);
}

TEST(Diag, FatalGuestErrorsAreLoggedThenThrown)
{
    g_lines.clear();
    sim::set_guest_error_sink(capture);
    sim::set_guest_error_mode(sim::GuestErrorMode::fatal);
    EXPECT_THROW(sim::guest_error("ssi1", "frame size 3 bits"), sim::GuestErrorStop);
    EXPECT_NO_THROW(sim::notice("sd_card", "image is read-only"));
    // Without this the next guest error would throw too, and so would those of later tests in the
    // process.
    sim::set_guest_error_mode(sim::GuestErrorMode::log);
    EXPECT_NO_THROW(sim::guest_error("ssi1", "clock rate 0"));
    EXPECT_EQ(g_lines, (std::vector<std::string>{"guest error: ssi1: frame size 3 bits", "sd_card: image is read-only",
                                                 "guest error: ssi1: clock rate 0"}));
    sim::set_guest_error_sink(nullptr);
}

TEST(Diag, HexHasAtLeastTheDigitsAsked)
{
    EXPECT_EQ(sim::hex(0x2C), "0x02C");
    EXPECT_EQ(sim::hex(0x1000, 8), "0x00001000");
    // The width, three by default, is a minimum: five digits stay five and are not cut.
    EXPECT_EQ(sim::hex(0x12345), "0x12345");
}

}  // namespace
