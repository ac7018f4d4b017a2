// Requests a careless or hostile client may send: each is answered
// "ok":false with a message of the simulator's own, and the panel runs on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/system/support/sim_process.h"

using systest::Json;
using systest::SimProcess;

namespace {

// A raw request line and a piece of the message it must be answered with. The piece is specific
// enough to show which check refused the line.
struct Case {
    std::string line;
    std::string error_part;
};

TEST(HostileRequests, AreAnsweredAndThePanelRunsOn)
{
    const std::string dir = ::testing::TempDir();
    // The screenshot case sends this path followed by a NUL and ".png". Code that took it as a C
    // string would stop at the NUL and create this very file. The process id keeps parallel runs
    // apart.
    const std::string cut_path = dir + "/keyvane-nul-" + std::to_string(getpid());
    // Several cases sit just past a limit: 2^64 picoseconds are 18446744073.7 ms, so 18446744074
    // is the first whole number refused, and x = 240 is the first column outside 0 to 239. The two
    // long patterns meet different checks: 100,000 characters exceed the length of a request,
    // while 5,000 pass that and exceed the 1000 allowed for a pattern.
    const Case cases[] = {
        {R"({"cmd":"run","ms":1e400})", "beyond the range of a double"},
        {R"({"cmd":"serial","x":[-1e999]})", "beyond the range of a double"},
        {R"({"cmd":"run","ms":18446744074})", "0 to 18446744073"},
        {R"({"cmd":"run","ms":"100"})", "number of milliseconds"},
        {R"({"cmd":"run","ms":2.5})", "whole number"},
        {R"({"cmd":"run_until","serial":")" + std::string(100'000, '(') + R"("})", "longer than"},
        {R"({"cmd":"run_until","serial":")" + std::string(5'000, '(') + R"("})", "at most 1000"},
        {R"({"cmd":"run_until","serial":"(?<=x)y"})", "regular expression"},
        {R"({"cmd":"run_until","serial":5})", "must be a string"},
        {std::string(10'000'000, '['), "longer than"},
        {std::string(40, '[') + std::string(40, ']'), "nests deeper"},
        {R"({"cmd":"screenshot","path":")" + cut_path + R"(\u0000.png"})", "NUL"},
        {R"({"cmd":"pixel","x":240,"y":0})", "0 to 239"},
        {R"({"cmd":"pixel","x":0,"y":1e300})", "0 to 319"},
        {R"({"cmd":"touch","x":1.5,"y":3})", "whole number"},
        {R"({"cmd":"touch","x":"3","y":3})", "whole number"},
        {R"({"cmd":"tap","x":3,"y":3,"ms":-1})", "negative"},
        {R"({"cmd":"press","label":7})", "must be a string"},
        {R"({"cmd":"press","label":"7","ms":"long"})", "number of milliseconds"},
        {R"({"cmd":"sd_fault","kind":"power_cut","after":1e20})", "0 to 4294967295"},
    };
    SimProcess sim;
    for (const Case& c : cases) {
        const Json reply = sim.send_line(c.line);
        // Cut to 70 characters because one of the requests is ten million long and would flood a
        // failure message.
        const std::string shown = c.line.substr(0, 70);
        // An assertion that ends the test, since the reply is const and [] on a const Json
        // requires the key to exist.
        ASSERT_TRUE(reply.contains("ok")) << shown;
        EXPECT_FALSE(reply["ok"].get<bool>()) << shown;
        const std::string error = reply.value("error", "");
        EXPECT_NE(error.find(c.error_part), std::string::npos) << shown << " -> " << error;
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << "a library's message: " << error;
        // The process is shared by all cases, so a time of 0 also shows that no earlier request
        // let the clock run.
        EXPECT_EQ(reply["time_ms"], 0) << shown << " let time run";
    }
    EXPECT_NE(access(cut_path.c_str(), F_OK), 0) << "the path cut at its NUL was written";

    // The panel is there: it starts up as ever.
    const Json started = sim.request({{"cmd", "run_until"}, {"serial", "Application started"}, {"timeout_ms", 8000}});
    EXPECT_TRUE(started["ok"].get<bool>()) << started.dump();
    EXPECT_EQ(sim.request({{"cmd", "quit"}})["ok"], true);
    EXPECT_EQ(sim.finish(), 0);
}

// A pattern that takes a backtracking matcher exponential time on every log
// line; it is matched in linear time, so start-up's line is simply not a
// match and the wait times out on schedule.
TEST(HostileRequests, CatastrophicPatternTimesOutOnSchedule)
{
    SimProcess sim;
    // Six seconds reach past the start-up line, so the pattern really is tried on a line. The
    // check for a non-empty log below confirms it.
    const Json reply = sim.request({{"cmd", "run_until"}, {"serial", "(.*)*X"}, {"timeout_ms", 6000}});
    EXPECT_FALSE(reply["ok"].get<bool>());
    EXPECT_EQ(reply["error"], "timeout");
    EXPECT_EQ(reply["time_ms"], 6000);
    const Json serial = sim.request({{"cmd", "serial"}});
    ASSERT_FALSE(serial["lines"].empty()) << "no log line was matched against the pattern";
    // The start-up line fits this pattern up to "Door", so the answer is a timeout. An error about
    // the expression would mean that the syntax was refused.
    const Json found = sim.request({{"cmd", "run_until"}, {"serial", R"(^\w{3} \w{3} \d+ .* => Door)"},
                                    {"timeout_ms", 10}});
    EXPECT_EQ(found["error"], "timeout") << "a pattern in RE2's syntax is taken";
}

}  // namespace
