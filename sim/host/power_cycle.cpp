#include "sim/host/power_cycle.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

// The boot now running, for the stop signals the supervisor passes on.
volatile pid_t g_boot = -1;

void pass_on(int signal)
{
    if (g_boot > 0) {
        kill(g_boot, signal);
    }
}

constexpr int kUpdateStatus = 3;

}  // namespace

PowerCycle::~PowerCycle()
{
    for (int fd : {m_read_fd, m_write_fd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::optional<int> PowerCycle::supervise()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("cannot make the restart pipe: ") + std::strerror(errno));
    }
    m_read_fd = fds[0];
    m_write_fd = fds[1];
    // Each boot gets the stop handlers the process had before (those that
    // end a run cleanly, with its screenshot and audio written).
    struct sigaction boot_term {}, boot_int {};
    sigaction(SIGTERM, nullptr, &boot_term);
    sigaction(SIGINT, nullptr, &boot_int);
    std::signal(SIGTERM, pass_on);
    // Ctrl-C reaches the boot too (one process group); the supervisor waits
    // for it to stop.
    std::signal(SIGINT, SIG_IGN);
    // A stop signal is taken only while a boot runs whose pid the supervisor
    // holds. One that comes earlier (a boot may stop its supervisor at once,
    // before fork has returned there) or between two boots waits, and goes
    // to the boot that runs next.
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &before);

    for (;;) {
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t parent = getpid();
        const pid_t boot = fork();
        if (boot < 0) {
            sigprocmask(SIG_SETMASK, &before, nullptr);
            throw std::runtime_error(std::string("cannot start the panel: ") + std::strerror(errno));
        }
        if (boot == 0) {
            // A supervisor that is killed takes its boot with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(1);
            }
            sigaction(SIGTERM, &boot_term, nullptr);
            sigaction(SIGINT, &boot_int, nullptr);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            close(m_read_fd);
            m_read_fd = -1;
            return std::nullopt;
        }
        g_boot = boot;
        sigprocmask(SIG_UNBLOCK, &term, nullptr);
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(boot, &status, 0)) < 0 && errno == EINTR) {
        }
        sigprocmask(SIG_BLOCK, &term, nullptr);
        g_boot = -1;
        if (ended < 0) {
            sigprocmask(SIG_SETMASK, &before, nullptr);
            return 2;
        }
        if (WIFSIGNALED(status) || WEXITSTATUS(status) != kUpdateStatus) {
            sigprocmask(SIG_SETMASK, &before, nullptr);
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        }
        Picos ran = 0;
        if (read(m_read_fd, &ran, sizeof ran) == static_cast<ssize_t>(sizeof ran)) {
            m_elapsed += ran;
        }
        std::fprintf(stderr, "keyvane-sim: the boot loader starts the same image again\n");
    }
}

void PowerCycle::report(Picos now)
{
    if (m_write_fd >= 0) {
        // A pipe takes eight bytes whole; a failed write only loses the
        // count, and with it the bound of a --run-for.
        [[maybe_unused]] const ssize_t written = write(m_write_fd, &now, sizeof now);
    }
}

}  // namespace sim
