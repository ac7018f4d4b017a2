// set_code against start-up's read of "/key.txt", one register access at a
// time. The firmware runs in this process on a card that mkfs.fat and
// mcopy made, held in memory. At every access from the card's first
// selection to a little after the panel took the file's code, a child
// process forks off at that very access, asks for a new code through the
// control server and runs on: wherever the request landed, the panel and
// the card must both end up with the new code. The accesses are dealt out
// to shards, one test each, so that they run side by side.
//
// Start-up runs for seconds before it first selects the card (the splash),
// and stepping costs far more than running: every run steps only from an
// instant at which the card was still untouched. A stop at every access
// wakes the firmware's rests, which adds accesses, so runs that are to
// agree on access counts step from the same instant.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/codestore.h"
#include "fatfs/ff.h"
#include "platform/vectors.h"
#include "sim/board/sd_card.h"
#include "sim/board/tavrin_board.h"
#include "sim/control/codestore_commands.h"
#include "sim/control/control_server.h"
#include "sim/core/stop.h"
#include "tests/fakes/script_channel.h"
#include "tests/peers/support/fat_image.h"
#include "tests/peers/support/mapped_card.h"

namespace {

constexpr std::uint32_t kFileCode = 0x1234;
constexpr std::uint32_t kNewCode = 0x5678;
// Accesses stepped through after the panel took the file's code.
constexpr std::uint64_t kMargin = 200;
// Before the last transfer, a request every this many accesses.
constexpr std::uint64_t kStride = 1000;
// In the last transfer, every access; under the sanitizers, which make each
// child some ten times slower, every 16th up to the card's release.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kTransferStride = 16;
#else
constexpr std::uint64_t kTransferStride = 1;
#endif
// How often the run that looks for the card's first selection checks, and
// for how long.
constexpr sim::Picos kLookout = sim::from_ms(1);
constexpr sim::Picos kLookoutEnd = sim::from_ms(60000);
// Each shard takes every kShards-th of the accesses asked for, from its
// own index on. One child at a time: a shard holds one core.
constexpr int kShards = 12;

// What a child found, as its exit status.
enum Verdict : int {
    kAgreed = 0,
    kReplyWrong = 10,
    kRamWrong = 11,
    kFileWrong = 12,
    kNoStop = 13,
};

// "/key.txt" as the firmware's own file kit reads it now.
std::string key_file()
{
    FIL file;
    char text[8] = {};
    WORD count = 0;
    if (f_open(&file, "/key.txt", FA_READ) != FR_OK) {
        return "(no file)";
    }
    f_read(&file, text, 7, &count);
    f_close(&file);
    return std::string(text, count);
}

// In the child, after the control script ended the run.
int judge(const std::vector<nlohmann::json>& replies)
{
    if (replies.size() != 1 || !replies[0].value("ok", false) || replies[0].value("code", "") != "5678") {
        return kReplyWrong;
    }
    if (g_ulAccessCode != kNewCode) {
        return kRamWrong;
    }
    if (key_file().substr(0, 4) != "5678") {
        return kFileWrong;
    }
    return kAgreed;
}

struct Outcome {
    std::uint64_t access;
    int status;
};

// Where the parts of start-up's read lie, as access counts.
struct Window {
    std::uint64_t first = 0;        // the card's first selection
    std::uint64_t last_select = 0;  // the last selection before the code is taken
    std::uint64_t released = 0;     // the card's release after it
    std::uint64_t taken_at = 0;     // the file's code in force
    bool card_untouched = false;    // when stepping began

    bool wanted(std::uint64_t access) const
    {
        if (access >= released) {
            return true;
        }
        if (access >= last_select) {
            return (access - last_select) % kTransferStride == 0;
        }
        return (access - first) % kStride == 0;
    }
};

// Stops the firmware at every register access. The state is reached
// through one pointer, so that re-arming the hook allocates nothing.
class Stepper {
public:
    // Steps from the instant `from`. scout: only learn the window;
    // otherwise fork requests inside `window` at this shard's share of the
    // accesses it wants.
    Stepper(sim::TavrinBoard& board, sim::ControlServer& server, sim::Picos from, bool scout, Window window = {},
            int shard = 0)
        : m_board(board), m_server(server), m_scout(scout), m_window(window), m_shard(shard)
    {
        arm(from);
    }

