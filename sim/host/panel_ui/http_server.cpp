/*
 * A small HTTP/1 server that handles its connections on one thread of its own, in a poll loop over
 * non-blocking sockets. A connection goes from idle to reading, through the handler, to writing,
 * and then back to idle or through draining to closed; a request whose handler has no answer yet
 * is parked in between. bind must come before start, and stop sets a flag and wakes the loop
 * through the same eventfd that wake uses to have parked requests tried again. The handler runs on
 * the server's thread, so a slow one holds up the other connections. A Refusal thrown while
 * parsing becomes an error answer, after which the connection ends.
 */
#include "sim/host/panel_ui/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace sim {

namespace {

const char* reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char may hold.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Text of blanks only gives an empty string. Without the early return, substr would be called with
// npos as its start and throw.
std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Only the list is lowered, so the token must be given in lower case. "Keep-Alive, Close" is cut
// into "keep-alive" and " close", and the second matches "close" once trimmed.
bool has_token(const std::string& list, const std::string& token)
{
    std::size_t start = 0;
    const std::string text = lower(list);
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (trim(text.substr(start, end - start)) == token) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Gives -1 for anything that is not a hex digit, which percent_decode relies on to tell an escape
// from a plain '%'. For 'F' the result is 5 + 10 = 15.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A '%' without two hex digits behind it is kept as it stands, so "100%" comes through unchanged.
// "a%2Fb+c" becomes "a/b c", since 2 * 16 + 15 is 47, the code of '/'.
std::string percent_decode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out += char(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Quotes and backslashes are escaped, and control characters, which JSON does not allow raw in a
// string, become spaces. Bytes from 0x80 up pass unchanged, so the text should already be UTF-8.
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A refusal of the request as it was read; the connection closes after it.
struct Refusal {
    int status;
    std::string message;
};

}  // namespace

std::string HttpRequest::header(const std::string& lower_name) const
{
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

// One client's socket and all its state. It works on one request at a time; bytes of a following
// request wait in `in` until the current answer has been sent. The destructor closes the socket,
// so erasing a connection from the list is enough to end it.
struct HttpServer::Connection {
    enum class Phase { idle, reading, parked, writing, draining, closed };
    enum class Body { none, length, chunked };
    enum class Chunk { size, data, data_end, trailer };

    explicit Connection(const Limits& limits) : limits(limits) {}

    // Refers to the server's own limits, so a Connection must not outlive its HttpServer.
    const Limits& limits;
    int fd = -1;
    Phase phase = Phase::idle;
    Clock::time_point since;     // when the phase began
    Clock::time_point deadline;  // when the phase has run out of time

    std::string in;
    std::size_t scanned = 0;  // where the search for the head's end resumes

    // The request being read.
    bool have_head = false;
    std::size_t head_bytes = 0;
    HttpRequest request;
    // What the current request asked for, set afresh for each one. close_after, in contrast, is
    // not cleared once set, and ends the connection after the answer being sent.
    bool keep_alive = true;
    Body body = Body::none;
    std::size_t content_length = 0;
    // Index into `in` of the next byte to decode. It counts from the start of `in`, so nothing may
    // be erased from there until the whole request has been decoded.
    std::size_t chunk_pos = 0;
    std::size_t chunk_left = 0;
    Chunk chunk = Chunk::size;

    std::string out;
    std::size_t sent = 0;
    bool close_after = false;
    std::size_t drained = 0;

    ~Connection()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // Only marks the object as closed; it stays in m_connections until a later erase, so
    // references and indices held by the loops in run stay valid. Setting fd to -1 keeps the
    // destructor from closing a number that may by then belong to another socket.
    void close()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        phase = Phase::closed;
    }

    // The deadline is fixed when the phase begins, and progress within the phase does not move it.
    // A client that sends a byte now and then still has only request_timeout for the whole
    // request.
    void begin(Phase next, Clock::time_point now, Clock::duration limit)
    {
        phase = next;
        since = now;
        deadline = now + limit;
    }

    // Leaves `in` alone, because it may already hold the start of the next request.
    void reset_request()
    {
        have_head = false;
        head_bytes = 0;
        request = HttpRequest{};
        keep_alive = true;
        body = Body::none;
        content_length = 0;
        chunk_pos = 0;
        chunk_left = 0;
        chunk = Chunk::size;
        scanned = 0;
    }

    // Reads the head once it is all there.
    void parse_head(std::size_t end)
    {
        // Adds the four bytes of the blank line that ends the head. For "GET / HTTP/1.1\r\n\r\n"
        // end is 14 and head_bytes 18, the index where a body would begin.
        head_bytes = end + 4;
        const std::string head = in.substr(0, end);
        std::size_t line_end = head.find("\r\n");
        const std::string request_line = head.substr(0, line_end);
        const auto sp1 = request_line.find(' ');
        const auto sp2 = sp1 == std::string::npos ? sp1 : request_line.find(' ', sp1 + 1);
        // The line must hold exactly two spaces: fewer leave sp2 at npos, and a third is found by
        // the second search.
        if (sp2 == std::string::npos || request_line.find(' ', sp2 + 1) != std::string::npos) {
            throw Refusal{400, "malformed request line"};
        }
        request.method = request_line.substr(0, sp1);
        const std::string target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string version = request_line.substr(sp2 + 1);
        if (version != "HTTP/1.1" && version != "HTTP/1.0") {
            throw Refusal{505, "only HTTP/1.0 and HTTP/1.1 are spoken here"};
        }
        if (target.empty() || target[0] != '/') {
            throw Refusal{400, "the request target must be a path"};
        }
        const auto question = target.find('?');
        request.path = target.substr(0, question);
        if (question != std::string::npos) {
            const std::string query = target.substr(question + 1);
            // The query is split first and decoded afterwards, so an encoded '&' or '=' stays part
            // of its name or value. "a=1&b&a=2" gives b an empty value and a the value "2", as a
            // later pair replaces an earlier one.
            std::size_t start = 0;
            while (start < query.size()) {
                std::size_t amp = query.find('&', start);
                if (amp == std::string::npos) {
                    amp = query.size();
                }
                const std::string pair = query.substr(start, amp - start);
                const auto eq = pair.find('=');
                if (!pair.empty()) {
                    request.query[percent_decode(pair.substr(0, eq))] =
                        eq == std::string::npos ? "" : percent_decode(pair.substr(eq + 1));
                }
                start = amp + 1;
            }
        }

        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            // The last header line has no CRLF, because head was cut just before it; the npos
            // length then takes the rest.
            const std::string line = head.substr(start, line_end == std::string::npos ? line_end : line_end - start);
            const auto colon = line.find(':');
            // Refuses a line without a name, a continuation line that starts with a blank, and a
            // blank before the colon. In "Host: x" the first blank is at 5 and the colon at 4, so
            // it passes; in "Host : x" the blank comes first.
            if (colon == 0 || colon == std::string::npos || line[0] == ' ' || line[0] == '\t' ||
                line.find_first_of(" \t") < colon) {
                throw Refusal{400, "malformed header line"};
            }
            const std::string name = lower(line.substr(0, colon));
            const std::string value = trim(line.substr(colon + 1));
            auto [it, fresh] = request.headers.emplace(name, value);
            if (!fresh) {
                // Two framings or two hosts could be read two ways by two
                // parsers; refuse rather than choose.
                if (name == "content-length" || name == "transfer-encoding" || name == "host") {
                    throw Refusal{400, "repeated " + name + " header"};
                }
                // Other repeated headers are joined with commas, the form has_token takes apart
                // again.
                it->second += ", " + value;
            }
        }

        // HTTP/1.1 keeps the connection unless told to close it, and HTTP/1.0 closes it unless
        // asked to keep it.
        keep_alive = version == "HTTP/1.1" ? !has_token(request.header("connection"), "close")
                                           : has_token(request.header("connection"), "keep-alive");
        const bool has_length = request.headers.count("content-length") != 0;
        if (request.headers.count("transfer-encoding") != 0) {
            if (has_length) {
                throw Refusal{400, "a body is framed by Content-Length or by chunks, not both"};
            }
            if (lower(request.header("transfer-encoding")) != "chunked") {
                throw Refusal{501, "the only transfer coding taken is chunked"};
            }
            body = Body::chunked;
            chunk_pos = head_bytes;
        } else if (has_length) {
            const std::string text = request.header("content-length");
            // Eighteen digits are below 10^18 and fit 64 bits, so stoull cannot overflow. The
            // digits-only check also keeps out the signs and leading blanks that stoull would
            // accept.
            if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
                throw Refusal{400, "bad Content-Length"};
            }
            content_length = std::stoull(text);
            if (content_length > limits.max_body_bytes) {
                throw Refusal{413, "the body may be at most " + std::to_string(limits.max_body_bytes) + " bytes"};
            }
            body = content_length > 0 ? Body::length : Body::none;
        }
        const std::string expect = lower(request.header("expect"));
        if (!expect.empty() && expect != "100-continue") {
            throw Refusal{417, "unknown expectation"};
        }
        have_head = true;
    }

