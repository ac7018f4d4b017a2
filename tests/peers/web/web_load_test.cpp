// The web page under load from wrk and ab through slirp: the panel keeps
// answering, every answer is whole (ab checks each length against the
// first), lwIP's heap and pools are back where they started once the
// connections have run out, and the keypad still opens the door.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "net/fsdata.h"
#include "tests/peers/net/net_peer.h"
#include "tests/peers/web/web_panel.h"

namespace {

using systest::Json;
using webpeer::WebPanel;

long number_after(const std::string& text, const std::string& pattern)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern)))
        return -1;
    return std::stol(m[1]);
}

// A panel that has answered one request, so that ARP and the first
// connection's records are part of the baseline; lwIP's memory then.
Json settle(WebPanel& panel)
{
    EXPECT_EQ(panel.curl("-o /dev/null -w '%{http_code}' " + panel.base() + "/favicon.ico").out, "200");
    panel.run(130000);
    return panel.request({{"cmd", "lwip"}});
}

// Once TIME_WAIT (two minutes of panel time) is over, lwIP's heap and pools
// are where they were, and the panel still serves and opens the door.
void expect_as_found(WebPanel& panel, const Json& before)
{
    panel.run(130000);
    const Json after = panel.request({{"cmd", "lwip"}});
    EXPECT_EQ(after["heap"]["used"], before["heap"]["used"]) << after.dump();
    for (const auto& [name, pool] : before["pools"].items())
        EXPECT_EQ(after["pools"][name]["used"], pool["used"]) << name;

    ASSERT_EQ(panel.curl("-o /dev/null -w '%{http_code}' " + panel.base() + "/favicon.ico").out, "200");
    panel.request({{"cmd", "tap"}, {"x", 120}, {"y", 160}});
    panel.run(500);
    for (const char* key : {"2", "4", "7", "3", "#"})
        ASSERT_TRUE(panel.request({{"cmd", "press"}, {"label", key}})["ok"]) << key;
    panel.run(200);
    EXPECT_TRUE(panel.request({{"cmd", "relay"}})["on"]);
}

// wrk and ab each have a panel of their own and run side by side.
TEST(WebLoad, WrkLeavesThePanelAsItFoundIt)
{
    if (!netpeer::have("wrk"))
        GTEST_SKIP() << "wrk is missing (Debian package wrk)";

    WebPanel panel;
    const Json before = settle(panel);

    // wrk reads each answer to the close, which it counts as a read error;
    // a refused connection would be a connect error, a hang a time-out.
    // With clients connected the panel keeps the wall clock: ten seconds
    // are some two thousand requests, and the connections wrk cuts at its
    // end then hold it there for slirp's own TIME_WAIT, another ten.
    const webpeer::CurlResult wrk =
        panel.shell("wrk -t2 -c8 -d10s --timeout 10s " + panel.base() + "/morvith_logo.gif", 60);
    ASSERT_EQ(wrk.status, 0) << wrk.out;
    const long requests = number_after(wrk.out, R"((\d+) requests in)");
    EXPECT_GT(requests, 100) << wrk.out;
    EXPECT_EQ(number_after(wrk.out, R"(timeout (\d+))"), 0) << wrk.out;
    EXPECT_EQ(wrk.out.find("Non-2xx"), std::string::npos) << wrk.out;
    std::printf("wrk: %ld requests\n", requests);

    expect_as_found(panel, before);
}

TEST(WebLoad, AbLeavesThePanelAsItFoundIt)
{
    if (!netpeer::have("ab"))
        GTEST_SKIP() << "ab is missing (Debian package apache2-utils)";

    WebPanel panel;
    const Json before = settle(panel);

    const webpeer::CurlResult ab = panel.shell(
        "ab -r -n 300 -c 5 -A 'admin:" + webpeer::kPassword + "' " + panel.base() + "/index.html", 90);
    ASSERT_EQ(ab.status, 0) << ab.out;
    EXPECT_EQ(number_after(ab.out, R"(Complete requests:\s+(\d+))"), 300) << ab.out;
    EXPECT_EQ(number_after(ab.out, R"(Non-2xx responses:\s+(\d+))"), -1) << ab.out;
    const long failed = number_after(ab.out, R"(Failed requests:\s+(\d+))");
    if (failed > 0) {
        // Only resets may fail a request, never a short or long answer.
        EXPECT_EQ(number_after(ab.out, R"(Length: (\d+))"), 0) << ab.out;
    }
    const std::string page(reinterpret_cast<const char*>(file_index_html.data),
                           static_cast<std::size_t>(file_index_html.len));
    EXPECT_EQ(number_after(ab.out, R"(Document Length:\s+(\d+))"),
              static_cast<long>(page.size() - page.find("\r\n\r\n") - 4))
        << "the page's body";

    expect_as_found(panel, before);
}

} // namespace
