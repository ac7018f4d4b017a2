// A small HTTP/1.1 server for the panel page, on one thread of its own.
//
// The page is served to one user on the loopback interface, but any local
// program (or a page of another site, through the browser) can connect to
// it. A server with a worker per connection is starved by a few clients
// that send a byte now and then or hold idle keep-alive connections, so
// this one multiplexes every connection with poll() and puts a bound on
// everything a client can hold:
//   - a request must arrive whole within a time of its first byte;
//   - a connection waiting for its next request is closed after a while,
//     and the longest idle one makes room when the most connections are
//     open (a new client is never turned away by idle ones);
//   - a response must be taken by the client within a time;
//   - the head and the body have a most size, whether the body comes with
//     a Content-Length or chunked.
// The figures are in Limits.
//
// A handler may ask to wait (a long poll): it is called again when wake()
// is called from any thread, and once more, told it must answer, when its
// wait is over. Handlers run on the server's thread, one at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sim {

struct HttpRequest {
    std::string method;                         // "GET"
    std::string path;                           // "/state", without the query
    std::map<std::string, std::string> query;   // decoded ?a=1&b=2
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    // The header's value, "" when absent.
    std::string header(const std::string& lower_name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set by a handler that returns false: how long it may wait for a wake().
    std::chrono::milliseconds wait{0};
};

// What any one client can hold of the server. Tests shorten the times.
struct HttpLimits {
    std::size_t max_connections = 64;
    std::size_t max_header_bytes = 8 * 1024;
    std::size_t max_body_bytes = 64 * 1024;
    // What a chunked body may take on the wire, its framing included.
    std::size_t max_chunked_bytes = 4 * 64 * 1024;
    std::chrono::milliseconds request_timeout{10000};
    std::chrono::milliseconds idle_timeout{5000};
    std::chrono::milliseconds write_timeout{10000};
    // After a refusal the rest of the request is read and dropped for a
    // while, so that the client sees the answer rather than a reset.
    std::chrono::milliseconds drain_timeout{2000};
    std::size_t max_drain_bytes = 1024 * 1024;
};

class HttpServer {
public:
    using Limits = HttpLimits;

    // Returns true with `response` filled, or false with response.wait set
    // to be called again later; `must_answer` is true when the wait is over.
    using Handler = std::function<bool(const HttpRequest&, HttpResponse&, bool must_answer)>;

    explicit HttpServer(Handler handler, Limits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (0 picks a free port) and returns the port bound.
    // Throws std::system_error with errno's code when it cannot.
    int bind(const std::string& host, int port);
    // Starts the server's thread; stop() or the destructor end it, closing
    // every connection.
    void start();
    void stop();

    // Any thread: lets the waiting handlers look again.
    void wake();

    // Headers sent with every response, errors included.
    static const std::vector<std::pair<std::string, std::string>>& common_headers();

private:
    struct Connection;
    using Clock = std::chrono::steady_clock;

    void run();
    void accept_all(Clock::time_point now);
    bool make_room();
    void on_readable(Connection& connection, Clock::time_point now);
    void on_writable(Connection& connection, Clock::time_point now);
    void drain(Connection& connection);
    void advance(Connection& connection, Clock::time_point now);
    void call_handler(Connection& connection, Clock::time_point now, bool must_answer);
    void respond(Connection& connection, const HttpResponse& response, Clock::time_point now);
    void fail(Connection& connection, int status, const std::string& message, Clock::time_point now);

    Handler m_handler;
    const Limits m_limits;
    int m_listen_fd = -1;
    int m_wake_fd = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

}  // namespace sim