    // Decodes the chunks that have arrived; true once the last one is in.
    bool decode_chunks()
    {
        // This bounds the raw bytes, with size lines, line ends and trailers included, which a
        // body sent in tiny chunks can make far larger than the body itself. The decoded body has
        // its own limit below.
        if (in.size() - head_bytes > limits.max_chunked_bytes) {
            throw Refusal{413, "the body may be at most " + std::to_string(limits.max_body_bytes) + " bytes"};
        }
        // For "3\r\nabc\r\n0\r\n\r\n" the size line sets chunk_left to 3, data takes "abc",
        // data_end skips the CRLF, the size 0 leads to trailer, and the empty line there returns
        // true. A false return keeps chunk, chunk_pos and chunk_left, so the next call resumes
        // where the bytes ran out.
        for (;;) {
            if (chunk == Chunk::data) {
                const std::size_t take = std::min(chunk_left, in.size() - chunk_pos);
                request.body.append(in, chunk_pos, take);
                chunk_pos += take;
                chunk_left -= take;
                if (chunk_left > 0) {
                    return false;
                }
                chunk = Chunk::data_end;
                continue;
            }
            if (chunk == Chunk::data_end) {
                if (in.size() - chunk_pos < 2) {
                    return false;
                }
                if (in.compare(chunk_pos, 2, "\r\n") != 0) {
                    throw Refusal{400, "a chunk must end with CRLF"};
                }
                chunk_pos += 2;
                chunk = Chunk::size;
                continue;
            }
            const std::size_t eol = in.find("\r\n", chunk_pos);
            if (eol == std::string::npos) {
                if (in.size() - chunk_pos > limits.max_header_bytes) {
                    throw Refusal{400, "chunk line too long"};
                }
                return false;
            }
            const std::string line = in.substr(chunk_pos, eol - chunk_pos);
            chunk_pos = eol + 2;
            if (chunk == Chunk::trailer) {
                if (line.empty()) {
                    return true;
                }
                continue;  // trailers carry nothing this server uses
            }
            // A chunk extension after ';' is dropped, so "1a;x=1" is read as 26 bytes.
            const std::string size_text = trim(line.substr(0, line.find(';')));
            // Eight hex digits reach at most 4294967295, which stoul can hold.
            if (size_text.empty() || size_text.size() > 8 ||
                size_text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                throw Refusal{400, "bad chunk size"};
            }
            const std::size_t size = std::stoul(size_text, nullptr, 16);
            if (size == 0) {
                chunk = Chunk::trailer;
                continue;
            }
            // Checked as soon as the size is announced, before any of that chunk's data is added
            // to the body.
            if (request.body.size() + size > limits.max_body_bytes) {
                throw Refusal{413, "the body may be at most " + std::to_string(limits.max_body_bytes) + " bytes"};
            }
            chunk_left = size;
            chunk = Chunk::data;
        }
    }