    bool in_child() const { return m_in_child; }
    const Window& window() const { return m_seen; }
    const std::vector<Outcome>& outcomes() const { return m_outcomes; }

    void reap(std::size_t keep)
    {
        while (m_running.size() > keep) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, 0);
            for (std::size_t i = 0; i < m_running.size(); ++i) {
                if (m_running[i].first == pid) {
                    m_outcomes.push_back({m_running[i].second, WIFEXITED(status) ? WEXITSTATUS(status) : 100});
                    m_running.erase(m_running.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
        }
    }

private:
    void arm(sim::Picos at)
    {
        m_board.cpu().set_stop_hook(at, [this] { step(); });
    }

    void step()
    {
        sim::Cpu& cpu = m_board.cpu();
        const std::uint64_t access = cpu.accesses();
        const sim::Picos now = m_board.scheduler().now();
        const bool selected = m_board.sd_card().selected();
        if (!m_stepping) {
            m_stepping = true;
            m_seen.card_untouched = m_board.sd_card().selections() == 0;
        }
        if (m_seen.taken_at == 0 && selected && !m_was_selected) {
            if (m_seen.first == 0) {
                m_seen.first = access;
            }
            m_seen.last_select = access;
        }
        if (m_seen.taken_at == 0 && !selected && m_was_selected) {
            m_seen.released = access;
        }
        m_was_selected = selected;
        if (m_seen.first != 0 && m_seen.taken_at == 0 && g_ulAccessCode == kFileCode) {
            m_seen.taken_at = access;
        }
        const std::uint64_t end = m_scout ? m_seen.taken_at : m_window.taken_at + kMargin;
        if (end != 0 && access > end) {
            throw sim::SimStop{0};
        }
        if (!m_scout && m_seen.first != 0 && m_window.wanted(access) && m_wanted++ % kShards == m_shard) {
            reap(0);
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                m_in_child = true;
                cpu.clear_stop_hook();
                m_server.serve();  // takes the request here; the firmware runs on
                return;
            }
            if (pid < 0) {
                throw std::runtime_error("fork failed");
            }
            m_running.emplace_back(pid, access);
        }
        // A register access always moves time on; the same time again is
        // the splash resting, which the next event wakes.
        const sim::Picos at = now != m_last_now ? now : m_board.scheduler().next_deadline().value_or(now);
        m_last_now = now;
        arm(at);
    }

