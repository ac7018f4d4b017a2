// The login in front of the access code page: who sees the code, who may
// change it, the lock after wrong passwords, and "/admin.txt" as the
// firmware reads it.
#include "http_fixture.h"

#include <algorithm>

namespace nettest {
namespace {

// Sends raw requests through the HttpServer fixture and compares the complete reply, headers
// included, with the stored pages or with page_showing() for a given code. Side effects are read
// from two globals, g_codes_set for code changes and g_log_lines for log entries, so a test can
// tell a refusal from a silent change. Parameterised tables cover credentials, password files and
// origin headers, while single tests cover segment boundaries and the lock. The lock depends on
// the order of requests and on clock_advance(), so those steps cannot be rearranged freely.
const std::string kUnauthorized = stored(file_401_html);
const std::string kForbidden = stored(file_403_html);

// ---------------------------------------------------------------------------
// Who gets what

struct AccessCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char* name;
    std::string request;
    std::string answer;
};

class LoginAccess : public HttpServer, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(LoginAccess, OnlyTheRightCredentialsReachThePage)
{
    const AccessCase& c = GetParam();
    Reply r = fetch(c.request);
    EXPECT_EQ(r.data, c.answer);
    // The server ends the connection after its answer, even when the request says HTTP/1.1.
    EXPECT_TRUE(r.closed);
    EXPECT_TRUE(g_codes_set.empty()) << "a refused request changed the code";
}

// The value goes in unchanged, scheme included, so a case can send another scheme, a damaged token
// or no token at all.
std::string with_auth(const std::string& path, const std::string& value)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 192.0.2.2\r\nAuthorization: " + value + "\r\n\r\n";
}