    // True when a whole request is in `request` (and taken from `in`).
    bool parse()
    {
        // The head is parsed once per request. While the body is still arriving, later calls skip
        // this block, so the 100 Continue is not sent twice.
        if (!have_head) {
            // Blank lines before a request are allowed and ignored.
            std::size_t blank = 0;
            while (blank + 1 < in.size() && in.compare(blank, 2, "\r\n") == 0) {
                blank += 2;
            }
            if (blank > 0) {
                in.erase(0, blank);
                // The erase moved the bytes forward, so the old search position no longer fits.
                scanned = 0;
            }
            // Steps back three bytes, as the four-byte end mark may be split between two reads.
            // With 100 bytes already searched, the search resumes at 97 and finds a mark that
            // began there.
            const std::size_t from = scanned > 3 ? scanned - 3 : 0;
            const std::size_t end = in.find("\r\n\r\n", from);
            // A head found beyond the limit is refused below as well: `in` then holds at least end
            // + 4 bytes, which is more than max_header_bytes.
            if (end == std::string::npos || end + 4 > limits.max_header_bytes) {
                if (in.size() > limits.max_header_bytes) {
                    throw Refusal{431, "the request head may be at most " + std::to_string(limits.max_header_bytes) + " bytes"};
                }
                scanned = in.size();
                return false;
            }
            parse_head(end);
            if (body != Body::none && request.header("expect") != "") {
                static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                // Best effort: a client that does not read it sends the body
                // after its own wait.
                (void)::send(fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        std::size_t consumed = head_bytes;
        if (body == Body::length) {
            if (in.size() < head_bytes + content_length) {
                return false;
            }
            request.body = in.substr(head_bytes, content_length);
            consumed += content_length;
        } else if (body == Body::chunked) {
            if (!decode_chunks()) {
                return false;
            }
            consumed = chunk_pos;
        }
        // Takes away just this request. Bytes behind it belong to the next one and are picked up
        // by advance once the answer is out.
        in.erase(0, consumed);
        scanned = 0;
        return true;
    }
};

HttpServer::HttpServer(Handler handler, Limits limits) : m_handler(std::move(handler)), m_limits(limits)
{
    m_wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake_fd < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

// The thread must be joined before the descriptors are closed, since run polls both of them.
HttpServer::~HttpServer()
{
    stop();
    if (m_listen_fd >= 0) {
        ::close(m_listen_fd);
    }
    ::close(m_wake_fd);
}

const std::vector<std::pair<std::string, std::string>>& HttpServer::common_headers()
{
    // No other site may frame the page and pass a user's clicks through;
    // nothing but this server's own files may run in it.
    static const std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    return headers;
}

int HttpServer::bind(const std::string& host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    // Reusing an address in TIME_WAIT is all a restart needs; no
    // SO_REUSEPORT, which would let a second simulator share the port.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        ::close(fd);
        throw std::invalid_argument("not an IPv4 address: " + host);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category());
    }
    // Reads back the address actually bound: with port 0 the system picks a free port, and the
    // caller learns it from the return value.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_listen_fd = fd;
    return ntohs(address.sin_port);
}

void HttpServer::start()
{
    if (m_listen_fd < 0) {
        throw std::logic_error("HttpServer::start before bind");
    }
    // A second start without a stop between them does nothing. stop leaves the listening socket
    // open, so the server can be started again, which is why the flag is cleared here.
    if (!m_thread.joinable()) {
        m_stopping = false;
        m_thread = std::thread([this] { run(); });
    }
}

void HttpServer::stop()
{
    if (m_thread.joinable()) {
        // The flag is set before the wake-up; the other way round, the loop could wake, find it
        // still false and go back to sleep. stop must not be called from the handler, which runs
        // on the very thread joined here.
        m_stopping = true;
        wake();
        m_thread.join();
    }
}

// The eventfd stays readable until run reads it, so a wake that comes between two polls is not
// lost. Several wakes before that read count as one.
void HttpServer::wake()
{
    const std::uint64_t one = 1;
    (void)!::write(m_wake_fd, &one, sizeof one);
}

void HttpServer::run()
{
    std::vector<pollfd> fds;
    while (!m_stopping) {
        auto now = Clock::now();
        for (auto& connection : m_connections) {
            Connection& c = *connection;
            if (c.phase == Connection::Phase::closed || now < c.deadline) {
                continue;
            }
            switch (c.phase) {
            case Connection::Phase::reading:
                fail(c, 408, "the request took too long to arrive", now);
                break;
            case Connection::Phase::parked:
                // The wait is over, so the handler is asked one last time and has to answer.
                call_handler(c, now, true);
                break;
            default:  // idle, or a client that does not take its answer
                c.close();
                break;
            }
        }
        std::erase_if(m_connections, [](const auto& c) { return c->phase == Connection::Phase::closed; });

        // Sleeps for a second at most, or less if some connection's deadline comes sooner.
        auto next = now + std::chrono::seconds(1);
        fds.clear();
        fds.push_back({m_listen_fd, POLLIN, 0});
        fds.push_back({m_wake_fd, POLLIN, 0});
        // Entry i + 2 of fds belongs to m_connections[i]. The loops after the poll rely on this,
        // so no connection may be added or erased until they are done.
        for (const auto& connection : m_connections) {
            next = std::min(next, connection->deadline);
            // Stays 0 for a parked connection, which is then entered with descriptor -1. poll
            // ignores such an entry, yet it keeps its place so that the indices still match.
            short events = 0;
            if (connection->phase == Connection::Phase::idle || connection->phase == Connection::Phase::reading ||
                connection->phase == Connection::Phase::draining) {
                events = POLLIN;
            } else if (connection->phase == Connection::Phase::writing) {
                events = POLLOUT;
            }
            // A parked request is not polled: a hang-up would be reported
            // at once and at every turn until its wait is over.
            fds.push_back({events != 0 ? connection->fd : -1, events, 0});
        }
        // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and spin the loop
        // until the deadline.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration(0)));
        if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) {
            break;
        }
        now = Clock::now();
        const std::size_t polled = fds.size() - 2;
        for (std::size_t i = 0; i < polled; ++i) {
            Connection& c = *m_connections[i];
            const short revents = fds[i + 2].revents;
            if (revents == 0 || c.phase == Connection::Phase::closed) {
                continue;
            }
            if (c.phase == Connection::Phase::writing) {
                on_writable(c, now);
            } else if (c.phase == Connection::Phase::idle || c.phase == Connection::Phase::reading) {
                on_readable(c, now);
            } else if (c.phase == Connection::Phase::draining) {
                drain(c);
            }
        }
        // The counter is read back to zero before the handlers are called, so a wake during those
        // calls makes the next poll return at once. A handler that still has no answer leaves its
        // request parked.
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(m_wake_fd, &count, sizeof count);
            for (std::size_t i = 0; i < m_connections.size(); ++i) {
                if (m_connections[i]->phase == Connection::Phase::parked) {
                    call_handler(*m_connections[i], now, false);
                }
            }
        }
        // Comes after the connections have been served, because accept_all may erase and append
        // entries and so break the match with fds.
        if (fds[0].revents != 0) {
            accept_all(now);
        }
        std::erase_if(m_connections, [](const auto& c) { return c->phase == Connection::Phase::closed; });
    }
    // Destroying the connections closes their sockets, on the thread that used them.
    m_connections.clear();
}

