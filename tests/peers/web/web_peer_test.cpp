// The web page against real clients through slirp's forwarded port: curl
// for every request the server must answer or refuse, with and without the
// login; plain sockets for what curl cannot send (a split request line, a
// second request, a silent client); the card read back by mtype.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/fsdata.h"
#include "tests/peers/web/web_panel.h"

namespace {

using webpeer::WebPanel;

std::string stored(const fsdata_file& f)
{
    return std::string(reinterpret_cast<const char*>(f.data), static_cast<std::size_t>(f.len));
}

std::string page_showing(const std::string& digits)
{
    std::string page = stored(file_index_html);
    page.replace(page.find("ABCD"), 4, digits);
    return page;
}

// What curl prints without -i: the body alone.
std::string body(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

std::size_t count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// curl -i shows the response as it came: status line, headers, body.
TEST(WebPeer, CurlGetsEveryAnswerWithAndWithoutTheLogin)
{
    WebPanel panel;
    const std::string url = panel.base();
    struct Case {
        std::string args;
        std::string with_login, without; // whole responses; "" = closed with no reply
    };
    const Case cases[] = {
        {"-i " + url + "/", page_showing("2473"), stored(file_401_html)},
        {"-i " + url + "/index.html", page_showing("2473"), stored(file_401_html)},
        {"-i --http1.0 " + url + "/index.htm", stored(file_404_html), stored(file_404_html)},
        {"-i " + url + "/morvith_logo.gif", stored(file_morvith_logo_gif), stored(file_morvith_logo_gif)},
        {"-i " + url + "/favicon.ico", stored(file_favicon_ico), stored(file_favicon_ico)},
        {"-i " + url + "/INDEX.HTML", stored(file_404_html), stored(file_404_html)},
        {"-i " + url + "/favicon.ico/", stored(file_404_html), stored(file_404_html)},
        {"-i " + url + "/401.html", stored(file_404_html), stored(file_404_html)},
        {"-i -X POST -d value=1234 " + url + "/", "", ""},
        {"-i -X get " + url + "/", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const webpeer::CurlResult with = panel.curl_login(c.args), without = panel.curl(c.args);
        EXPECT_EQ(with.out, c.with_login);
        EXPECT_EQ(without.out, c.without);
        EXPECT_EQ(with.status, c.with_login.empty() ? 52 : 0) << "52: curl's empty reply";
        EXPECT_EQ(without.status, c.without.empty() ? 52 : 0);
    }
    EXPECT_EQ(panel.curl("-o /dev/null -w '%{http_code}' --http1.0 " + url + "/index.htm").out, "404");
}

TEST(WebPeer, CodeChangesThroughThePageReachTheCard)
{
    WebPanel panel;
    struct Case {
        std::string query;
        std::string shown;
    };
    const Case cases[] = {
        {"value=1234", "1234"}, {"value=98765", "9876"}, {"value=12a", "0012"},
        {"value=", "0012"},     {"value=x9", "0012"},    {"value=0420", "0420"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(panel.curl("'" + panel.base() + "/index.html?" + c.query + "'").out, body(stored(file_401_html)))
            << "no change without the login";
        EXPECT_EQ(panel.curl_login("'" + panel.base() + "/index.html?" + c.query + "'").out,
                  body(page_showing(c.shown)));
    }
    // The last line may still be leaving the serial port when curl has
    // its page: let it drain.
    panel.run(100);
    EXPECT_EQ(count(panel.log_lines(), "Access code changed"), 4u);
    panel.quit();
    EXPECT_EQ(panel.card().type("key.txt").output, "0420");
}

TEST(WebPeer, RawRequestsTheServerClosesOrIgnores)
{
    WebPanel panel;

    // No " HTTP" after the path: closed, nothing sent.
    int fd = panel.connect_socket();
    ASSERT_GT(::send(fd, "GET /\r\n\r\n", 9, 0), 0);
    EXPECT_EQ(panel.read_socket(fd, 5000), std::optional<std::string>(""));
    close(fd);

    // The request line in two segments, the panel's time between them.
    fd = panel.connect_socket();
    ASSERT_GT(::send(fd, "GET /favicon.ico HT", 19, 0), 0);
    panel.run(200);
    ::send(fd, "TP/1.0\r\n\r\n", 10, MSG_NOSIGNAL);
    EXPECT_EQ(panel.read_socket(fd, 5000), std::optional<std::string>(""));
    close(fd);

    // A second request right behind the first: one answer.
    fd = panel.connect_socket();
    const std::string two = "GET /morvith_logo.gif HTTP/1.0\r\n\r\nGET /favicon.ico HTTP/1.0\r\n\r\n";
    ASSERT_GT(::send(fd, two.data(), 35, 0), 0);
    ASSERT_GT(::send(fd, two.data() + 35, two.size() - 35, 0), 0);
    EXPECT_EQ(panel.read_socket(fd, 10000), std::optional<std::string>(stored(file_morvith_logo_gif)));
    close(fd);
}

TEST(WebPeer, SilentClientIsDroppedAfterAboutEightSeconds)
{
    WebPanel panel;
    const int fd = panel.connect_socket();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(panel.read_socket(fd, 5500), std::nullopt) << "still open after 5.5 s";
    EXPECT_EQ(panel.read_socket(fd, 5000), std::optional<std::string>("")) << "dropped by 10.5 s";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(took, 6.0);
    close(fd);
}

TEST(WebPeer, FiveWrongPasswordsLockTheLoginForAMinuteOfPanelTime)
{
    WebPanel panel;
    const std::string url = "'" + panel.base() + "/index.html?value=1111'";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(panel.curl("-u admin:guess" + std::to_string(i) + " " + url).out, body(stored(file_401_html)));
    EXPECT_EQ(count(panel.log_lines(), "Web login failed"), 1u);
    // A client slow to start, as on a loaded machine, finds it locked too.
    EXPECT_EQ(panel.shell("sleep 2; curl -s --max-time 30 -u 'admin:" + webpeer::kPassword + "' " + url).out,
              body(stored(file_401_html)))
        << "locked";
    panel.run(61000);
    const std::string answer = panel.curl_login(url).out;
    EXPECT_NE(answer.find("access code is 1111"), std::string::npos);
    EXPECT_EQ(count(panel.log_lines(), "Web login failed"), 1u);
}

TEST(WebPeer, CrossSiteChangeIsRefusedAndTheCardKeepsItsCode)
{
    WebPanel panel("5555");
    const std::string url = "'" + panel.base() + "/index.html?value=1234'";
    const webpeer::CurlResult r =
        panel.curl_login("-H 'Sec-Fetch-Site: cross-site' -H 'Origin: http://evil.example' " + url);
    EXPECT_NE(r.out.find("access code is 5555"), std::string::npos);
    EXPECT_NE(panel.curl_login("-H 'Origin: http://127.0.0.1:1' " + url).out.find("access code is 5555"),
              std::string::npos);
    EXPECT_EQ(count(panel.log_lines(), "Web code change refused"), 2u);
    // The browser's own form: same origin.
    EXPECT_NE(panel.curl_login("-H 'Sec-Fetch-Site: same-origin' -H 'Origin: " + panel.base() + "' " + url)
                  .out.find("access code is 1234"),
              std::string::npos);
    panel.quit();
    EXPECT_EQ(panel.card().type("key.txt").output, "1234");
}

TEST(WebPeer, WithoutAdminTxtThePageSaysHowToTurnItOn)
{
    WebPanel panel("2473", std::nullopt);
    EXPECT_EQ(panel.curl_login("-i " + panel.base() + "/").out, stored(file_403_html));
    EXPECT_EQ(panel.curl("-i '" + panel.base() + "/index.html?value=1234'").out, stored(file_403_html));
    EXPECT_EQ(panel.curl("-i " + panel.base() + "/morvith_logo.gif").out, stored(file_morvith_logo_gif));
    EXPECT_EQ(count(panel.log_lines(), "Web password invalid"), 0u);
    panel.quit();
    EXPECT_EQ(panel.card().type("key.txt").output, "2473");
}

TEST(WebPeer, ShortPasswordIsLoggedAndLeavesTheLoginOff)
{
    WebPanel panel("2473", std::string("short\n"));
    EXPECT_EQ(count(panel.log_lines(), "Web password invalid"), 1u);
    EXPECT_EQ(panel.curl("-i -u admin:short " + panel.base() + "/").out, stored(file_403_html));
}

} // namespace
