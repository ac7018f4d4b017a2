// The keyvane-sim command line and its control protocol, end to end.
#include <gtest/gtest.h>

#include <regex>

#include "tests/system/support/scratch_dir.h"
#include "tests/system/support/sim_process.h"

using systest::Json;
using systest::run_sim;
using systest::SimProcess;

namespace {

// Any second from 00 to 09 and any hundredths are accepted, as the exact moment depends on the
// start-up. It is used with regex_match, which needs the whole line to fit: a trailing carriage
// return must be removed first.
const std::regex kStartedLine(R"(^Tue Feb 26 14:00:0\d\.\d\d UT 2008 => Application started$)");

}  // namespace

TEST(Control, TimeStandsStillBetweenRuns)
{
    SimProcess sim;
    // Asking for the log runs nothing, so the reply shows the clock before any simulated time has
    // passed, however long the process took to start.
    Json first = sim.request({{"cmd", "serial"}});
    ASSERT_TRUE(first["ok"].get<bool>());
    EXPECT_EQ(first["time_ms"], 0);

    Json run = sim.request({{"cmd", "run"}, {"ms", 250}});
    EXPECT_TRUE(run["ok"].get<bool>());
    EXPECT_EQ(run["time_ms"], 250);

    // Requests that do not run leave the clock where it was.
    EXPECT_EQ(sim.request({{"cmd", "serial"}})["time_ms"], 250);
    // The ms of a run is a duration and not a target time: 250 + 1750 gives 2000.
    EXPECT_EQ(sim.request({{"cmd", "run"}, {"ms", 1750}})["time_ms"], 2000);
    EXPECT_EQ(sim.request({{"cmd", "quit"}})["ok"], true);
    EXPECT_EQ(sim.finish(), 0);
}

TEST(Control, FirstLogLineIsTheStartWithItsTimeStamp)
{
    SimProcess sim;
    // The text is searched for within a line, so it matches behind the time stamp, and the reply
    // carries the complete line for the stricter check below.
    Json found = sim.request({{"cmd", "run_until"}, {"serial", "Application started"}, {"timeout_ms", 8000}});
    ASSERT_TRUE(found["ok"].get<bool>()) << found.dump();
    EXPECT_TRUE(std::regex_match(found["line"].get<std::string>(), kStartedLine)) << found["line"];
    // Start-up takes the oscillator's wait, the display's set-up and the
    // 4.4 s splash before the log port exists; the line then leaves within a
    // few milliseconds, and the wait ends there, not at the timeout.
    EXPECT_GT(found["time_ms"].get<int>(), 4400);
    EXPECT_LT(found["time_ms"].get<int>(), 5500);

    Json serial = sim.request({{"cmd", "serial"}});
    // Exactly one line, because the run stopped as soon as the match appeared and later output had
    // no time to follow.
    ASSERT_EQ(serial["lines"].size(), 1u);
    EXPECT_EQ(serial["lines"][0]["text"], found["line"]);
    EXPECT_LE(serial["lines"][0]["t_ms"].get<int>(), found["time_ms"].get<int>());
}

TEST(Control, RunUntilTimesOutWithoutAMatch)
{
    SimProcess sim;
    // The log port opens only after more than 4.4 s, so no line can match within 1.5 s. The reply
    // must then give exactly the timeout as its time.
    Json reply = sim.request({{"cmd", "run_until"}, {"serial", "Access granted"}, {"timeout_ms", 1500}});
    EXPECT_FALSE(reply["ok"].get<bool>());
    EXPECT_EQ(reply["error"], "timeout");
    EXPECT_EQ(reply["time_ms"], 1500);
}