bool HttpServer::make_room()
{
    // First a connection that is only being wound down, then the one idle
    // longest, then the one whose request has been arriving longest; answers
    // in progress are left alone.
    const auto rank = [](Connection::Phase phase) {
        switch (phase) {
        case Connection::Phase::draining: return 0;
        case Connection::Phase::idle: return 1;
        case Connection::Phase::reading: return 2;
        default: return 3;
        }
    };
    Connection* victim = nullptr;
    for (const auto& connection : m_connections) {
        Connection& c = *connection;
        if (rank(c.phase) == 3) {
            continue;
        }
        if (victim == nullptr || rank(c.phase) < rank(victim->phase) ||
            (rank(c.phase) == rank(victim->phase) && c.since < victim->since)) {
            victim = &c;
        }
    }
    if (victim == nullptr) {
        return false;
    }
    victim->close();
    // Destroys the victim, so pointers to it and indices into m_connections are stale from here
    // on.
    std::erase_if(m_connections, [](const auto& c) { return c->phase == Connection::Phase::closed; });
    return true;
}

void HttpServer::accept_all(Clock::time_point now)
{
    for (;;) {
        const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;  // EAGAIN, or a connection that went away while queued
        }
        if (m_connections.size() >= m_limits.max_connections && !make_room()) {
            ::close(fd);
            continue;
        }
        // Turns off Nagle's algorithm, which could hold back the last small piece of an answer
        // until earlier data is acknowledged.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_unique<Connection>(m_limits);
        connection->fd = fd;
        // A client that connects and says nothing is closed after idle_timeout.
        connection->begin(Connection::Phase::idle, now, m_limits.idle_timeout);
        m_connections.push_back(std::move(connection));
    }
}

