/*
 * Boots a simulated panel from a FAT card image and drives it in step with real network clients.
 * The constructor fills the card, starts the simulator, finds the forwarded port in its error text
 * and advances panel time until the address arrives. From then on shell and read_socket give the
 * panel 10 ms per pass while they wait for a child process or a socket. Everything that talks to
 * the panel goes through m_sim, which quit empties, so the log has to be fetched before quitting.
 */
#include "tests/peers/web/web_panel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace webpeer {
namespace {

fattools::Layout fat16()
{
    for (const fattools::Layout& layout : fattools::all_layouts())
        if (std::string(layout.name) == "fat16")
            return layout;
    throw std::runtime_error("no fat16 layout");
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

WebPanel::WebPanel(const std::string& code, std::optional<std::string> admin)
    : m_card(fat16(), m_dir.file("card.img"))
{
    m_card.put("key.txt", code);
    if (admin)
        m_card.put("admin.txt", *admin);
    // Started only once the files are on the card, so the panel finds them when it boots.
    m_sim.emplace(std::vector<std::string>{"--net", "slirp", "--forward", "tcp:0:80", "--sd", m_card.path()});

    // The simulator names the port it forwarded on its error stream.
    systest::Json state = m_sim->request({{"cmd", "state"}});
    const std::regex line(R"(tcp 127\.0\.0\.1:(\d+) is the panel's port 80)");
    std::smatch m;
    const std::string err = m_sim->stderr_text();
    if (!std::regex_search(err, m, line))
        throw std::runtime_error("keyvane-sim named no web port: " + err);
    m_port = std::stoi(m[1]);
    m_base = "http://127.0.0.1:" + std::to_string(m_port);

    // At most 120 steps (30000 / 250) of panel time; the state is fetched again after each, so the
    // wait ends at the first step that shows the address.
    for (int t = 0; t < 30000 && state["ip"] != "10.0.2.15"; t += 250) {
        m_sim->request({{"cmd", "run"}, {"ms", 250}});
        state = m_sim->request({{"cmd", "state"}});
    }
    if (state["ip"] != "10.0.2.15")
        throw std::runtime_error("the panel got no address: " + state.dump());
}

void WebPanel::run(int ms) { m_sim->request({{"cmd", "run"}, {"ms", ms}}); }

// curl gives up after 30 seconds, before shell's default limit of 40, so a stalled transfer comes
// back as an exit status and not as an exception.
CurlResult WebPanel::curl(const std::string& args) { return shell("curl -s --max-time 30 " + args); }

CurlResult WebPanel::shell(const std::string& shell_command, int limit_s)
{
    const std::string out = m_dir.file("command.out");
    // Output goes to a file, so no pipe can fill up while the loop below is busy with the panel.
    // In a list such as "sleep 2; curl ..." the redirection covers the last command only.
    const std::string command = shell_command + " >'" + out + "' 2>/dev/null";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            throw std::runtime_error(shell_command + " never finished");
        }
        // No faster than the wall clock, also while the command has no
        // connection open (the simulator paces only those): a client that
        // is slow to start on a loaded machine would otherwise see the panel
        // live through minutes meanwhile, and a login lock-out run out.
        run(10);
        std::this_thread::sleep_until(now + std::chrono::milliseconds(10));
    }
    // -1 means a signal ended the shell; 127 can come from the failed execl above or from a
    // command the shell did not find.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out)};
}

CurlResult WebPanel::curl_login(const std::string& args) { return curl("-u 'admin:" + kPassword + "' " + args); }

int WebPanel::connect_socket()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(m_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error("cannot connect to the web port");
    return fd;
}

std::optional<std::string> WebPanel::read_socket(int fd, int limit_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    std::string got;
    // Data alone does not end the loop: it collects until the peer closes or the deadline passes,
    // so an answer in several segments comes back in one piece.
    while (std::chrono::steady_clock::now() < deadline) {
        run(10);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // End of stream and a receive error count alike: what had arrived is returned, "" if
            // nothing had.
            if (n <= 0)
                return got;
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
    if (!got.empty())
        return got;
    return std::nullopt;
}

std::vector<std::string> WebPanel::log_lines()
{
    // A line the panel logged as it answered may still be leaving the
    // serial port when the client has its answer: let it drain first.
    run(100);
    std::vector<std::string> lines;
    const systest::Json reply = m_sim->request({{"cmd", "serial"}});
    for (const auto& l : reply["lines"]) {
        std::string text = l["text"];
        // Keeps only what follows the first "=> ", so that tests can compare the bare message; a
        // line without it stays whole.
        const std::size_t at = text.find("=> ");
        lines.push_back(at == std::string::npos ? text : text.substr(at + 3));
    }
    return lines;
}

void WebPanel::quit()
{
    // A second call does nothing, since the first leaves m_sim empty.
    if (m_sim) {
        m_sim->request({{"cmd", "quit"}});
        m_sim->finish();
        m_sim.reset();
    }
}

} // namespace webpeer