    sim::TavrinBoard& m_board;
    sim::ControlServer& m_server;
    bool m_scout;
    Window m_window;
    int m_shard;
    std::uint64_t m_wanted = 0;
    Window m_seen;
    bool m_in_child = false;
    bool m_stepping = false;
    bool m_was_selected = false;
    sim::Picos m_last_now = ~sim::Picos{0};
    std::vector<std::pair<pid_t, std::uint64_t>> m_running;
    std::vector<Outcome> m_outcomes;
};

void boot(sim::TavrinBoard& board)
{
    board.boot(std::span<const sim::VectorEntry>(__vector_table, 60), {IntDefaultHandler, NmiSR, FaultISR});
}

// Runs `run` in a child process of its own, from the board as it is, and
// returns what it found: start-up is deterministic, so a child's run is the
// parent's run to come.
template <typename Result, typename Run>
Result in_child(Run run)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        Result result{};
        try {
            result = run();
        } catch (...) {
            ::_exit(1);
        }
        const bool sent = ::write(pipe_fds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    Result result{};
    const bool got = ::read(pipe_fds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got) {
        throw std::runtime_error("a look-ahead run did not report");
    }
    return result;
}

// The last look, every kLookout, at which start-up had not yet selected
// the card; looked for up to kLookoutEnd.
struct Quiet {
    sim::Picos until = 0;
    bool card_selected = false;
};

Quiet before_the_card(sim::TavrinBoard& board)
{
    return in_child<Quiet>([&board] {
        Quiet quiet;
        std::function<void()> look = [&] {
            quiet.card_selected = board.sd_card().selections() != 0;
            if (quiet.card_selected || board.scheduler().now() > kLookoutEnd) {
                throw sim::SimStop{0};
            }
            quiet.until = board.scheduler().now();
            board.cpu().set_stop_hook(quiet.until + kLookout, look);
        };
        board.cpu().set_stop_hook(0, look);
        try {
            boot(board);
        } catch (const sim::SimStop&) {
        }
        return quiet;
    });
}

// Start-up stepped from `from` to the code's taking, to learn where the
// read's parts lie.
Window scout(sim::TavrinBoard& board, sim::ControlServer& server, sim::Picos from)
{
    return in_child<Window>([&] {
        Stepper stepper(board, server, from, true);
        try {
            boot(board);
        } catch (const sim::SimStop&) {
        }
        return stepper.window();
    });
}

class CodeStoreStep : public ::testing::TestWithParam<int> {};

TEST_P(CodeStoreStep, SetCodeAtAnyAccessOfStartUpsCardReadEndsWithTheNewCodeEverywhere)
{
    const int shard = GetParam();
    peers::TempDir dir;
    fattools::Layout layout = fattools::all_layouts().front();
    for (const fattools::Layout& candidate : fattools::all_layouts()) {
        if (std::string(candidate.name) == "fat16") {
            layout = candidate;
        }
    }
    peers::CardImage image(layout, dir.file("card.img"));
    image.put("key.txt", std::string("1234"));

    sim::BoardConfig config;
    config.sd_type = "sdhc";
    // The card stays the file's until a child writes to it: a fork does not
    // copy it.
    sim::TavrinBoard board(config, std::make_unique<peers::MappedCard>(image.path()));
    std::vector<nlohmann::json> replies;
    sim::ControlServer server(
        board.cpu(), board.scheduler(),
        std::make_unique<fake::ScriptChannel>(std::deque<std::string>{R"({"cmd":"set_code","code":"5678"})"},
                                              replies));
    sim::add_codestore_commands(server, board.cpu());

    // Every child copies this process's page tables and tears them down
    // again: the memory freed since the card was made (as much as the card)
    // goes back first.
    malloc_trim(0);
    const Quiet quiet = before_the_card(board);
    ASSERT_TRUE(quiet.card_selected) << "start-up never selected the card";
    const sim::Picos from = quiet.until;
    const Window window = scout(board, server, from);
    ASSERT_TRUE(window.card_untouched) << "the card was selected before " << from << " ps, when it was not yet";
    ASSERT_NE(window.first, 0u) << "start-up never selected the card";
    ASSERT_NE(window.taken_at, 0u) << "start-up never took the file's code";
    ASSERT_GT(window.released, window.last_select);
    ASSERT_GE(window.taken_at, window.released);

    Stepper stepper(board, server, from, false, window, shard);
    try {
        boot(board);
    } catch (const sim::SimStop&) {
        if (stepper.in_child()) {
            ::_exit(judge(replies));
        }
    } catch (...) {
        if (stepper.in_child()) {
            ::_exit(kNoStop);
        }
        throw;
    }
    if (stepper.in_child()) {
        ::_exit(kNoStop);
    }
    stepper.reap(0);

    // Stepping saw the same start-up as the scout.
    EXPECT_TRUE(stepper.window().card_untouched);
    EXPECT_EQ(stepper.window().first, window.first);
    EXPECT_EQ(stepper.window().taken_at, window.taken_at);
    std::uint64_t wanted = 0;
    std::uint64_t expected = 0;
    for (std::uint64_t access = window.first; access <= window.taken_at + kMargin; ++access) {
        if (window.wanted(access) && wanted++ % kShards == static_cast<std::uint64_t>(shard)) {
            ++expected;
        }
    }
    ASSERT_EQ(stepper.outcomes().size(), expected);
    int disagreements = 0;
    for (const Outcome& outcome : stepper.outcomes()) {
        if (outcome.status != kAgreed && ++disagreements <= 10) {
            ADD_FAILURE() << "request at access " << outcome.access << " (" << outcome.access - window.first
                          << " into the read, " << static_cast<std::int64_t>(outcome.access - window.taken_at)
                          << " from the code's taking) ended with verdict " << outcome.status;
        }
    }
    EXPECT_EQ(disagreements, 0);
    std::printf("%zu of %llu requests, %llu accesses into the read's last transfer\n", stepper.outcomes().size(),
                static_cast<unsigned long long>(wanted),
                static_cast<unsigned long long>(window.taken_at - window.last_select));
}

INSTANTIATE_TEST_SUITE_P(Shards, CodeStoreStep, ::testing::Range(0, kShards));

}  // namespace