void HttpServer::on_readable(Connection& c, Clock::time_point now)
{
    char buffer[16 * 1024];
    // A few reads per turn, so that one fast sender does not hold up the rest.
    for (int turn = 0; turn < 4; ++turn) {
        const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            c.close();
            return;
        }
        if (got < 0) {
            break;
        }
        // The time for a request starts with its first byte, not with the connection.
        if (c.phase == Connection::Phase::idle) {
            c.begin(Connection::Phase::reading, now, m_limits.request_timeout);
        }
        c.in.append(buffer, static_cast<std::size_t>(got));
        // A short read suggests that the socket is empty for now; if more has come, the next poll
        // reports it. Four full buffers make 64 KiB at most per turn.
        if (static_cast<std::size_t>(got) < sizeof buffer) {
            break;
        }
    }
    advance(c, now);
}

void HttpServer::advance(Connection& c, Clock::time_point now)
{
    // Reached with bytes already in `in` when on_writable has finished an answer and the next
    // request came along with the last one.
    if (c.phase == Connection::Phase::idle && !c.in.empty()) {
        c.begin(Connection::Phase::reading, now, m_limits.request_timeout);
    }
    if (c.phase != Connection::Phase::reading) {
        return;
    }
    try {
        if (!c.parse()) {
            return;
        }
    } catch (const Refusal& refusal) {
        fail(c, refusal.status, refusal.message, now);
        return;
    }
    call_handler(c, now, false);
}

