// Ctrl-C and SIGTERM end a run that waits for control requests, with
// status 0 and the requested files written, on stdio and on a socket.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/system/control/unix_client.h"
#include "tests/system/support/sim_process.h"

using systest::Json;
using systest::SimProcess;

namespace {

// The process id in the name keeps test programs that run at the same time from sharing a file.
std::string temp_file(const std::string& name)
{
    return ::testing::TempDir() + "/keyvane-" + std::to_string(getpid()) + "-" + name;
}

// The first bytes of the file, "" when it is missing.
std::string file_head(const std::string& path, std::size_t count)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return "";
    }
    std::string head(count, '\0');
    // Shrinks to the bytes actually read, so a short file gives a short string and not one padded
    // with zeros.
    head.resize(std::fread(head.data(), 1, count, file));
    std::fclose(file);
    return head;
}

// The name goes into the file name and the failure messages, so each signal has its own picture.
struct Signal {
    int number;
    const char* name;
};
const Signal kSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};

TEST(StopSignals, EndTheWaitForAStdioRequest)
{
    for (const Signal& signal : kSignals) {
        const std::string png = temp_file(std::string("stdio-") + signal.name + ".png");
        SimProcess sim({"--screenshot", png});
        // Waiting for the reply first makes sure the run is over, so the signal meets a process
        // that waits for input.
        ASSERT_EQ(sim.request({{"cmd", "run"}, {"ms", 5500}})["ok"], true);
        sim.send_signal(signal.number);  // while it waits for the next line
        EXPECT_EQ(sim.wait(), 0) << signal.name << ": " << sim.stderr_text();
        // The first four bytes of the PNG signature. The escape ends at the P, which is not a
        // hexadecimal digit.
        EXPECT_EQ(file_head(png, 4), "\x89PNG") << signal.name;
        std::remove(png.c_str());
    }
}

TEST(StopSignals, EndTheWaitOnASocketWithAndWithoutAClient)
{
    for (const bool connected : {false, true}) {
        const std::string path = systest::socket_path(connected ? "signal-client" : "signal-alone");
        const std::string wav = temp_file(connected ? "client.wav" : "alone.wav");
        SimProcess sim({"--control", "unix:" + path, "--audio", wav}, false);
        ASSERT_TRUE(systest::wait_for_socket(path)) << sim.stderr_text();
        // Declared outside the if so that the connection is still open when the signal arrives. It
        // closes at the end of the loop body.
        std::optional<systest::UnixClient> client;
        if (connected) {
            client.emplace(path);
            // A full exchange proves that the simulator has taken the client on. Connecting alone
            // would not, as the connection could still be waiting to be accepted.
            ASSERT_EQ(client->request({{"cmd", "run"}, {"ms", 100}})["time_ms"], 100);
        }
        sim.send_signal(SIGTERM);
        EXPECT_EQ(sim.wait(), 0) << (connected ? "with a client: " : "alone: ") << sim.stderr_text();
        EXPECT_EQ(file_head(wav, 4), "RIFF");
        // The socket file must go on a signal as well, with or without a client, or the path would
        // be left for the next start to deal with.
        EXPECT_FALSE(systest::is_socket(path)) << "the socket was left behind";
        std::remove(wav.c_str());
    }
}

}  // namespace
