// Hostile requests into the whole web server: the panel's lwIP with the
// HTTP server, the web content and the login on the test network, a TCP
// peer that sends what the input says. After each input the peer resets
// its connection and time runs on; the server's heap must be back where it
// started (a leak aborts).
//
// Input: one byte of options, then the segments to send, separated by zero
// bytes. Options: bits 0-1 the peer's MSS (1460, 536, 300, 100), bit 2 the
// peer holds its acknowledgements until the end, bit 3 no web password.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/codestore.h"
#include "lwip/priv/tcp_priv.h"
#include "net/httpd.h"
#include "net/weblogin.h"
#include "platform/hw_types.h"
#include "tests/unit/net/test_network.h"

// The stack's and the login's critical sections need no processor here.
tBoolean IntMasterDisable(void) { return false; }
tBoolean IntMasterEnable(void) { return false; }

namespace {

nettest::Network& network()
{
    static nettest::Network* net = [] {
        auto* n = new nettest::Network();
        httpd_init();
        return n;
    }();
    return *net;
}

const char kPassword[] = "correct horse";
const std::uint16_t kMss[4] = {1460, 536, 300, 100};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    nettest::Network& net = network();
    const std::size_t baseline = nettest::Network::heap_used();
    const std::uint8_t options = data[0];

    g_ulAccessCode = 0x2473;
    if (options & 8)
        WebLoginPasswordSet(nullptr, 0);
    else
        WebLoginPasswordSet(kPassword, sizeof kPassword - 1);

    {
        nettest::Peer peer(net, 40000, kMss[options & 3]);
        if (peer.connect()) {
            peer.hold_acks(options & 4);
            std::size_t at = 1;
            for (int segments = 0; at <= size && segments < 16; ++segments) {
                std::size_t end = at;
                while (end < size && data[end] != 0)
                    ++end;
                if (end > at)
                    peer.send(std::string(reinterpret_cast<const char*>(data + at), end - at));
                net.advance(250);
                at = end + 1;
            }
            peer.hold_acks(false);
            peer.ack_now();
            net.advance(1000);
            peer.reset();
        }
    }
    // Whatever was left (a connection closing on its own) runs out.
    net.advance(10000);

    if (nettest::Network::heap_used() != baseline) {
        std::fprintf(stderr, "the server holds %zu bytes of heap after the connection ended (was %zu)\n",
                     nettest::Network::heap_used(), baseline);
        std::abort();
    }
    for (tcp_pcb* pcb = tcp_active_pcbs; pcb; pcb = pcb->next)
        if (pcb->local_port == HTTPD_PORT && pcb->state != TIME_WAIT) {
            std::fprintf(stderr, "a server connection outlived its peer's reset\n");
            std::abort();
        }
    return 0;
}
