// The HTTP server and the web content through the panel's own lwIP: what a
// request line gets back, how the access code page takes a new code, how
// large answers are paced by acknowledgements, and what happens when the
// heap runs short or the client falls silent.
#include "http_fixture.h"

#include <vector>

#include "lwip/stats.h"

namespace nettest {
namespace {

// ---------------------------------------------------------------------------
// Request lines

struct RequestCase {
    const char* name;
    std::string request;
    std::string answer; // empty: closed without a response
};

class RequestLines : public HttpServer, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestLines, AnswerWithTheStoredResponseOrCloseSilently)
{
    const RequestCase& c = GetParam();
    Reply r = fetch(c.request);
    EXPECT_EQ(r.data, c.answer);
    EXPECT_TRUE(r.closed);
    EXPECT_FALSE(r.reset);
    EXPECT_TRUE(g_codes_set.empty());
}

const std::string kAuth = "Authorization: Basic " + kToken + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Server, RequestLines,
    ::testing::Values(
        RequestCase{"RootIsTheIndexPage", "GET / HTTP/1.1\r\nHost: x\r\n" + kAuth + "\r\n", page_showing("2473")},
        RequestCase{"IndexPage", "GET /index.html HTTP/1.0\r\n" + kAuth + "\r\n", page_showing("2473")},
        RequestCase{"UnknownNameGetsThe404Page", "GET /index.htm HTTP/1.0\r\n\r\n", stored(file_404_html)},
        RequestCase{"Logo", "GET /morvith_logo.gif HTTP/1.0\r\n\r\n", stored(file_morvith_logo_gif)},
        RequestCase{"Icon", "GET /favicon.ico HTTP/1.1\r\n\r\n", stored(file_favicon_ico)},
        RequestCase{"ErrorPageByName", "GET /404.html HTTP/1.0\r\n\r\n", stored(file_404_html)},
        RequestCase{"LetterCaseDiffers", "GET /Favicon.ico HTTP/1.0\r\n\r\n", stored(file_404_html)},
        RequestCase{"TrailingSlash", "GET /favicon.ico/ HTTP/1.0\r\n\r\n", stored(file_404_html)},
        RequestCase{"PageInCapitals", "GET /INDEX.HTML HTTP/1.0\r\n" + kAuth + "\r\n", stored(file_404_html)},
        RequestCase{"PageWithAnotherQuery", "GET /index.html?code=1234 HTTP/1.0\r\n" + kAuth + "\r\n",
                    stored(file_404_html)},
        RequestCase{"RootWithAQuery", "GET /?value=1234 HTTP/1.0\r\n" + kAuth + "\r\n", stored(file_404_html)},
        RequestCase{"NoHeadersAtAll", "GET /favicon.ico HTTP/1.0", stored(file_favicon_ico)},
        RequestCase{"Post", "POST / HTTP/1.0\r\n\r\n", ""},
        RequestCase{"LowerCaseGet", "get / HTTP/1.0\r\n\r\n", ""},
        RequestCase{"NoHttpAfterThePath", "GET /index.html\r\n\r\n", ""},
        RequestCase{"ShorterThanTenBytes", "GET / HTT", ""},
        RequestCase{"HttpAtTheVeryEnd", "GET / HTTP", ""},
        // The request line is read from the first pool buffer alone (200
        // bytes of payload): a path that runs past it has no " HTTP" there.
        RequestCase{"PathPastTheFirstBuffer", "GET /" + std::string(240, 'a') + " HTTP/1.0\r\n\r\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A request line split over two segments has no " HTTP" in the first.
TEST_F(HttpServer, RequestLineSplitOverTwoSegmentsIsClosedWithoutAnswer)
{
    Peer peer(m_net, 41000);
    ASSERT_TRUE(peer.connect());
    peer.send("GET /favicon.ico HT");
    EXPECT_TRUE(peer.fin_received());
    peer.send("TP/1.0\r\n\r\n");
    EXPECT_EQ(peer.received(), "");
    peer.close();
}

// Anything sent after the first request is acknowledged and ignored, even
// while the first answer is still going out.
TEST_F(HttpServer, SecondRequestOnTheConnectionIsAcknowledgedAndIgnored)
{
    Peer peer(m_net, 41001, 1460, 512); // the window holds back most of the logo
    ASSERT_TRUE(peer.connect());
    peer.hold_acks(true);
    const std::string first = "GET /morvith_logo.gif HTTP/1.0\r\n\r\n", second = "GET /favicon.ico HTTP/1.0\r\n\r\n";
    peer.send(first);
    EXPECT_FALSE(peer.fin_received()) << "the answer is done only once acknowledged";
    peer.send(second);
    m_net.advance(250);
    EXPECT_LT(peer.received().size(), stored(file_morvith_logo_gif).size());
    peer.hold_acks(false);
    peer.ack_now();
    m_net.pump();
    EXPECT_EQ(peer.acked(), first.size() + second.size());
    EXPECT_EQ(peer.received(), stored(file_morvith_logo_gif));
    EXPECT_TRUE(peer.fin_received());
    peer.close();
}

// ---------------------------------------------------------------------------
// Setting the code from the page

struct ValueCase {
    const char* name;
    const char* query;
    std::vector<std::uint32_t> set; // codes handed to the code store
    const char* shown;              // the digits the page then shows
};

class CodeFromThePage : public HttpServer, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(CodeFromThePage, DigitsAfterValueSetTheCodeBeforeThePageIsRead)
{
    const ValueCase& c = GetParam();
    Reply r = fetch(logged_in(std::string("/index.html") + c.query));
    EXPECT_EQ(g_codes_set, c.set);
    EXPECT_EQ(r.data, page_showing(c.shown));
    EXPECT_TRUE(r.closed);
}

INSTANTIATE_TEST_SUITE_P(
    Server, CodeFromThePage,
    ::testing::Values(ValueCase{"FourDigits", "?value=1234", {0x1234}, "1234"},
                      ValueCase{"Zeros", "?value=0000", {0x0000}, "0000"},
                      ValueCase{"FiveDigitsCountFour", "?value=98765", {0x9876}, "9876"},
                      ValueCase{"TwoDigitsThenALetter", "?value=12a", {0x12}, "0012"},
                      ValueCase{"OneDigit", "?value=7", {0x7}, "0007"},
                      ValueCase{"ThreeDigitsThenAnAmpersand", "?value=305&x=1", {0x305}, "0305"},
                      ValueCase{"NoDigit", "?value=x123", {}, "2473"},
                      ValueCase{"NothingAfterValue", "?value=", {}, "2473"},
                      ValueCase{"NoQuery", "", {}, "2473"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Pacing: a small MSS, the read buffer's size, the placeholder across reads

// With a 100-byte MSS every tcp_write is at most 200 bytes, so the logo
// goes out in many writes, each one started by an acknowledgement.
TEST_F(HttpServer, AnswerLargerThanOneWriteIsPacedByAcknowledgements)
{
    Reply r = fetch("GET /morvith_logo.gif HTTP/1.0\r\n\r\n", 100);
    EXPECT_EQ(r.data, stored(file_morvith_logo_gif));
    EXPECT_TRUE(r.closed);
}

TEST_F(HttpServer, ReadBufferIsTwiceTheMss)
{
    Peer peer(m_net, 41002, 300);
    ASSERT_TRUE(peer.connect());
    peer.hold_acks(true);
    peer.send(logged_in("/index.html"));
    ASSERT_NE(only_connection(), nullptr);
    EXPECT_EQ(only_connection()->buf_len, 600);
    for (std::size_t size : peer.segment_sizes())
        EXPECT_LE(size, 300u);
    peer.hold_acks(false);
    peer.ack_now();
    m_net.pump();
    EXPECT_EQ(peer.received(), page_showing("2473"));
    peer.close();
}

// Each read is searched on its own: a buffer that ends inside "ABCD"
// sends the placeholder as it is.
TEST_F(HttpServer, PlaceholderSplitBetweenTwoReadsGoesOutUnchanged)
{
    const std::string page = stored(file_index_html);
    const std::size_t at = page.find("ABCD");
    const std::uint16_t mss = static_cast<std::uint16_t>((at + 3) / 2); // 2 x MSS ends inside it
    ASSERT_GT(2u * mss, at);
    ASSERT_LT(2u * mss, at + 4);
    Reply r = fetch(logged_in("/index.html"), mss);
    EXPECT_EQ(r.data, page);
}

// Fills the heap with 64-byte blocks, then frees `hole` neighbours so that
// exactly that room is left; the rest is freed by release().
class HeapSqueeze {
public:
    explicit HeapSqueeze(std::size_t hole)
    {
        for (void* p; (p = mem_malloc(64)) != nullptr;)
            m_blocks.push_back(p);
        for (void* p; (p = mem_malloc(8)) != nullptr;)
            m_blocks.push_back(p);
        for (std::size_t i = 0; i < hole && i < m_blocks.size(); ++i) {
            mem_free(m_blocks[i]);
            m_blocks[i] = nullptr;
        }
    }
    ~HeapSqueeze() { release(); }
    void release()
    {
        for (void*& p : m_blocks)
            if (p) {
                mem_free(p);
                p = nullptr;
            }
    }

private:
    std::vector<void*> m_blocks;
};

// Room for the file record and 536 bytes, not for 1072: the buffer halves,
// and the page goes out once the heap has room for the stack's copies.
TEST_F(HttpServer, ReadBufferHalvesWhenTheHeapIsShort)
{
    Peer peer(m_net, 41003, 536);
    ASSERT_TRUE(peer.connect());
    HeapSqueeze squeeze(10);
    peer.hold_acks(true);
    peer.send(logged_in("/index.html"));
    ASSERT_NE(only_connection(), nullptr);
    EXPECT_EQ(only_connection()->buf_len, 536);
    squeeze.release();
    peer.hold_acks(false);
    peer.ack_now();
    m_net.advance(2500);
    EXPECT_EQ(peer.received(), page_showing("2473"));
    EXPECT_TRUE(peer.fin_received());
    peer.close();
}

// No buffer even at 134 bytes: nothing goes out, and a later poll tries
// again.
TEST_F(HttpServer, NoReadBufferWaitsForALaterPoll)
{
    Peer peer(m_net, 41004);
    ASSERT_TRUE(peer.connect());
    HeapSqueeze squeeze(2);
    peer.send(logged_in("/index.html"));
    m_net.advance(2500);
    EXPECT_EQ(peer.received(), "");
    EXPECT_FALSE(peer.reset_received());
    squeeze.release();
    m_net.advance(2500);
    EXPECT_EQ(peer.received(), page_showing("2473"));
    peer.close();
}

// The abort's reset needs heap too, which the squeeze still holds: the
// connection is seen to go from the server's side.
TEST_F(HttpServer, NoReadBufferForFourPollsAbortsTheConnection)
{
    Peer peer(m_net, 41005);
    ASSERT_TRUE(peer.connect());
    HeapSqueeze squeeze(2);
    peer.send(logged_in("/index.html"));
    m_net.advance(6000);
    EXPECT_TRUE(server_has_connection(41005));
    m_net.advance(2500);
    EXPECT_FALSE(server_has_connection(41005));
    EXPECT_EQ(peer.received(), "");
}

TEST_F(HttpServer, NoHeapForTheConnectionStateDropsIt)
{
    HeapSqueeze squeeze(0);
    Peer peer(m_net, 41006);
    peer.connect();
    EXPECT_FALSE(server_has_connection(41006));
}

// Without a file record the name is not looked at: the code stays.
TEST_F(HttpServer, NoHeapForTheFileRecordAppliesNoCode)
{
    Peer peer(m_net, 41007);
    ASSERT_TRUE(peer.connect());
    HeapSqueeze squeeze(0);
    peer.send(logged_in("/index.html?value=1111"));
    EXPECT_TRUE(g_codes_set.empty());
    EXPECT_EQ(peer.received(), "");
    squeeze.release();
    m_net.advance(9000);
}

// ---------------------------------------------------------------------------
// Silent clients

// Four polls, 2 seconds apart, without a request.
TEST_F(HttpServer, ClientThatSendsNothingIsResetAfterAboutEightSeconds)
{
    Peer peer(m_net, 41008);
    ASSERT_TRUE(peer.connect());
    m_net.advance(6000);
    EXPECT_FALSE(peer.reset_received());
    m_net.advance(2500);
    EXPECT_TRUE(peer.reset_received());
}

// Four polls without an acknowledgement of the answer. (An answer queued
// whole is closed at the next poll instead, and the stack retransmits it.)
TEST_F(HttpServer, ClientThatStopsAcknowledgingIsResetAfterAboutEightSeconds)
{
    Peer peer(m_net, 41009, 100); // the logo takes many writes
    ASSERT_TRUE(peer.connect());
    peer.hold_acks(true);
    peer.send("GET /morvith_logo.gif HTTP/1.0\r\n\r\n");
    m_net.advance(6000);
    EXPECT_FALSE(peer.reset_received());
    m_net.advance(2500);
    EXPECT_TRUE(peer.reset_received());
}

// The client's reset frees what the connection held.
TEST_F(HttpServer, ClientResetWhileAnsweringFreesTheConnection)
{
    Peer peer(m_net, 41010, 100);
    ASSERT_TRUE(peer.connect());
    peer.hold_acks(true);
    peer.send(logged_in("/index.html"));
    EXPECT_GT(Network::heap_used(), m_heap_baseline);
    peer.reset();
    EXPECT_EQ(Network::heap_used(), m_heap_baseline);
}

} // namespace
} // namespace nettest
