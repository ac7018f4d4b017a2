// A panel's web server on the test network, with a web password set, and
// requests as a browser or curl would make them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app_doubles.h"
#include "test_network.h"

#include "app/codestore.h"
#include "lwip/mem.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "net/fsdata.h"
#include "net/httpd.h"
#include "net/weblogin.h"
#include "tests/fakes/fake_port.h"

namespace nettest {

// "admin:correct horse" in base64, worked out outside the firmware.
inline const std::string kPassword = "correct horse";
inline const std::string kToken = "YWRtaW46Y29ycmVjdCBob3JzZQ==";

inline std::string stored(const fsdata_file& f)
{
    return std::string(reinterpret_cast<const char*>(f.data), static_cast<std::size_t>(f.len));
}

// The page as served while the code is `digits`.
inline std::string page_showing(const std::string& digits)
{
    std::string page = stored(file_index_html);
    page.replace(page.find("ABCD"), 4, digits);
    return page;
}

struct Reply {
    std::string data;
    bool closed = false; // the server sent its FIN
    bool reset = false;
};

class HttpServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_codes_set.clear();
        g_log_lines.clear();
        g_ulAccessCode = 0x2473;
        WebLoginPasswordSet(kPassword.data(), static_cast<uint32_t>(kPassword.size()));
        httpd_init();
        m_heap_baseline = Network::heap_used();
    }

    void TearDown() override
    {
        // Every connection is over by now: what the server took from the
        // heap must all be back.
        m_net.advance(2000);
        EXPECT_EQ(Network::heap_used(), m_heap_baseline) << "the server leaked heap";
    }

    // One connection, one request sent as one segment; the peer closes its
    // side once the server has closed.
    Reply fetch(const std::string& request, std::uint16_t mss = 1460)
    {
        Peer peer(m_net, m_next_port++, mss);
        EXPECT_TRUE(peer.connect());
        peer.send(request);
        Reply r{peer.received(), peer.fin_received(), peer.reset_received()};
        if (r.closed)
            peer.close();
        return r;
    }

    static std::string get(const std::string& path, const std::string& headers = "")
    {
        return "GET " + path + " HTTP/1.1\r\nHost: 192.0.2.2\r\n" + headers + "\r\n";
    }

    static std::string logged_in(const std::string& path, const std::string& headers = "")
    {
        return get(path, "Authorization: Basic " + kToken + "\r\n" + headers);
    }

    // The server's connection record for the one open connection.
    static http_state* only_connection()
    {
        int n = 0;
        http_state* hs = nullptr;
        for (tcp_pcb* pcb = tcp_active_pcbs; pcb; pcb = pcb->next)
            if (pcb->local_port == HTTPD_PORT && pcb->callback_arg) {
                hs = static_cast<http_state*>(pcb->callback_arg);
                ++n;
            }
        return n == 1 ? hs : nullptr;
    }

    fake::Port m_port; // the stack masks interrupts through it
    static bool server_has_connection(std::uint16_t peer_port)
    {
        for (tcp_pcb* pcb = tcp_active_pcbs; pcb; pcb = pcb->next)
            if (pcb->local_port == HTTPD_PORT && pcb->remote_port == peer_port)
                return true;
        return false;
    }

    Network m_net;
    std::uint16_t m_next_port = 40000;
    std::size_t m_heap_baseline = 0;
};

} // namespace nettest
