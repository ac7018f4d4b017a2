/*
 * Forks the simulator with pipes on its three standard streams and offers two ways to use it.
 * run_sim() collects both outputs until the child is done, while SimProcess keeps the child alive
 * and trades one line for one reply. A SimProcess gathers standard error into m_stderr as a side
 * job, while it waits, when a reply fails to come or when the text is asked for. Once wait() has
 * reaped the child, m_pid is -1 and further calls return the stored status.
 */
#include "tests/system/support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace systest {

std::string sim_binary()
{
    if (const char* path = std::getenv("KEYVANE_SIM")) {
        return path;
    }
    return KEYVANE_SIM_PATH;
}

namespace {

// Cards answer after 1 to 8 filler bytes; each test gets its own number of
// them (the same on every run), so that the suite as a whole sees them all.
unsigned response_bytes_for_this_test()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) {
        return 1;
    }
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // The remainder is 0 to 7 and the 1 shifts it to 1 to 8: a hash of 21 gives 5 + 1 = 6.
    return static_cast<unsigned>(std::hash<std::string>{}(name) % 8) + 1;
}

pid_t spawn(const std::vector<std::string>& args, int& in, int& out, int& err)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Without O_CLOEXEC a second simulator would inherit our write end of the first one's stdin,
    // and closing ours would no longer give the first its end of input.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<char*> argv;
    std::string binary = sim_binary();
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    // A firmware that breaks a register rule fails the test that made
    // it, rather than printing a line nobody reads.
    if (std::find(copy.begin(), copy.end(), "--guest-errors") == copy.end()) {
        copy.insert(copy.begin(), {"--guest-errors", "fatal"});
    }
    if (std::find(copy.begin(), copy.end(), "--sd-response-bytes") == copy.end()) {
        copy.insert(copy.begin(), {"--sd-response-bytes", std::to_string(response_bytes_for_this_test())});
    }
    // argv points into the strings of copy, so it is filled only after the last insert, which may
    // move them.
    for (auto& arg : copy) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // The copies dup2 makes do not inherit close-on-exec, so the child keeps its standard
        // streams while the original pipe ends vanish at execv.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails. _exit runs none of the static destructors inherited from
        // the parent, such as the one that deletes the scratch directory.
        _exit(127);
    }
    // As long as the parent held the child's write ends, its own reads would never see end of
    // file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    in = in_pipe[1];
    out = out_pipe[0];
    err = err_pipe[0];
    return pid;
}

// Reads until end of file or an error. On the non-blocking m_err an empty pipe counts as an error,
// so this returns at once with whatever was there.
void drain(int fd, std::string& into)
{
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            return;
        }
        into.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> args, bool stdio_control)
{
    m_stdio_control = stdio_control;
    if (stdio_control) {
        args.insert(args.begin(), {"--control", "stdio"});
    }
    m_pid = spawn(args, m_in, m_out, m_err);
    fcntl(m_err, F_SETFL, fcntl(m_err, F_GETFL) | O_NONBLOCK);
}

SimProcess::~SimProcess()
{
    if (m_pid > 0) {
        // Without stdio control the end of input does not stop it.
        if (!m_stdio_control) {
            kill(m_pid, SIGTERM);
        }
        finish();
    }
}

Json SimProcess::request(const Json& request) { return send_line(request.dump()); }

Json SimProcess::send_line(const std::string& text)
{
    std::string line = text + "\n";
    if (write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("keyvane-sim is not reading its control input");
    }
    for (;;) {
        // Bytes after the newline stay in m_buffer for the next call: from "{}\n[1" the reply is
        // "{}" and "[1" is kept until the rest arrives.
        auto end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string reply = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return Json::parse(reply);
        }
        char chunk[65536];
        ssize_t n = read(m_out, chunk, sizeof chunk);
        if (n <= 0) {
            drain(m_err, m_stderr);
            throw std::runtime_error("keyvane-sim closed its output; stderr: " + m_stderr);
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

int SimProcess::finish()
{
    if (m_pid > 0) {
        close(m_in);
        // Tells wait() that the descriptor is already closed.
        m_in = -1;
    }
    return wait();
}

int SimProcess::wait()
{
    if (m_pid <= 0) {
        return m_status;
    }
    // A simulator that does not stop is killed after a while, so that the
    // test fails with a status instead of hanging.
    int status = 0;
    bool exited = false;
    // Up to 6,000 rounds of 10 ms, so 60 s of sleep. Each round empties stderr, since a child
    // blocked on a full pipe would never get to exit.
    for (int waited_ms = 0; waited_ms < 60'000 && !exited; waited_ms += 10) {
        drain(m_err, m_stderr);
        exited = waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (!exited) {
            usleep(10'000);
        }
    }
    if (!exited) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    // Picks up what the child wrote between the last round's drain and its exit.
    drain(m_err, m_stderr);
    if (m_in >= 0) {
        close(m_in);
        m_in = -1;
    }
    close(m_out);
    close(m_err);
    m_pid = -1;
    // Death by signal is reported the way shells do: SIGKILL gives 128 + 9 = 137, while a plain
    // exit(3) gives 3.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status;
}

void SimProcess::send_signal(int signal)
{
    // The guard matters after wait(): kill(-1, ...) would signal every process this user may
    // signal.
    if (m_pid > 0) {
        kill(m_pid, signal);
    }
}

const std::string& SimProcess::stderr_text()
{
    drain(m_err, m_stderr);
    return m_stderr;
}

RunResult run_sim(const std::vector<std::string>& args)
{
    int in = -1, out = -1, err = -1;
    pid_t pid = spawn(args, in, out, err);
    close(in);
    RunResult result{};
    // Read both pipes without deadlock: poll until both reach end of file.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char chunk[4096];
                ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
                if (n <= 0) {
                    close(fds[i].fd);
                    // poll skips negative descriptors, so the finished pipe stays in its slot and
                    // the index still tells out from err.
                    fds[i].fd = -1;
                    --open_count;
                } else {
                    (i == 0 ? result.out : result.err).append(chunk, static_cast<std::size_t>(n));
                }
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace systest
