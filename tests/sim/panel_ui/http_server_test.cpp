// The panel page's HTTP server against clients that misbehave: slow
// senders, idle keep-alive crowds, bodies past the limit (chunked too),
// malformed heads. Raw sockets, so that the test says exactly what goes
// on the wire; every wait is bounded by a receive timeout.
#include "sim/host/panel_ui/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::HttpRequest;
using sim::HttpResponse;
using sim::HttpServer;

// Blocking TCP client on the loopback address. Received bytes gather in m_in, from which
// response() cuts one message at a time, so pipelined answers wait there for the next call. The
// object owns its descriptor and closes it on destruction, which is why copying is deleted.
class RawClient {
public:
    explicit RawClient(int port, int send_buffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Bounds what the kernel accepts on the client's behalf before send() blocks, so a count
        // of bytes sent stays near what the server really took. Zero keeps the system's default.
        if (send_buffer > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
        }
        // Three seconds for each recv, not for a whole response. It has to stay above the server
        // timeouts that the tests set (300 and 500 ms), or ends() would give up before the server
        // closes.
        timeval timeout{3, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A constructor cannot use ASSERT, so a failure is only recorded; tests see it through
        // connected() or a send() that returns false.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }

    // False once the server has gone.
    bool send(const std::string& text)
    {
        std::size_t done = 0;
        while (done < text.size()) {
            // The kernel may take only part of the text, hence the loop. Without MSG_NOSIGNAL,
            // writing to a connection the server has closed would raise SIGPIPE and kill the test
            // process.
            const ssize_t put = ::send(m_fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (put <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
        return true;
    }

    // One response, head and body; "" when the connection ended or the
    // receive timeout passed first.
    std::string response()
    {
        for (;;) {
            const auto head_end = m_in.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                // A head without a Content-Length counts as having no body, so an interim 100
                // answer is complete at its blank line.
                std::size_t length = 0;
                const auto at = m_in.find("Content-Length: ");
                // The match must lie inside this head; one found later belongs to a body or to the
                // next pipelined response.
                if (at != std::string::npos && at < head_end) {
                    length = std::stoul(m_in.substr(at + 16));
                }
                // The 4 is the blank line's "\r\n\r\n": with head_end at 100 and a length of 11,
                // the message is complete at 115 bytes.
                if (m_in.size() >= head_end + 4 + length) {
                    std::string whole = m_in.substr(0, head_end + 4 + length);
                    m_in.erase(0, whole.size());
                    return whole;
                }
            }
            // Reads only after the buffer has been searched, because one recv may already have
            // brought several responses.
            if (!read_some()) {
                return "";
            }
        }
    }

    static int status(const std::string& response)
    {
        // In "HTTP/1.1 200" the code starts at offset 9. The size check turns the "" of a timeout
        // into -1, where substr would throw.
        return response.size() > 12 ? std::stoi(response.substr(9, 3)) : -1;
    }

    static std::string body(const std::string& response)
    {
        const auto end = response.find("\r\n\r\n");
        return end == std::string::npos ? "" : response.substr(end + 4);
    }

    // Whether the server closes the connection (before the receive timeout).
    bool ends()
    {
        // Reads until recv fails or ends; m_eof then tells a closed connection from a timeout that
        // merely ran out.
        while (read_some()) {
        }
        return m_eof;
    }

    // Without waiting: has the server closed the connection already?
    bool ended_now()
    {
        pollfd p{m_fd, POLLIN, 0};
        // Nothing readable means neither data nor an end, so the connection still counts as open.
        if (::poll(&p, 1, 0) <= 0) {
            return false;
        }
        char c;
        // Peeking leaves the byte for response(). Unread data hides a close behind it: the answer
        // is then false until that data has been read.
        return ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

private:
    bool read_some()
    {
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        // A reset is an end too: TCP may send one instead of an orderly close when the server
        // closes with input still unread.
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            m_eof = true;
        }
        if (got <= 0) {
            return false;
        }
        m_in.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
    bool m_eof = false;
    std::string m_in;
};

std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: test\r\n\r\n"; }

class HttpServerTest : public ::testing::Test {
protected:
    // Each test calls this itself so that it can choose the limits first. Port 0 lets the system
    // pick a free port, which bind() returns; clients need it, so start() comes before any
    // RawClient.
    void start(HttpServer::Limits limits = {})
    {
        server = std::make_unique<HttpServer>(
            [this](const HttpRequest& request, HttpResponse& response, bool) {
                ++calls;
                response.content_type = "text/plain";
                // Echoes the request as the server parsed it, so framing errors show up in the
                // text: a two-byte body "ok" posted to /four gives "POST /four 2:ok".
                response.body = request.method + " " + request.path + " " + std::to_string(request.body.size()) +
                                ":" + request.body;
                return true;
            },
            limits);
        port = server->bind("127.0.0.1", 0);
        server->start();
    }

    std::unique_ptr<HttpServer> server;
    int port = 0;
    // Counts requests that got as far as the handler. Atomic because the handler runs while the
    // test's own thread goes on.
    std::atomic<int> calls{0};
};

TEST_F(HttpServerTest, AnswersPipelinedRequestsInOrderWithTheFramingHeaders)
{
    start();
    RawClient client(port);
    // The chunks hold 3 and 5 bytes, 8 in all. The second contains a CRLF that is data, and its
    // extension must be ignored. The trailer has to be consumed as well, or it would be read as
    // the start of /three.
    ASSERT_TRUE(client.send(get("/one") +
                            "POST /two HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "3\r\nabc\r\n5;name=x\r\nde\r\nf\r\n0\r\nTrailer: t\r\n\r\n" +
                            get("/three?a=1")));
    const std::string first = client.response();
    EXPECT_EQ(RawClient::body(first), "GET /one 0:");
    EXPECT_EQ(RawClient::body(client.response()), "POST /two 8:abcde\r\nf");
    EXPECT_EQ(RawClient::body(client.response()), "GET /three 0:");
    // No other site may frame what this server serves.
    EXPECT_NE(first.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("frame-ancestors 'none'"), std::string::npos) << first;

    // A client that asks before sending its body is told to go on.
    ASSERT_TRUE(client.send("POST /four HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
    EXPECT_EQ(RawClient::status(client.response()), 100);
    ASSERT_TRUE(client.send("ok"));
    EXPECT_EQ(RawClient::body(client.response()), "POST /four 2:ok");
}

TEST_F(HttpServerTest, RefusesOversizeAndAmbiguousRequestsAndCloses)
{
    start();
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    // Each request breaks one rule. 65537 is 64 KiB plus one, and the declared length alone must
    // bring the refusal, since no body follows.
    const Case cases[] = {
        {"body over the limit", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 65537\r\n\r\n", 413},
        {"head over the limit", "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(9000, 'x') + "\r\n\r\n", 431},
        {"length and chunks", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         400},
        {"two lengths", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
        {"unknown coding", "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"bad chunk size", "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"negative length", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: -1\r\n\r\n", 400},
        {"other version", "GET / HTTP/2.0\r\nHost: t\r\n\r\n", 505},
        {"folded header", "GET / HTTP/1.1\r\nHost: t\r\n  folded\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port);
        ASSERT_TRUE(client.send(c.request));
        const std::string response = client.response();
        EXPECT_EQ(RawClient::status(response), c.status) << response;
        EXPECT_NE(response.find("frame-ancestors 'none'"), std::string::npos);
        // After a refusal the server cannot tell where the next request would begin, so the
        // connection has to end.
        EXPECT_TRUE(client.ends());
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(HttpServerTest, AChunkedBodyIsCutOffAtTheLimitNotReadInFull)
{
    start();
    RawClient client(port, 64 * 1024);
    ASSERT_TRUE(client.send("POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // One chunk is 4104 bytes on the wire: 6 for the size line, 4096 of data and 2 for the closing
    // CRLF.
    const std::string chunk = "1000\r\n" + std::string(0x1000, 'x') + "\r\n";
    // Up to 300 MB, as a client that never stops would send.
    std::size_t sent = 0;
    while (sent < 300u * 1024 * 1024 && client.send(chunk)) {
        sent += chunk.size();
        // True about once per 256 KiB, which spares a poll per chunk: after 64 chunks sent is
        // 262656, and the remainder 512 is below 4104.
        if (sent % (256 * 1024) < chunk.size() && client.ended_now()) {
            break;
        }
    }
    const std::string response = client.response();
    EXPECT_EQ(RawClient::status(response), 413) << response;
    // What the socket buffers and the drain take, not the whole stream.
    EXPECT_LT(sent, 32u * 1024 * 1024);
    EXPECT_EQ(calls, 0);
}

TEST_F(HttpServerTest, SlowSendersAreCutOffAndNobodyWaitsForThem)
{
    HttpServer::Limits limits;
    limits.request_timeout = 500ms;
    start(limits);
    // More slow clients than a server with a worker per connection has.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(slow.back()->send("GET / HTTP/1.1\r\nHost: t\r\n"));
    }
    for (int tick = 0; tick < 10; ++tick) {
        for (auto& client : slow) {
            // The result is ignored because later ticks may find the connection already closed by
            // the server.
            client->send("X");  // a header that never ends
        }
        // About 200 ms in, the slow clients are still within their 500 ms, so this request is
        // answered while all twenty are pending.
        if (tick == 2) {
            RawClient normal(port);
            ASSERT_TRUE(normal.send(get("/normal")));
            EXPECT_EQ(RawClient::body(normal.response()), "GET /normal 0:");
        }
        std::this_thread::sleep_for(100ms);
    }
    for (auto& client : slow) {
        EXPECT_EQ(RawClient::status(client->response()), 408);
        EXPECT_TRUE(client->ends());
    }
}

TEST_F(HttpServerTest, IdleConnectionsMakeRoomAndTimeOut)
{
    HttpServer::Limits limits;
    limits.idle_timeout = 300ms;
    start(limits);
    // A crowd that connects and says nothing, and one that asked once and
    // keeps its connection open.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(idle.back()->connected());
        // Connecting shows only that the system completed the handshake; the 200 for every second
        // client shows that the server itself served it.
        if (i % 2 == 1) {
            ASSERT_TRUE(idle.back()->send(get("/once")));
            ASSERT_EQ(RawClient::status(idle.back()->response()), 200);
        }
    }
    RawClient normal(port);
    ASSERT_TRUE(normal.send(get("/normal")));
    EXPECT_EQ(RawClient::body(normal.response()), "GET /normal 0:");
    int still_open = 0;
    for (auto& client : idle) {
        // Counts without waiting, so the idle timeout is not given extra time to do the work of
        // the connection limit.
        still_open += client->ended_now() ? 0 : 1;
    }
    EXPECT_LE(still_open, int(limits.max_connections));

    // Kept alive, but not for ever.
    EXPECT_TRUE(normal.ends());
    for (auto& client : idle) {
        EXPECT_TRUE(client->ends());
    }
}

TEST(HttpServerPort, APortTakenIsAnErrorWithItsCode)
{
    // start() is never called: holding the port takes only bind(), so the handlers do not run.
    HttpServer first([](const HttpRequest&, HttpResponse&, bool) { return true; });
    const int port = first.bind("127.0.0.1", 0);
    HttpServer second([](const HttpRequest&, HttpResponse&, bool) { return true; });
    try {
        second.bind("127.0.0.1", port);
        FAIL() << "a second server bound the same port";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::address_in_use);
    }
}

}  // namespace