// The handler returns true once the response is filled in, or false with a positive wait to be
// asked again on a wake or when that wait ends. False without a wait, or when an answer is due,
// becomes a 500, and an exception becomes a 400 with its text. In both cases whatever the handler
// had put into the response is thrown away.
void HttpServer::call_handler(Connection& c, Clock::time_point now, bool must_answer)
{
    HttpResponse response;
    bool done = false;
    try {
        done = m_handler(c.request, response, must_answer);
    } catch (const std::exception& error) {
        response = HttpResponse{};
        response.status = 400;
        response.body = "{\"error\":" + json_string(error.what()) + "}";
        done = true;
    }
    if (!done && (must_answer || response.wait <= std::chrono::milliseconds(0))) {
        response = HttpResponse{};
        response.status = 500;
        response.body = "{\"error\":\"the handler gave no answer\"}";
        done = true;
    }
    if (!done) {
        // The wait counts from the first call only. If a request is parked with a wait of 20 s and
        // woken after 5 s without an answer, 15 s remain, whatever wait the handler asks for then.
        if (c.phase != Connection::Phase::parked) {
            c.begin(Connection::Phase::parked, now, response.wait);
        }
        return;
    }
    respond(c, response, now);
}

void HttpServer::respond(Connection& c, const HttpResponse& response, Clock::time_point now)
{
    if (!c.keep_alive) {
        c.close_after = true;
    }
    std::string& out = c.out;
    out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    // Statuses below 200 and 204 carry no body, so the headers describing one are left out as
    // well.
    const bool has_body = response.status != 204 && response.status >= 200;
    if (has_body) {
        out += "Content-Type: " + response.content_type + "\r\n";
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : common_headers()) {
        out += name + ": " + value + "\r\n";
    }
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    if (c.close_after) {
        out += "Connection: close\r\n";
    }
    out += "\r\n";
    // A HEAD request gets the Content-Length of the full body, but not the body.
    if (has_body && c.request.method != "HEAD") {
        out += response.body;
    }
    c.sent = 0;
    c.begin(Connection::Phase::writing, now, m_limits.write_timeout);
    // Sending is tried at once instead of after another poll. On success this may already reset
    // c.request and start on the next request, so callers must not use the request after respond.
    on_writable(c, now);
}

void HttpServer::fail(Connection& c, int status, const std::string& message, Clock::time_point now)
{
    // What is left of the request cannot be told from the next one.
    c.close_after = true;
    c.in.clear();
    HttpResponse response;
    response.status = status;
    response.body = "{\"error\":" + json_string(message) + "}";
    respond(c, response, now);
}

// Reads and drops input until the client closes its side, an error occurs or too much has come.
// EAGAIN leaves the connection in draining, where the next poll or the drain deadline takes over.
void HttpServer::drain(Connection& c)
{
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        if (got <= 0) {
            c.close();
            return;
        }
        c.drained += static_cast<std::size_t>(got);
        if (c.drained > m_limits.max_drain_bytes) {
            c.close();
            return;
        }
    }
}

void HttpServer::on_writable(Connection& c, Clock::time_point now)
{
    // send may take only part of the answer; sent remembers how far it got, and the next POLLOUT
    // continues from there.
    while (c.sent < c.out.size()) {
        const ssize_t put = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return;
            }
            c.close();
            return;
        }
        c.sent += static_cast<std::size_t>(put);
    }
    c.out.clear();
    if (c.close_after) {
        // Closing with unread input would reset the connection and could
        // take the answer with it: say the end, then drop what still comes.
        ::shutdown(c.fd, SHUT_WR);
        c.begin(Connection::Phase::draining, now, m_limits.drain_timeout);
        drain(c);
        return;
    }
    // Must come before advance: with have_head still set, parse would take the new bytes for more
    // of the old request.
    c.reset_request();
    c.begin(Connection::Phase::idle, now, m_limits.idle_timeout);
    // poll reports only what is still in the socket, so a request already waiting in `in` would
    // otherwise sit there until more bytes came or the idle time ran out.
    advance(c, now);  // a request sent right behind the last one
}

}  // namespace sim
