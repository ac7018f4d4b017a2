// Durations on the command line, exact and bounded by what the clock counts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/options.h"

namespace {

using sim::Picos;

// Comparing exact picosecond counts means a parser that went through double would fail on the long
// fractions, since a double cannot hold 18446744073709551615.
TEST(Options, DurationsAreExactToThePicosecond)
{
    struct Case {
        const char* text;
        Picos picos;
    };
    // A bare number counts as seconds, and both m and min mean minutes. Digits finer than a
    // picosecond are dropped, so the value with a 1 in its 25th decimal is exactly one second. The
    // last row is 2^64 - 1 ps, the largest count Picos can hold.
    const Case cases[] = {
        {"0", 0},
        {"90us", 90'000'000ULL},
        {"500ms", 500 * sim::kPicosPerMs},
        {"1.5s", 1'500 * sim::kPicosPerMs},
        {"10", 10 * sim::kPicosPerSecond},
        {"2m", 120 * sim::kPicosPerSecond},
        {"2min", 120 * sim::kPicosPerSecond},
        // Used to overflow to 2562 h.
        {"3000h", 3000ULL * 3600 * sim::kPicosPerSecond},
        {"0.000001us", 1},
        {"1.0000000000000000000000001s", sim::kPicosPerSecond},
        {"18446744.073709551615s", ~Picos{0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim::parse_duration(c.text), c.picos) << c.text;
    }
}

TEST(Options, DurationsTheClockCannotCountAreRefused)
{
    // 5200h is 18,720,000 s, more than the roughly 18,446,744 s that fit in Picos, and the second
    // text is a single picosecond past the largest accepted one. The shorter texts break the
    // format: no number, a second dot, an exponent, a sign, or an unknown or doubled unit.
    for (const char* text : {"5200h", "18446744.073709551616s", "99999999999999999999999999999999h", "-1s", "",
                             "s", ".", "1e3s", "10 parsecs", "1.5.2s", "1hh", "nan", "inf"}) {
        EXPECT_THROW(sim::parse_duration(text), std::invalid_argument) << text;
    }
}

TEST(Options, OutputPathsAreCheckedWithoutCreatingAnything)
{
    // The process id keeps test runs that share a temporary directory from colliding in mkdir.
    const std::string dir = ::testing::TempDir() + "/keyvane-paths-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    EXPECT_NO_THROW(sim::check_output_path(dir + "/shot.png", "--screenshot"));
    EXPECT_NE(access((dir + "/shot.png").c_str(), F_OK), 0) << "the check made the file";
    EXPECT_THROW(sim::check_output_path(dir + "/no/such/shot.png", "--screenshot"), std::invalid_argument);
    // An existing directory is no place for a file, whether or not the path ends in a slash.
    EXPECT_THROW(sim::check_output_path(dir, "--audio"), std::invalid_argument);
    EXPECT_THROW(sim::check_output_path(dir + "/", "--audio"), std::invalid_argument);
    // EXPECT_THROW cannot look at the message, so the call is repeated to check that the error
    // names the option at fault.
    try {
        sim::check_output_path(dir + "/no/such/shot.png", "--screenshot");
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("--screenshot"), std::string::npos) << error.what();
    }
    rmdir(dir.c_str());
}

TEST(Options, DefaultsComeFromTheBoard)
{
    sim::SimOptions options;
    const char* argv[] = {"keyvane-sim"};
    // The returned status tests false when parsing succeeded and the run may go on; otherwise it
    // holds an exit code.
    ASSERT_FALSE(sim::parse_command_line(1, argv, options));
    const sim::BoardConfig board;
    EXPECT_EQ(options.board.mac, board.mac);
    EXPECT_EQ(options.board.did0, board.did0);
    EXPECT_EQ(options.board.lcd_id, board.lcd_id);
    EXPECT_EQ(options.board.sd_type, board.sd_type);
    EXPECT_EQ(options.mac_text, "02-4B-56-00-00-01");
    EXPECT_EQ(options.speed, 1.0);
    EXPECT_FALSE(options.run_for);

    sim::SimOptions controlled;
    const char* with_control[] = {"keyvane-sim", "--control", "stdio", "--lcd-id", "9325"};
    ASSERT_FALSE(sim::parse_command_line(5, with_control, controlled));
    EXPECT_EQ(controlled.speed, 0.0) << "--control runs at max unless --speed says otherwise";
    // The id is read as hexadecimal without a 0x prefix: the text 9325 gives 0x9325, not decimal
    // 9325.
    EXPECT_EQ(controlled.board.lcd_id, 0x9325);
    EXPECT_EQ(options.guest_errors, "log");
    EXPECT_EQ(options.board.sd_response_bytes, board.sd_response_bytes);
}

TEST(Options, GuestErrorsAndCardResponseTimeAreChecked)
{
    struct Case {
        std::vector<const char*> args;
        bool ok;
    };
    // Card response times from 1 to 8 are accepted, so 0 and 9 probe just outside both ends.
    const Case cases[] = {
        {{"--guest-errors", "fatal"}, true}, {{"--guest-errors", "log"}, true},
        {{"--guest-errors", "abort"}, false}, {{"--sd-response-bytes", "8"}, true},
        {{"--sd-response-bytes", "1"}, true}, {{"--sd-response-bytes", "0"}, false},
        {{"--sd-response-bytes", "9"}, false},
    };
    for (const Case& c : cases) {
        // The program name takes the first slot, as in a real argv, and the case's arguments
        // follow it.
        std::vector<const char*> argv = {"keyvane-sim"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        sim::SimOptions options;
        const auto status = sim::parse_command_line(static_cast<int>(argv.size()), argv.data(), options);
        if (c.ok) {
            EXPECT_FALSE(status) << c.args[0] << " " << c.args[1];
        } else {
            EXPECT_EQ(status, sim::kExitUsage) << c.args[0] << " " << c.args[1];
        }
    }
    // The table looks only at the status; this part checks that both values are stored when given
    // together.
    sim::SimOptions options;
    const char* argv[] = {"keyvane-sim", "--guest-errors", "fatal", "--sd-response-bytes", "6"};
    ASSERT_FALSE(sim::parse_command_line(5, argv, options));
    EXPECT_EQ(options.guest_errors, "fatal");
    EXPECT_EQ(options.board.sd_response_bytes, 6u);
}

}  // namespace
