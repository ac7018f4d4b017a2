// The control server's own rules, through a scripted channel: what ends the
// run, what is only a bad request, and which lines it refuses unread.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/tavrin_board.h"
#include "sim/control/control_server.h"
#include "sim/core/bus.h"
#include "sim/core/cpu.h"
#include "sim/core/diag.h"
#include "sim/core/stop.h"
#include "tests/fakes/script_channel.h"

namespace {

using Json = nlohmann::json;

// What a test needs around a server. The server works on the board and its answers end up in
// `replies`, so each test declares the server after the rig and it is destroyed first.
struct Rig {
    sim::TavrinBoard board{sim::BoardConfig{}};
    std::vector<Json> replies;

    // The channel hands out `lines` in order. When they run out, `serve()` ends with `SimStop`,
    // which is how most tests here finish.
    std::unique_ptr<sim::ControlServer> server(std::deque<std::string> lines)
    {
        return std::make_unique<sim::ControlServer>(
            board.cpu(), board.scheduler(), std::make_unique<fake::ScriptChannel>(std::move(lines), replies));
    }
};

// One kind of panel fault: `raise` throws it, and `is` tells whether a caught exception still has
// that type.
struct Fatal {
    const char* name;
    std::function<void()> raise;
    bool (*is)(const std::exception&);
};

// The pointer form of the cast gives null on a mismatch instead of throwing.
template <typename T>
bool is_a(const std::exception& error)
{
    return dynamic_cast<const T*>(&error) != nullptr;
}

// The continuation test uses the first entry by index, so its type and position matter there.
const Fatal kFatal[] = {
    {"bus fault", [] { throw sim::BusFault(0x40001000, true, 4, "no device"); }, is_a<sim::BusFault>},
    {"stuck handler", [] { throw sim::StuckHandler(3); }, is_a<sim::StuckHandler>},
    {"unmodelled", [] { throw sim::Unmodelled("uart1", "9-bit mode"); }, is_a<sim::Unmodelled>},
};

// A fault must come out of `serve()` with its type intact. The second command is there to show
// that the server does not go on: an answer from it, or an error reply to the first, would leave
// something in `replies`.
TEST(ControlServer, PanelFaultsInsideARequestEndTheRun)
{
    for (const Fatal& fatal : kFatal) {
        Rig rig;
        auto server = rig.server({R"({"cmd":"boom"})", R"({"cmd":"after"})"});
        server->add_command("boom", [&](const Json&) { fatal.raise(); });
        server->add_command("after", [&](const Json&) { server->reply({}); });
        try {
            server->serve();
            // Reached only if `serve()` returns normally.
            ADD_FAILURE() << fatal.name << ": the server went on";
        } catch (const sim::SimStop&) {
            ADD_FAILURE() << fatal.name << ": became a clean stop";
        } catch (const std::exception& error) {
            // main reports these and exits with status 2.
            EXPECT_TRUE(fatal.is(error)) << fatal.name << " came out as " << error.what();
        }
        // The streamed text is evaluated only on failure, so `replies[0]` is not touched while the
        // list is empty.
        EXPECT_TRUE(rig.replies.empty()) << fatal.name << " was answered: " << rig.replies[0].dump();
    }
}

TEST(ControlServer, PanelFaultsInAContinuationEndTheRunToo)
{
    Rig rig;
    auto server = rig.server({R"({"cmd":"later"})"});
    // `stop_run` keeps the continuation for later, so nothing is thrown inside the request itself
    // and `serve()` can return.
    server->add_command("later", [&](const Json&) { server->stop_run([] { kFatal[0].raise(); }); });
    server->serve();  // returns: the run is under way
    // The next preemption point calls the server back.
    EXPECT_THROW(rig.board.cpu().preemption_point(), sim::BusFault);
    EXPECT_TRUE(rig.replies.empty());
}

// An ordinary exception becomes a reply with `ok` false and its own text as the error, and the
// next line is still served.
TEST(ControlServer, OtherErrorsAreAnsweredAndTheServerGoesOn)
{
    Rig rig;
    auto server = rig.server({R"({"cmd":"broken"})", R"({"cmd":"fine"})"});
    server->add_command("broken", [](const Json&) { throw std::runtime_error("cannot open x.png"); });
    server->add_command("fine", [&](const Json&) { server->reply({}); });
    EXPECT_THROW(server->serve(), sim::SimStop);  // at the end of the script
    ASSERT_EQ(rig.replies.size(), 2u);
    EXPECT_EQ(rig.replies[0]["ok"], false);
    EXPECT_EQ(rig.replies[0]["error"], "cannot open x.png");
    EXPECT_EQ(rig.replies[1]["ok"], true);
}

TEST(ControlServer, RefusesLinesItCannotTakeAndGoesOn)
{
    struct Case {
        std::string line;
        std::string error_part;
    };
    // 33 nested arrays are refused. The line below nests 31 deep, 30 arrays inside one object, and
    // is accepted.
    const std::string deep = std::string(33, '[') + std::string(33, ']');
    const std::string shallow = R"({"cmd":"echo","a":)" + std::string(30, '[') + std::string(30, ']') + "}";
    // 1e400 is well-formed JSON but exceeds the largest double, about 1.8e308. Brackets within a
    // string do not count as nesting, and the byte 0xFF cannot occur in UTF-8.
    const Case cases[] = {
        {R"({"cmd":"echo","n":1e400})", "beyond the range of a double"},
        {R"({"cmd":"echo","n":-1e400})", "beyond the range of a double"},
        {std::string(sim::kMaxRequestLine + 1, ' '), "longer than"},
        {deep, "nests deeper"},
        {R"({"cmd":"echo","s":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", "ok"},  // brackets in a string
        {shallow, "ok"},
        {"{\"cmd\":\"\xff\"}", "not valid JSON"},
        {R"({"cmd":")" + std::string(5000, 'x') + R"("})", "unknown command"},
        {R"({"cmd":7})", "\"cmd\" string"},
    };
    std::deque<std::string> lines;
    for (const Case& c : cases) {
        lines.push_back(c.line);
    }
    Rig rig;
    auto server = rig.server(std::move(lines));
    // Answers with "ok" in the error field, so that accepted lines can be checked by the same
    // search as refused ones.
    server->add_command("echo", [&](const Json&) { server->reply({{"error", "ok"}}); });
    EXPECT_THROW(server->serve(), sim::SimStop);
    // One reply per line, refused or not, is what lets reply i be matched with case i below.
    ASSERT_EQ(rig.replies.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string error = rig.replies[i].value("error", "");
        EXPECT_NE(error.find(cases[i].error_part), std::string::npos) << cases[i].line.substr(0, 60) << " -> " << error;
        // The 5000-character command name is the case that tests this: the error may quote only
        // part of it.
        EXPECT_LT(error.size(), 200u) << "the reply echoes too much";
    }
}

TEST(ControlServer, ARunBeyondTheClocksEndIsRefused)
{
    Rig rig;
    rig.board.cpu().burn_cycles(1000);  // the clock is past 0: the whole range no longer fits
    auto server = rig.server({R"({"cmd":"far"})", R"({"cmd":"near"})"});
    // The largest value the type can hold; added to a clock already past 0 it would wrap round to
    // an earlier time.
    server->add_command("far", [&](const Json&) { server->run_for(~sim::Picos{0}, [] {}); });
    server->add_command("near", [&](const Json&) { server->reply({}); });
    EXPECT_THROW(server->serve(), sim::SimStop);
    ASSERT_EQ(rig.replies.size(), 2u);
    EXPECT_EQ(rig.replies[0]["ok"], false);
    EXPECT_NE(rig.replies[0]["error"].get<std::string>().find("clock"), std::string::npos);
    // The refused request must not leave a run pending.
    EXPECT_FALSE(server->running());
}

// The byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8, rather than making the reply fail. The
// literals are split before the "b" because it would otherwise be read as another hex digit.
TEST(ControlServer, RepliesWithBytesThatAreNotUtf8StillGoOut)
{
    Rig rig;
    auto server = rig.server({R"({"cmd":"odd"})"});
    server->add_command("odd", [&](const Json&) { server->reply({{"text", std::string("a\xff" "b")}}); });
    EXPECT_THROW(server->serve(), sim::SimStop);
    ASSERT_EQ(rig.replies.size(), 1u);
    EXPECT_EQ(rig.replies[0]["ok"], true);
    EXPECT_EQ(rig.replies[0]["text"], "a\xEF\xBF\xBD" "b");
}

}  // namespace

TEST(ControlServer, TheWaitHookRunsBeforeEveryWaitForARequest)
{
    // The panel page shows the last picture only if it is told before the
    // server blocks, not after the next request has arrived.
    Rig rig;
    std::vector<std::size_t> replies_at_wait;
    auto server = rig.server({R"({"cmd":"fine"})", R"({"cmd":"fine"})"});
    server->add_command("fine", [&](const Json&) { server->reply({}); });
    // Records how many replies had gone out at each wait: 0 before the first request, 1 before the
    // second, and 2 before the wait that finds the script at its end. Two requests therefore make
    // three waits.
    server->set_wait_hook([&] { replies_at_wait.push_back(rig.replies.size()); });
    EXPECT_THROW(server->serve(), sim::SimStop);  // at the end of the script
    EXPECT_EQ(replies_at_wait, (std::vector<std::size_t>{0, 1, 2}));
}