TEST(Control, BadRequestsAreAnsweredNotFatal)
{
    SimProcess sim;
    struct Case {
        std::string line;
        std::string error_part;
    };
    // The cases go from text that does not parse, through a missing or unknown command and a
    // missing or negative duration, to a pattern with an unclosed group. Each names a word that
    // tells its error from the others.
    const Case cases[] = {
        {"not json", "JSON"},
        {R"({"ms":5})", "cmd"},
        {R"({"cmd":"fly"})", "unknown command"},
        {R"({"cmd":"run"})", "ms"},
        {R"({"cmd":"run","ms":-3})", "negative"},
        {R"({"cmd":"run_until","serial":"(","timeout_ms":10})", "regular expression"},
    };
    // One process takes all the cases in turn, so a request that ended it would also fail the next
    // one.
    for (const Case& c : cases) {
        Json reply = sim.send_line(c.line);
        EXPECT_FALSE(reply["ok"].get<bool>()) << c.line;
        EXPECT_NE(reply["error"].get<std::string>().find(c.error_part), std::string::npos)
            << c.line << " -> " << reply.dump();
    }
    // The panel is still there and has not moved.
    EXPECT_EQ(sim.request({{"cmd", "run"}, {"ms", 10}})["time_ms"], 10);
}

TEST(Control, EndOfInputEndsTheRunCleanly)
{
    SimProcess sim;
    sim.request({{"cmd", "run"}, {"ms", 20}});
    // No quit is sent here: the end of the input alone must end the process, and with status 0.
    EXPECT_EQ(sim.finish(), 0);
}

TEST(CommandLine, RunForEndsWithStatusZeroAndPrintsTheLog)
{
    // The first log line comes between 4.4 and 5.5 s, so six seconds are enough to have it
    // printed.
    auto result = run_sim({"--speed", "max", "--run-for", "6s"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string first_line = result.out.substr(0, result.out.find('\n'));
    ASSERT_FALSE(first_line.empty());
    EXPECT_EQ(first_line.back(), '\r');  // the port sends CR LF
    // Dropped before the match, since the pattern ends at "started" and the whole line has to fit.
    first_line.pop_back();
    EXPECT_TRUE(std::regex_match(first_line, kStartedLine)) << first_line;
}

TEST(CommandLine, UsageErrorsExitWithOne)
{
    // Several values are well formed but out of range: the --did0 value needs more than 32 bits
    // and the --lcd-id value more than 16, and 6000h is 21,600,000,000 ms, past the 18,446,744,073
    // ms that fit in 64 bits of picoseconds. The pair of --control stdio and --run-for is refused
    // as a combination.
    const std::vector<std::vector<std::string>> cases = {
        {"--speed", "fast"},         {"--speed", "0"},           {"--run-for", "10 parsecs"},
        {"--mac", "00-11-22"},       {"--mac", "zz-11-22-33-44-55"}, {"--did0", "0x1234567890"},
        {"--serial", "lpt1"},        {"--control", "tcp:5"},     {"--no-such-option"},
        {"--control", "stdio", "--run-for", "1s"},
        {"--run-for", "6000h"},      {"--lcd-id", "0x19320"},    {"--control", "unix:"},
    };
    for (const auto& args : cases) {
        auto result = run_sim(args);
        // The size is checked because --no-such-option stands alone and has no second element to
        // print.
        EXPECT_EQ(result.status, 1) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_FALSE(result.err.empty());
    }
}

TEST(CommandLine, HelpListsEveryOptionWithItsDefault)
{
    auto result = run_sim({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char* option : {"--speed", "--run-for", "--serial", "--mac", "--did0", "--control"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    // These are searched for anywhere in the text, so the layout of the help may change, but a new
    // default has to be changed here too.
    for (const char* fallback : {"02-4B-56-00-00-01", "0x10010002", "stdout"}) {
        EXPECT_NE(result.out.find(fallback), std::string::npos) << fallback;
    }
}

TEST(CommandLine, SerialToFile)
{
    std::string path = systest::scratch_path("serial.log");
    auto result = run_sim({"--speed", "max", "--run-for", "6s", "--serial", "file:" + path});
    ASSERT_EQ(result.status, 0) << result.err;
    // With the log sent to a file, nothing may reach standard output as well.
    EXPECT_TRUE(result.out.empty());
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char text[128] = {};
    // Reads the first line only, its line feed included. At most 127 characters are taken, which
    // leaves room for the terminating zero.
    ASSERT_NE(std::fgets(text, sizeof text, file), nullptr);
    std::fclose(file);
    EXPECT_NE(std::string(text).find("=> Application started\r\n"), std::string::npos) << text;
}

TEST(CommandLine, HelpListsExitCodesControllersAndUnits)
{
    auto result = run_sim({"--help"});
    EXPECT_EQ(result.status, 0);
    // The leading spaces and the wording are matched literally, so an edit to the exit status
    // table in the help must be repeated here.
    for (const char* text : {"Exit status", "  0  after --run-for", "  1  a usage error", "  2  a bus fault",
                             "  3  the firmware handed the panel to its boot loader", "0x9320 is the ILI9320",
                             "us, ms, s, m (or min) or h", "--version"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
}

TEST(CommandLine, VersionPrintsTheProgramsName)
{
    auto result = run_sim({"--version"});
    EXPECT_EQ(result.status, 0);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(result.out.rfind("keyvane-sim ", 0), 0u) << result.out;
}

// Output files are checked before the panel starts, not when it stops: no
// log line is printed before the refusal.
TEST(CommandLine, UnwritableOutputPathsAreRefusedAtStart)
{
    const std::string folder = ::testing::TempDir();
    // The first path lies in a folder that does not exist, and the second is itself a folder,
    // which cannot be opened as an output file.
    const std::vector<std::vector<std::string>> cases = {
        {"--screenshot", folder + "/no-such-folder/shot.png"},
        {"--audio", folder},
    };
    // Taken by copy because the run options are appended to it. The text for the messages is built
    // before that, so it shows only the case.
    for (auto args : cases) {
        const std::string shown = args[0] + " " + args[1];
        // Six seconds would be long enough for the first log line, so an empty output proves that
        // the refusal came before the panel ran.
        args.insert(args.end(), {"--speed", "max", "--run-for", "6s"});
        auto result = run_sim(args);
        EXPECT_EQ(result.status, 1) << shown;
        EXPECT_TRUE(result.out.empty()) << shown << " ran the panel first";
        EXPECT_NE(result.err.find(args[0]), std::string::npos) << shown << ": " << result.err;
    }
}
