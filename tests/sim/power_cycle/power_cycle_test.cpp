// The supervisor behind --on-update restart, with boots that are plain
// child processes: each does what a test asks of it and leaves with _exit,
// never returning into the test framework.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "sim/host/power_cycle.h"

namespace sim {
namespace {

// Runs the supervisor with `boot` as every boot's body; returns its status.
// The supervisor takes the stop signals over; they are given back after.
int supervise(PowerCycle& cycle, const std::function<void()>& boot)
{
    ::testing::internal::CaptureStderr();
    const std::optional<int> status = cycle.supervise();
    if (!status) {
        boot();
        _exit(99);
    }
    ::testing::internal::GetCapturedStderr();
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    return *status;
}

TEST(PowerCycle, BootsAgainAfterEachUpdateAndCountsTheTimeTheyRan)
{
    PowerCycle cycle;
    // Every boot leaves a byte in this file, so that a lost report cannot
    // make the boots go round for ever.
    char path[] = "/tmp/power-cycle-XXXXXX";
    const int boots = mkstemp(path);
    ASSERT_GE(boots, 0);
    unlink(path);
    // Each boot checks what the earlier ones reported; a wrong count ends
    // the run with a status of its own.
    const int status = supervise(cycle, [&] {
        struct stat info {};
        if (write(boots, "b", 1) != 1 || fstat(boots, &info) != 0 || info.st_size > 3) {
            _exit(41);
        }
        switch (cycle.elapsed()) {
        case 0: cycle.report(5 * kPicosPerMs); _exit(3);
        case 5 * kPicosPerMs: cycle.report(7 * kPicosPerMs); _exit(3);
        case 12 * kPicosPerMs: _exit(0);
        default: _exit(40);
        }
    });
    struct stat info {};
    fstat(boots, &info);
    close(boots);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(info.st_size, 3) << "three boots";
    EXPECT_EQ(cycle.elapsed(), 12 * kPicosPerMs);
}

TEST(PowerCycle, ABootThatEndsOtherwiseEndsTheRunWithItsStatus)
{
    struct Case {
        const char* what;
        std::function<void()> boot;
        int status;
    };
    const Case cases[] = {
        {"bus fault", [] { _exit(2); }, 2},
        {"killed", [] { raise(SIGKILL); }, 128 + SIGKILL},
        // A stop signal to the supervisor is passed on to the boot.
        {"supervisor stopped", [] { kill(getppid(), SIGTERM); for (;;) pause(); }, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerCycle cycle;
        EXPECT_EQ(supervise(cycle, c.boot), c.status);
    }
}

}  // namespace
}  // namespace sim
