/*
 * Turns SIGINT and SIGTERM into state that ordinary code can look at: a flag for code that polls
 * and a pipe whose read end wakes a blocked wait. Nothing here reads the byte back.
 */
#include "sim/host/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

volatile std::sig_atomic_t g_stop = 0;
int g_pipe[2] = {-1, -1};

void on_stop_signal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    g_stop = 1;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);  // a full pipe already says it
    errno = saved;
}

}  // namespace

void install_stop_signals()
{
    // A read end of 0 or more means the pipe exists, so a repeated call changes nothing.
    if (g_pipe[0] >= 0) {
        return;
    }
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // waits learn of it through the pipe
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() { return g_stop != 0; }

int stop_signal_fd() { return g_pipe[0]; }

}  // namespace sim
