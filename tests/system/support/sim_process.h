// Runs keyvane-sim as a child process and speaks its control protocol, the
// way a test harness or a user's script would.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace systest {

using Json = nlohmann::json;

// Path of the keyvane-sim binary under test.
std::string sim_binary();

class SimProcess {
public:
    // Starts keyvane-sim --control stdio with the extra arguments; with
    // `stdio_control` false, with the arguments alone (--control unix:PATH,
    // say).
    explicit SimProcess(std::vector<std::string> args = {}, bool stdio_control = true);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Sends one request and waits for its reply line.
    Json request(const Json& request);
    // Sends a raw line (which need not be JSON) and waits for the reply.
    Json send_line(const std::string& line);

    // Closes stdin and waits; returns the exit status.
    int finish();
    // Sends `signal` to the simulator; wait() then collects it.
    void send_signal(int signal);
    // Waits for the simulator to exit on its own (stdin left open);
    // returns the exit status.
    int wait();
    const std::string& stderr_text();

private:
    pid_t m_pid = -1;
    int m_in = -1;   // our end of the child's stdin
    int m_out = -1;  // our end of the child's stdout
    int m_err = -1;
    std::string m_buffer;
    std::string m_stderr;
    int m_status = -1;
    bool m_stdio_control = true;
};

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Runs keyvane-sim with `args` to completion (stdin closed).
RunResult run_sim(const std::vector<std::string>& args);

}  // namespace systest
