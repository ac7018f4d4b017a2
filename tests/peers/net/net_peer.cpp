/*
 * Runs shell commands for the network tests, either to their end with the output returned or
 * beside the test in a process group of their own, and builds namespaces, TAP devices and a DHCP
 * server out of such commands. The namespace code and the capture reader both go through sh(), and
 * in() supplies the prefix that moves a command into the namespace. A failed set-up step throws,
 * apart from raising loopback, while the destructors ignore failures so that cleanup goes as far
 * as it can. The interface given to start_dhcp() has to exist by then, and its directory has to
 * outlive the Namespace, whose destructor reads the pid file there.
 */
#include "tests/peers/net/net_peer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace netpeer {

bool is_root() { return geteuid() == 0; }

bool have(const std::string& program) { return sh("command -v " + program + " >/dev/null 2>&1").ok; }

// "5 packets transmitted, 5 received" gives 5; a ping that was killed before it printed its
// summary gives -1, which a test can tell from 0 answers.
int ping_answers(const std::string& ping_output)
{
    std::smatch match;
    const std::regex summary("packets transmitted, (\\d+) received");
    return std::regex_search(ping_output, match, summary) ? std::stoi(match[1]) : -1;
}

Result sh(const std::string& command)
{
    // The pipe carries standard output alone; a caller that wants the error text too puts 2>&1 in
    // the command.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("popen failed for: " + command);
    }
    std::string out;
    std::array<char, 4096> chunk{};
    std::size_t n = 0;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        out.append(chunk.data(), n);
    }
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status, so WIFEXITED is asked first and such an end
    // counts as not ok.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, out};
}

Background::Background(const std::string& command)
{
    // mkstemp writes the final name over the X's, so this must be a writable array.
    char name[] = "/tmp/kv_netpeer_out_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    m_output = name;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        // The shell leads a new process group, which lets the destructor reach the programs it
        // started as well.
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached if exec fails: 127 is the shell's own "not found" status, and _exit leaves the
        // test process's buffers and exit handlers alone.
        _exit(127);
    }
    close(fd);
}

Background::~Background()
{
    if (m_pid > 0) {
        // The negative id signals the whole group; killing the shell alone could leave its
        // children running.
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    std::remove(m_output.c_str());
}

bool Background::running()
{
    // WNOHANG returns 0 while the command runs. Once it has ended, the status stays in m_status
    // for a later wait(), and m_pid becomes -1 so that the destructor cannot signal a reused
    // process id.
    if (m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
        m_pid = -1;
    }
    return m_pid > 0;
}

Result Background::wait()
{
    // After running() has reaped the command there is nothing left to wait for, and the status
    // saved there is used.
    if (m_pid > 0) {
        waitpid(m_pid, &m_status, 0);
    }
    m_pid = -1;
    const int status = m_status;
    std::ifstream in(m_output);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, text.str()};
}

TempDir::TempDir()
{
    char name[] = "/tmp/kv_netpeer_XXXXXX";
    if (!mkdtemp(name)) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = name;
}

TempDir::~TempDir() { sh("rm -rf '" + m_path + "'"); }

namespace {
int g_namespaces = 0;
// A panel that exits early must fail its test, not kill the test process
// before the namespace, its TAP device and its dnsmasq are cleaned up.
const bool g_sigpipe_ignored = (signal(SIGPIPE, SIG_IGN), true);
}

Namespace::Namespace()
{
    // Process 4321 making its second namespace gets "4321x1", so the device is kvt4321x1. Keep the
    // prefix short: Linux allows 15 characters in an interface name.
    const std::string id = std::to_string(getpid()) + "x" + std::to_string(g_namespaces++);
    m_name = "kvnet" + id;
    m_tap = "kvt" + id;
    if (!sh("ip netns add " + m_name).ok) {
        throw std::runtime_error("ip netns add " + m_name + " failed");
    }
    sh(in("ip link set lo up"));
}

Namespace::~Namespace()
{
    // dnsmasq put itself in the background, so its pid file is the handle on it. Deleting the
    // namespace's name would not end it, and the leases may lie in /dev/shm, outside the test's
    // directory.
    if (!m_dnsmasq_pid.empty()) {
        sh("kill $(cat '" + m_dnsmasq_pid + "') 2>/dev/null");
        ::unlink(m_leases.c_str());
    }
    sh("ip netns del " + m_name + " 2>/dev/null");
    sh("ip link del " + m_tap + " 2>/dev/null");  // if it never moved in
}

// The prefix covers one simple command: in "a && b" or "a | b" the second part would run outside
// the namespace, and redirections are opened by the outer shell.
std::string Namespace::in(const std::string& command) const { return "ip netns exec " + m_name + " " + command; }

std::string Namespace::make_tap()
{
    if (!sh("ip tuntap add dev " + m_tap + " mode tap").ok) {
        throw std::runtime_error("ip tuntap add " + m_tap + " failed");
    }
    return m_tap;
}

void Namespace::move_tap_in(const std::string& address)
{
    // The order matters: a device loses its addresses and goes down when it changes namespace, so
    // both are set after the move.
    if (!sh("ip link set " + m_tap + " netns " + m_name).ok || !sh(in("ip addr add " + address + " dev " + m_tap)).ok ||
        !sh(in("ip link set " + m_tap + " up")).ok) {
        throw std::runtime_error("could not move " + m_tap + " into " + m_name);
    }
}

void Namespace::start_dhcp(const std::string& interface, const std::string& first, const std::string& last,
                           const std::string& directory)
{
    m_dnsmasq_pid = directory + "/dnsmasq.pid";
    // dnsmasq syncs its lease file to disk before it acknowledges a lease:
    // with the rest of the suite writing card images that can take seconds,
    // and the panel asks again after one. So the leases go to memory when
    // the machine has a tmpfs there.
    m_leases = directory + "/leases";
    if (::access("/dev/shm", W_OK) == 0) {
        m_leases = "/dev/shm/" + m_name + ".leases";
    }
    // No DNS, no ping before an offer (the panel's own ARP check is what is
    // looked at).
    const std::string command = in("dnsmasq --port=0 --no-ping --bind-interfaces --interface=" + interface +
                                   " --except-interface=lo --dhcp-range=" + first + "," + last +
                                   ",255.255.255.0,10m --dhcp-leasefile=" + m_leases + " --pid-file=" +
                                   m_dnsmasq_pid + " --conf-file=/dev/null --user=root");
    // dnsmasq returns to the shell once it is ready and serves on in the background, so this
    // status tells whether it started.
    if (!sh(command).ok) {
        throw std::runtime_error("dnsmasq did not start: " + command);
    }
}

std::vector<std::string> tshark(const std::string& pcap, const std::string& filter,
                                const std::vector<std::string>& fields)
{
    // The filter stands in single quotes, so strings inside it need double quotes.
    std::string command = "tshark -n -r '" + pcap + "' -Y '" + filter + "' -T fields";
    for (const std::string& field : fields) {
        command += " -e " + field;
    }
    const Result result = sh(command + " 2>/dev/null");
    if (!result.ok) {
        throw std::runtime_error("tshark failed: " + command);
    }
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    // A packet without the wanted field still gives an empty line, which is kept so that lines and
    // packets stay in step.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace netpeer
