// A panel on slirp's network with its web port forwarded to a free
// loopback port, and real clients for it: curl and plain sockets. The panel
// runs under the control protocol, so its time moves only while a client
// waits for it; with a forwarded connection open the simulator paces that
// time to the wall clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/peers/support/fat_image.h"
#include "tests/system/support/sim_process.h"

namespace webpeer {

inline const std::string kPassword = "correct horse battery";

struct CurlResult {
    int status = -1; // curl's exit status (52: empty reply, 56: reset)
    std::string out; // what curl wrote to its standard output
};

class WebPanel {
public:
    // A card with "/key.txt" = `code` and, unless `admin` is empty, that
    // text as "/admin.txt". Runs up to the panel's DHCP address.
    explicit WebPanel(const std::string& code = "2473", std::optional<std::string> admin = kPassword + "\n");

    // http://127.0.0.1:PORT
    const std::string& base() const { return m_base; }
    int port() const { return m_port; }

    // `curl -s ARGS` (shell words, quoted by the caller), with the panel
    // running until it is done.
    CurlResult curl(const std::string& args);
    // Any shell command, the same way (standard output kept, errors not),
    // for at most `limit_s` seconds of wall time.
    CurlResult shell(const std::string& command, int limit_s = 40);
    // The same with the web login.
    CurlResult curl_login(const std::string& args);

    // Runs the panel for `ms` of its time.
    void run(int ms);
    // Runs the panel until `fd` is readable or closed, at most `limit_ms`
    // (wall clock); returns what could be read then ("" on end of file),
    // or nullopt on a time-out.
    std::optional<std::string> read_socket(int fd, int limit_ms);
    // A TCP connection to the web port.
    int connect_socket();

    // The serial log so far, after 100 ms of panel time to let the last
    // line out.
    std::vector<std::string> log_lines();
    systest::Json request(const systest::Json& r) { return m_sim->request(r); }

    // Stops the panel; the card then holds what the firmware wrote.
    void quit();
    peers::CardImage& card() { return m_card; }

private:
    peers::TempDir m_dir;
    peers::CardImage m_card;
    std::optional<systest::SimProcess> m_sim;
    int m_port = 0;
    std::string m_base;
};

} // namespace webpeer