// The scheme and the header name match in any case, and bare LF line ends are accepted, but the
// token must match in full: one character more or less gets the 401 answer. The 401 and 403 pages
// cannot be fetched by name and give the 404 page, while the logo, the icon and unknown paths are
// answered without a login.
INSTANTIATE_TEST_SUITE_P(
    Login, LoginAccess,
    ::testing::Values(
        AccessCase{"RootWithout", "GET / HTTP/1.1\r\nHost: 192.0.2.2\r\n\r\n", kUnauthorized},
        AccessCase{"PageWithout", "GET /index.html HTTP/1.0\r\n\r\n", kUnauthorized},
        AccessCase{"CodeChangeWithout", "GET /index.html?value=1234 HTTP/1.0\r\n\r\n", kUnauthorized},
        AccessCase{"RootQueryWithout", "GET /?value=1234 HTTP/1.0\r\n\r\n", kUnauthorized},
        AccessCase{"WrongPassword", with_auth("/", "Basic YWRtaW46d3Jvbmc="), kUnauthorized},
        AccessCase{"WrongUser", with_auth("/", "Basic cm9vdDpjb3JyZWN0IGhvcnNl"), kUnauthorized},
        AccessCase{"TokenWithAnExtraCharacter", with_auth("/", "Basic " + kToken + "A"), kUnauthorized},
        AccessCase{"TokenCutShort", with_auth("/", "Basic " + kToken.substr(0, kToken.size() - 1)), kUnauthorized},
        AccessCase{"OtherScheme", with_auth("/", "Bearer " + kToken), kUnauthorized},
        AccessCase{"SchemeAlone", with_auth("/", "Basic"), kUnauthorized},
        AccessCase{"SchemeInLowerCase", with_auth("/index.html", "basic " + kToken), page_showing("2473")},
        AccessCase{"HeaderNameInLowerCase",
                   "GET / HTTP/1.1\r\nauthorization: Basic " + kToken + "\r\n\r\n", page_showing("2473")},
        AccessCase{"BareLineEnds", "GET / HTTP/1.0\nAuthorization: Basic " + kToken + "\n\n",
                   page_showing("2473")},
        AccessCase{"LoginPageByName", "GET /401.html HTTP/1.0\r\n\r\n", stored(file_404_html)},
        AccessCase{"OffPageByName", "GET /403.html HTTP/1.0\r\n\r\n", stored(file_404_html)},
        AccessCase{"LogoStaysPublic", "GET /morvith_logo.gif HTTP/1.0\r\n\r\n", stored(file_morvith_logo_gif)},
        AccessCase{"IconStaysPublic", "GET /favicon.ico HTTP/1.0\r\n\r\n", stored(file_favicon_ico)},
        AccessCase{"ErrorPageStaysPublic", "GET /nothing HTTP/1.0\r\n\r\n", stored(file_404_html)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginPages, UnauthorizedAnswerAsksForBasicLogin)
{
    EXPECT_EQ(kUnauthorized.rfind("HTTP/1.0 401 Unauthorized\r\n", 0), 0u);
    // The CRLF on both sides proves that this is a whole header line, which is what makes a
    // browser ask for a name and password.
    EXPECT_NE(kUnauthorized.find("\r\nWWW-Authenticate: Basic realm=\"Keyvane\"\r\n"), std::string::npos);
    EXPECT_EQ(kForbidden.rfind("HTTP/1.0 403 Forbidden\r\n", 0), 0u);
    EXPECT_NE(kForbidden.find("/admin.txt"), std::string::npos) << "the page says how to turn it on";
}

// A browser sends its headers in one segment that spans several of the
// stack's 256-byte pool buffers; the credentials may be in the last one.
TEST_F(HttpServer, CredentialsAreFoundAnywhereInTheFirstSegment)
{
    // Ten lines of 64 bytes and two of 65 make 770. With the 43 bytes before them, the
    // Authorization line starts 813 bytes in, past three full 256-byte buffers, yet the request
    // stays below the 1460 bytes of a default segment.
    std::string filler;
    for (int i = 0; i < 12; ++i)
        filler += "X-Filler-" + std::to_string(i) + ": " + std::string(50, 'f') + "\r\n";
    Reply r = fetch("GET /index.html HTTP/1.1\r\nHost: 192.0.2.2\r\n" + filler + "Authorization: Basic " + kToken +
                    "\r\n\r\n");
    EXPECT_EQ(r.data, page_showing("2473"));
}

// The login is judged from the first segment alone.
TEST_F(HttpServer, HeadersThatDoNotFitTheFirstSegmentGetTheLoginAnswer)
{
    // The Authorization line arrives only in the second segment. The answer is already settled by
    // then, so right credentials no longer help.
    Peer peer(m_net, 42000);
    ASSERT_TRUE(peer.connect());
    peer.send("GET /index.html HTTP/1.1\r\nHost: 192.0.2.2\r\n");
    peer.send("Authorization: Basic " + kToken + "\r\n\r\n");
    EXPECT_EQ(peer.received(), kUnauthorized);
    peer.close();

    // Here the credentials are complete in the first segment but the blank line that ends the
    // headers is not, and that alone gives the login answer. Network keeps its peers by port, so
    // this second peer needs a port of its own while the first still exists.
    Peer cut(m_net, 42001);
    ASSERT_TRUE(cut.connect());
    cut.send("GET /index.html HTTP/1.1\r\nAuthorization: Basic " + kToken + "\r\n");
    cut.send("\r\n");
    EXPECT_EQ(cut.received(), kUnauthorized);
    cut.close();
}

// ---------------------------------------------------------------------------
// Web administration off

TEST_F(HttpServer, WithoutAPasswordThePageAnswersForbiddenAndNothingChanges)
{
    // A null pointer stands for a missing file and turns the login off. That differs from a file
    // with unusable contents, which is logged as invalid.
    WebLoginPasswordSet(nullptr, 0);
    EXPECT_EQ(fetch(logged_in("/")).data, kForbidden);
    EXPECT_EQ(fetch(logged_in("/index.html?value=1234")).data, kForbidden);
    // Without credentials the answer is 403 as well, not 401: a login prompt would be pointless
    // when no password can be accepted.
    EXPECT_EQ(fetch(get("/index.html")).data, kForbidden);
    EXPECT_EQ(fetch(get("/morvith_logo.gif")).data, stored(file_morvith_logo_gif));
    EXPECT_TRUE(g_codes_set.empty());
    EXPECT_TRUE(g_log_lines.empty()) << "a missing file is no invalid password";
}

// One password file and what should follow from it; the token decides which branch of the test
// runs.
struct PasswordCase {
    const char* name;
    std::string file;  // contents of "/admin.txt"
    std::string token; // the credentials then accepted; empty: login off
};

class PasswordFile : public HttpServer, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordFile, FirstLineOfEightToSixtyFourPrintableCharacters)
{
    const PasswordCase& c = GetParam();
    // Replaces the password set before. The length is passed along, so the contents need no
    // terminating zero, and data() is not null even for an empty file, which therefore counts as
    // invalid and not as missing.
    WebLoginPasswordSet(c.file.data(), static_cast<uint32_t>(c.file.size()));
    const std::vector<std::string> invalid_logged = {"Web password invalid"};
    if (c.token.empty()) {
        EXPECT_EQ(g_log_lines, invalid_logged);
        EXPECT_EQ(fetch(logged_in("/")).data, kForbidden);
    } else {
        EXPECT_TRUE(g_log_lines.empty());
        EXPECT_EQ(fetch(get("/", "Authorization: Basic " + c.token + "\r\n")).data, page_showing("2473"));
        // A wrong token must still be refused, which shows that the login is on and has not simply
        // let everyone in.
        EXPECT_EQ(fetch(get("/", "Authorization: Basic YWRtaW46d3Jvbmc=\r\n")).data, kUnauthorized);
    }
}

// Lengths 8 and 64 pass, 7 and 65 fail. Only the first line counts and it ends at CR or LF, so
// text after it does no harm. A line of 65 is refused and not cut to 64, and an empty first line
// is not skipped in favour of the next. A tab or a byte above ASCII spoils the whole password.
INSTANTIATE_TEST_SUITE_P(
    Login, PasswordFile,
    ::testing::Values(
        PasswordCase{"EightCharacters", "12345678", "YWJobC52UWUmEVI8Bcy="},
        PasswordCase{"SixtyFourCharacters", std::string(64, 'x'),
                     "YWRtaW46eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eH"
                     "h4eA=="},
        PasswordCase{"WithCrLfAndMoreLines", "correct horse\r\nsecond line\r\n", kToken},
        PasswordCase{"WithLf", "correct horse\n", kToken},
        PasswordCase{"PunctuationAndDigits", "s3cret-Pa55", "YWHdpU66eoKumcG2VVMxZVR="},
        PasswordCase{"SevenCharacters", "1234567", ""},
        PasswordCase{"SixtyFiveCharacters", std::string(65, 'x'), ""},
        PasswordCase{"SixtyFiveThenLineEnd", std::string(65, 'x') + "\n", ""},
        PasswordCase{"EmptyFile", "", ""},
        PasswordCase{"EmptyFirstLine", "\ncorrect horse\n", ""},
        PasswordCase{"ControlCharacter", "correct\thorse", ""},
        PasswordCase{"NotAscii", "pa\xc3\x9f" "wort12", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The lock after five wrong passwords

TEST_F(HttpServer, FiveWrongPasswordsLockTheLoginForAMinute)
{
    const std::string wrong = get("/", "Authorization: Basic YWRtaW46d3Jvbmc=\r\n");
    // Four wrong passwords stay below the limit and must leave no log line; the fifth, sent after
    // the loop, sets the lock and writes the only one.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fetch(wrong).data, kUnauthorized);
    EXPECT_TRUE(g_log_lines.empty());
    EXPECT_EQ(fetch(wrong).data, kUnauthorized);
    EXPECT_EQ(g_log_lines, std::vector<std::string>{"Web login failed"});

    // Locked: even the right password is refused, without a further line.
    EXPECT_EQ(fetch(logged_in("/index.html?value=1234")).data, kUnauthorized);
    EXPECT_EQ(fetch(wrong).data, kUnauthorized);
    // Ten milliseconds short of the minute, the right password is still refused.
    clock_advance(59990);
    EXPECT_EQ(fetch(logged_in("/")).data, kUnauthorized);
    EXPECT_EQ(g_log_lines.size(), 1u);
    EXPECT_TRUE(g_codes_set.empty());

    // Together 59990 and 10 make exactly 60000 ms, and the lock is over at that moment. The
    // refused request just before did not extend it.
    clock_advance(10);
    EXPECT_EQ(fetch(logged_in("/")).data, page_showing("2473"));

    // The count starts afresh after the lock.
    for (int i = 0; i < 4; ++i)
        fetch(wrong);
    // Four more wrong passwords are again below five, so the right one works. Had the old count
    // survived the lock, the first of them would have locked the login again.
    EXPECT_EQ(fetch(logged_in("/")).data, page_showing("2473"));
    EXPECT_EQ(g_log_lines.size(), 1u);
}

TEST_F(HttpServer, RightPasswordResetsTheCountOfWrongOnes)
{
    const std::string wrong = get("/", "Authorization: Basic YWRtaW46d3Jvbmc=\r\n");
    // Twelve wrong passwords in all, but never five in a row: the right one after each four sets
    // the count back to zero. A count that only grew would lock in the second round.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i)
            fetch(wrong);
        EXPECT_EQ(fetch(logged_in("/")).data, page_showing("2473"));
    }
    EXPECT_TRUE(g_log_lines.empty());
}

// Requests without credentials are the browser asking how to log in, not
// guesses.
TEST_F(HttpServer, RequestsWithoutCredentialsDoNotCountTowardsTheLock)
{
    // Eight is more than the five that would lock, so counting these requests would make the login
    // below fail.
    for (int i = 0; i < 8; ++i)
        fetch(get("/"));
    EXPECT_EQ(fetch(logged_in("/")).data, page_showing("2473"));
    EXPECT_TRUE(g_log_lines.empty());
}

// ---------------------------------------------------------------------------
// Cross-site requests

struct SiteCase {
    const char* name;
    // Added to a request that carries the right credentials, so only these lines decide the
    // outcome. Each one brings its own CRLF.
    std::string headers;
    bool changes;
};

class CrossSite : public HttpServer, public ::testing::WithParamInterface<SiteCase> {};

TEST_P(CrossSite, CodeChangesOnlyForASameOriginRequest)
{
    const SiteCase& c = GetParam();
    Reply r = fetch(logged_in("/index.html?value=1234", c.headers));
    if (c.changes) {
        // The query's digits are read as hexadecimal, so "1234" is stored as 0x1234 and shown
        // again as 1234.
        EXPECT_EQ(g_codes_set, std::vector<std::uint32_t>{0x1234});
        EXPECT_EQ(r.data, page_showing("1234"));
        EXPECT_TRUE(g_log_lines.empty());
    } else {
        EXPECT_TRUE(g_codes_set.empty());
        EXPECT_EQ(r.data, page_showing("2473")) << "the page is still served, unchanged";
        EXPECT_EQ(g_log_lines, std::vector<std::string>{"Web code change refused"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Login, CrossSite,
    ::testing::Values(
        SiteCase{"NoMarks", "", true},
        SiteCase{"SameOrigin", "Sec-Fetch-Site: same-origin\r\n", true},
        SiteCase{"TypedByTheUser", "Sec-Fetch-Site: none\r\n", true},
        SiteCase{"CrossSiteMark", "Sec-Fetch-Site: cross-site\r\n", false},
        SiteCase{"SameSiteMark", "Sec-Fetch-Site: same-site\r\n", false},
        SiteCase{"OwnOrigin", "Origin: http://192.0.2.2\r\nSec-Fetch-Site: same-origin\r\n", true},
        SiteCase{"OwnReferer", "Referer: http://192.0.2.2/index.html\r\n", true},
        SiteCase{"OwnRefererWithAQuery", "Referer: http://192.0.2.2?x\r\n", true},
        SiteCase{"ForeignOrigin", "Origin: http://127.0.0.1:9999\r\n", false},
        SiteCase{"ForeignOriginLowerCaseName", "origin: http://evil.example\r\n", false},
        SiteCase{"NullOrigin", "Origin: null\r\n", false},
        SiteCase{"OriginWithALongerHost", "Origin: http://192.0.2.2.evil.example\r\n", false},
        SiteCase{"OriginWithAPath", "Origin: http://192.0.2.2/\r\n", false},
        SiteCase{"RefererOnAnotherPort", "Referer: http://192.0.2.2:8080/index.html\r\n", false},
        SiteCase{"RefererWithALongerHost", "Referer: http://192.0.2.2evil/\r\n", false},
        SiteCase{"OwnOriginButForeignReferer",
                 "Origin: http://192.0.2.2\r\nReferer: http://evil.example/\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpServer, OriginWithoutAHostLineCannotBeJudgedTheSame)
{
    // The credentials are right and the Origin names the panel's address, but without a Host line
    // there is nothing to compare it with. The change is refused and the page still shows the old
    // code.
    Reply r = fetch("GET /index.html?value=1234 HTTP/1.0\r\nAuthorization: Basic " + kToken +
                    "\r\nOrigin: http://192.0.2.2\r\n\r\n");
    EXPECT_TRUE(g_codes_set.empty());
    EXPECT_EQ(r.data, page_showing("2473"));
}

// Only a request that would set a code is refused and logged.
TEST_F(HttpServer, CrossSiteRequestWithoutDigitsIsNoRefusedChange)
{
    // An empty value would set no code even from the panel's own page, so the cross-site mark has
    // nothing to stop and the log stays empty.
    Reply r = fetch(logged_in("/index.html?value=", "Sec-Fetch-Site: cross-site\r\n"));
    EXPECT_EQ(r.data, page_showing("2473"));
    EXPECT_TRUE(g_log_lines.empty());
}

} // namespace
} // namespace nettest
