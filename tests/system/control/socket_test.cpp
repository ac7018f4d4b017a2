// The control socket's path: only a stale socket is replaced, a live
// simulator's socket is left to it, and other files are never touched.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/system/control/unix_client.h"
#include "tests/system/support/sim_process.h"

using systest::run_sim;
using systest::SimProcess;

namespace {

// A missing file reads as an empty string, so a removed file fails the comparison just as a
// changed one does.
std::string read_all(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ControlSocket, AFileThatIsNotASocketIsLeftAlone)
{
    const std::string path = systest::socket_path("plain-file");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the simulator starts.
    std::ofstream(path) << "precious\n";
    const auto result = run_sim({"--control", "unix:" + path});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("not a socket"), std::string::npos) << result.err;
    EXPECT_EQ(read_all(path), "precious\n");
    std::remove(path.c_str());
}

TEST(ControlSocket, AnEmptyPathIsAUsageError)
{
    // The table of usage errors in the command line tests covers this argument by its status. Here
    // the message must also say what is missing.
    const auto result = run_sim({"--control", "unix:"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("needs a path"), std::string::npos) << result.err;
}

TEST(ControlSocket, AStaleSocketIsReplaced)
{
    const std::string path = systest::socket_path("stale");
    {
        // What a simulator that was killed leaves behind: a bound socket
        // file that nobody listens on.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. The structure was zeroed above, so
        // the path stays terminated even when it is cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Closing the descriptor does not remove the file that bind created. As listen was never
        // called, a connection to it is refused, which tells it from a live one.
        close(fd);
    }
    ASSERT_TRUE(systest::is_socket(path));
    SimProcess sim({"--control", "unix:" + path}, false);
    ASSERT_TRUE(systest::wait_for_socket(path));
    systest::UnixClient client(path);
    EXPECT_EQ(client.request({{"cmd", "run"}, {"ms", 30}})["time_ms"], 30);
    EXPECT_EQ(client.request({{"cmd", "quit"}})["ok"], true);
    EXPECT_EQ(sim.wait(), 0) << sim.stderr_text();
    // The simulator that took over the path owns the new socket and removes it when it quits.
    EXPECT_FALSE(systest::is_socket(path));
}

TEST(ControlSocket, ALiveSimulatorKeepsItsSocket)
{
    const std::string path = systest::socket_path("live");
    SimProcess first({"--control", "unix:" + path}, false);
    // The first has to be serving before the second starts, or the two would race for the path and
    // either could win.
    ASSERT_TRUE(systest::wait_for_socket(path)) << first.stderr_text();

    const auto second = run_sim({"--control", "unix:" + path});
    // run_sim returns only when the second process has ended, so the checks below see the path as
    // that process left it.
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("another simulator serves " + path), std::string::npos) << second.err;

    // The first still serves the path, also to a client after the probe.
    ASSERT_TRUE(systest::is_socket(path)) << "the second simulator removed the first's socket";
    systest::UnixClient client(path);
    // A time of exactly 20 comes from a clock that was still at 0: the second simulator's attempt
    // did not let the first one run.
    EXPECT_EQ(client.request({{"cmd", "run"}, {"ms", 20}})["time_ms"], 20);
    EXPECT_EQ(client.request({{"cmd", "quit"}})["ok"], true);
    EXPECT_EQ(first.wait(), 0) << first.stderr_text();
}

}  // namespace
