// The stored web files against what the panel promises: the list and its
// order, three header lines and the status of each response, the page's
// exact lines, a GIF89a logo that giflib decodes, an icon with a 16- and a
// 256-colour image; and the file interface over them.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app_doubles.h"
#include "app/codestore.h"
#include "lwip/init.h"
#include "net/fs.h"
#include "net/fsdata.h"
#include "tests/fakes/fake_port.h"

namespace {

// Checks the stored web resources twice: first as raw fsdata records, then through fs_open,
// fs_read and fs_close. A record's data holds a whole HTTP response, so response() copies it into
// a string, split() cuts it at the blank line, and lines_of() breaks a text body into lines. The
// picture tests decode the body themselves, the GIF through giflib and the icon byte by byte with
// le16() and le32(). The FileInterface tests compare what the calls return with those same
// records, and need lwIP initialised and the global access code reset before each test.
std::string response(const fsdata_file& f)
{
    return std::string(reinterpret_cast<const char*>(f.data), static_cast<std::size_t>(f.len));
}

struct Split {
    std::vector<std::string> header_lines; // status line first
    std::string body;
};

// The search for the blank line finds the CRLF that ends the last header line, so the loop still
// takes that line and then steps past end and stops. With "A\r\nB\r\n\r\nbody", end is 4: A is cut
// at 1, B at 4, at becomes 6, and the body starts at 8.
Split split(const fsdata_file& f)
{
    const std::string r = response(f);
    const std::size_t end = r.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    Split s;
    for (std::size_t at = 0; at <= end;) {
        const std::size_t eol = r.find("\r\n", at);
        s.header_lines.push_back(r.substr(at, eol - at));
        at = eol + 2;
    }
    s.body = r.substr(end + 4);
    return s;
}

// Needs a body that is not empty, since back() is undefined on an empty string. getline drops each
// LF and makes no extra line after the last one, so "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& body)
{
    EXPECT_EQ(body.back(), '\n') << "the last line ends with LF too";
    EXPECT_EQ(body.find('\r'), std::string::npos) << "body lines end with LF alone";
    std::vector<std::string> lines;
    std::istringstream in(body);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(WebFiles, ListedInSearchOrderUnderTheirNames)
{
    std::vector<std::string> names;
    for (const fsdata_file* f = FS_ROOT; f; f = f->next) {
        const char* name = reinterpret_cast<const char*>(f->name);
        names.push_back(name);
        // Name and response share one array. "/404.html" has nine characters and a zero, so its
        // response must start ten bytes after the name.
        EXPECT_EQ(f->data, f->name + std::strlen(name) + 1) << "the response follows the name's zero";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"/morvith_logo.gif", "/index.html", "/favicon.ico", "/404.html"}));
    // The login pages have records but stand outside the chain walked above, which is why a
    // request for them by name finds nothing.
    EXPECT_EQ(file_401_html.next, nullptr);
    EXPECT_EQ(file_403_html.next, nullptr);
}

struct HeaderCase {
    const fsdata_file* file;
    // Only what varies between responses is listed here; the Server line always sits at index 1
    // and is checked on its own.
    std::vector<std::string> lines_after_server; // status line, then these after the Server line
    const char* status;
};

TEST(WebFiles, EachResponseHasItsStatusServerAndTypeLines)
{
    const HeaderCase cases[] = {
        {&file_morvith_logo_gif, {"Content-type: image/gif"}, "HTTP/1.0 200 OK"},
        {&file_index_html, {"Content-type: text/html"}, "HTTP/1.0 200 OK"},
        {&file_favicon_ico, {"Content-type: text/plain"}, "HTTP/1.0 200 OK"},
        {&file_404_html, {"Content-type: text/html"}, "HTTP/1.0 404 File not found"},
        {&file_401_html, {"Content-type: text/html", "WWW-Authenticate: Basic realm=\"Keyvane\""},
         "HTTP/1.0 401 Unauthorized"},
        {&file_403_html, {"Content-type: text/html"}, "HTTP/1.0 403 Forbidden"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(reinterpret_cast<const char*>(c.file->name));
        const Split s = split(*c.file);
        // Fatal, because the checks below index the lines. The 401 response has the most: status,
        // Server and two more, so four.
        ASSERT_EQ(s.header_lines.size(), 2 + c.lines_after_server.size());
        EXPECT_EQ(s.header_lines[0], c.status);
        // rfind with position 0 can match only at the very start, so this is a prefix test. What
        // stands between the prefix and the closing bracket is left open.
        EXPECT_EQ(s.header_lines[1].rfind("Server: lwIP/1.2.0 (http", 0), 0u);
        EXPECT_EQ(s.header_lines[1].back(), ')');
        for (std::size_t i = 0; i < c.lines_after_server.size(); ++i)
            EXPECT_EQ(s.header_lines[2 + i], c.lines_after_server[i]);
    }
}

// Leading spaces and text of every line of the page but the two whose
// wording is the maker's (the notice and the home-page link).
TEST(WebFiles, AccessCodePageHasItsExactLines)
{
    // Each row is the number of leading spaces and the text after them; -1 marks a row that the
    // loop skips. The page's opening notice has no row, so row i belongs to lines[i + 1].
    const std::vector<std::pair<int, std::string>> want = {
        {0, "<html>"},
        {0, "<head>"},
        {0, "<meta http-equiv=\"content-type\" content=\"text/html;charset=ISO-8869-1\">"},
        {0, "<title>Tavrin - Keypad</title>"},
        {0, "<link rel=\"icon\" href=\"./favicon.ico\" type=\"image/x-icon\" />"},
        {0, "<link rel=\"shortcut icon\" href=\"./favicon.ico\" type=\"image/x-icon\" />"},
        {0, "</head>"},
        {0, ""},
        {0, "<body>"},
        {0, "<center>"},
        {2, "<table width=\"360\" border=\"8\" frame=\"box\" rules=\"none\">"},
        {2, "<tr>"},
        {4, "<td width=\"360\" height=\"100\" align=\"center\" valign=\"middle\">"},
        {4, "<img src=\"morvith_logo.gif\">"},
        {3, "</td>"},
        {2, "</tr>"},
        {2, "<tr>"},
        {2, "<td>"},
        {3, "<p>The current access code is ABCD.  The access code"},
        {3, "can be changed by typing a new four digit access code"},
        {3, "into the box and clicking Submit."},
        {4, "<p>"},
        {4, "<form name=\"userform\" method=\"GET\" action=\"index.html\">"},
        {5, "<input size=\"4\" type=\"text\" name=\"value\">"},
        {5, "<input type=\"submit\" value=\"Submit\">"},
        {4, "</form>"},
        {4, "<p>"},
        {3, "</td>"},
        {2, "</tr>"},
        {2, "<tr>"},
        {3, "<td>"},
        {4, "Read more about us on the web at"},
        {-1, ""}, // the link
        {3, "</td>"},
        {2, "</tr>"},
        {1, "</table>"},
        {0, "</center>"},
        {0, "</body>"},
        {0, "</html>"},
    };
    const std::string body = split(file_index_html).body;
    const std::vector<std::string> lines = lines_of(body);
    // The 39 rows plus the notice make 40 lines. A wrong count must stop the test here, before
    // lines are indexed.
    ASSERT_EQ(lines.size(), want.size() + 1);
    EXPECT_EQ(lines[0].rfind("<!--", 0), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "-->");
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i].first < 0)
            continue;
        EXPECT_EQ(lines[i + 1], std::string(static_cast<std::size_t>(want[i].first), ' ') + want[i].second)
            << "line " << i + 2;
    }
    // Line 34: a link whose target is its text, then a full stop.
    const std::string& link = lines[33];
    ASSERT_EQ(link.rfind("     <a href=\"", 0), 0u);
    // The prefix is 14 characters long (five spaces and nine of markup), so the search starts at
    // the first character of the target and finds its closing quote.
    const std::size_t q = link.find('"', 14);
    const std::string target = link.substr(14, q - 14);
    EXPECT_EQ(link.substr(q), "\">" + target + "</a>.");
    EXPECT_EQ(body.find("ABCD"), body.rfind("ABCD")) << "one placeholder";
}

TEST(WebFiles, ErrorPageHasItsExactLines)
{
    const std::vector<std::string> lines = lines_of(split(file_404_html).body);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].rfind("<!--", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{"<html>", "<body>", "<h1>404 - file not found</h1>",
                                        "<h3>Go <a href=\"/\">here</a> instead.</h3>", "</body>", "</html>"}));
}

// Borrows the bytes, so the string must outlive the decoder; at counts the bytes already handed
// out.
struct MemoryReader {
    const std::string* bytes;
    std::size_t at = 0;
};

// giflib's input callback: it returns the number of bytes delivered. The request is clamped to
// what is left, so with 10 bytes remaining and 255 wanted it copies 10, and at the end it returns
// 0, which giflib takes as a failed read.
int read_gif(GifFileType* gif, GifByteType* out, int n)
{
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    const int k = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), r->bytes->size() - r->at));
    std::memcpy(out, r->bytes->data() + r->at, static_cast<std::size_t>(k));
    r->at += static_cast<std::size_t>(k);
    return k;
}

TEST(WebFiles, LogoIsAGif89aOfThreeHundredBySeventyThatGiflibDecodes)
{
    const std::string gif_bytes = split(file_morvith_logo_gif).body;
    ASSERT_EQ(gif_bytes.substr(0, 6), "GIF89a");
    MemoryReader reader{&gif_bytes};
    int error = 0;
    // The first argument comes back to read_gif as gif->UserData, so reader has to stay alive
    // until the file is closed.
    GifFileType* gif = DGifOpen(&reader, read_gif, &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    // Decodes the whole file into SavedImages, one colour index per pixel; before this call the
    // image count and pixels below are not filled in.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    EXPECT_EQ(gif->SWidth, 300);
    EXPECT_EQ(gif->SHeight, 70);
    ASSERT_EQ(gif->ImageCount, 1);
    const SavedImage& img = gif->SavedImages[0];
    ASSERT_EQ(img.ImageDesc.Width, 300);
    ASSERT_EQ(img.ImageDesc.Height, 70);
    // An image's own colour table takes precedence over the file's shared one, and either may be
    // missing.
    const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
    ASSERT_NE(map, nullptr);

    // A dark field with light lettering on it.
    auto light = [&](int i) {
        // Pixels hold indices into the colour table, not colours. The result is the plain mean of
        // the three channels, from 0 to 255.
        const GifColorType& c = map->Colors[img.RasterBits[i]];
        return (c.Red + c.Green + c.Blue) / 3;
    };
    EXPECT_LT(light(0), 64);
    int lit = 0;
    for (int i = 0; i < 300 * 70; ++i)
        lit += light(i) > 160 ? 1 : 0;
    // Of 21000 pixels, more than 420 and fewer than 10500 must be light: enough for lettering, too
    // few for an inverted or blank picture.
    EXPECT_GT(lit, 300 * 70 / 50);
    EXPECT_LT(lit, 300 * 70 / 2);
    EXPECT_EQ(reader.at, gif_bytes.size()) << "nothing after the GIF's trailer";
    DGifCloseFile(gif, &error);
}

// Each byte goes through unsigned char first, because a plain char of 0x80 or more may be negative
// and would fill the upper bits. Bytes 0x10 0x01 give 0x0110, or 272.
unsigned le16(const std::string& b, std::size_t at)
{
    return static_cast<unsigned>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
unsigned le32(const std::string& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

TEST(WebFiles, IconHoldsA16ColourAndA256ColourImageOf16By16)
{
    const std::string ico = split(file_favicon_ico).body;
    // A 6-byte header and two 16-byte directory entries, 38 bytes, must be there before any entry
    // is read.
    ASSERT_GE(ico.size(), 6u + 2 * 16);
    EXPECT_EQ(le16(ico, 0), 0u);
    EXPECT_EQ(le16(ico, 2), 1u) << "an icon";
    ASSERT_EQ(le16(ico, 4), 2u);
    const unsigned bits[2] = {4, 8};
    // Where the next image has to begin. It starts just after the directory and moves on by each
    // image's size, so gaps, overlaps and trailing bytes all fail.
    std::size_t end = 6 + 2 * 16;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
        EXPECT_EQ(static_cast<unsigned char>(ico[e]), 16);
        EXPECT_EQ(static_cast<unsigned char>(ico[e + 1]), 16);
        // The colour count is a single byte, which cannot hold 256; the format writes 0 instead.
        EXPECT_EQ(static_cast<unsigned char>(ico[e + 2]), bits[i] == 4 ? 16 : 0);
        EXPECT_EQ(le16(ico, e + 6), bits[i]);
        const unsigned size = le32(ico, e + 8), offset = le32(ico, e + 12);
        ASSERT_EQ(offset, end);
        ASSERT_LE(offset + size, ico.size());
        // The image: a 40-byte bitmap header, colour table, colour rows
        // (16 pixels padded to 4 bytes) and the 1-bit mask rows.
        EXPECT_EQ(le32(ico, offset), 40u);
        EXPECT_EQ(le32(ico, offset + 4), 16u);
        EXPECT_EQ(le32(ico, offset + 8), 32u) << "colour and mask rows";
        EXPECT_EQ(le16(ico, offset + 14), bits[i]);
        // A zero in the header's colours-used field means the full table for that depth: 16
        // entries for 4 bits, 256 for 8.
        const unsigned colours = le32(ico, offset + 32) ? le32(ico, offset + 32) : 1u << bits[i];
        EXPECT_EQ(colours, 1u << bits[i]);
        // For 4 bits this is 40 + 64 + 128 + 64 = 296 bytes, for 8 bits 40 + 1024 + 256 + 64 =
        // 1384. A mask row needs 2 bytes but is padded to 4.
        EXPECT_EQ(size, 40 + 4 * colours + 16 * (16 * bits[i] / 8) + 16 * 4);
        end = offset + size;
    }
    EXPECT_EQ(end, ico.size());
}

// ---------------------------------------------------------------------------
// The file interface

class FileInterface : public ::testing::Test {
protected:
    // The access code and the list of codes set are globals that outlive a test, so both are put
    // back to a known state each time.
    void SetUp() override
    {
        lwip_init();
        g_ulAccessCode = 0x0815;
        nettest::g_codes_set.clear();
    }
    fake::Port m_port;
};

TEST_F(FileInterface, StaticFilesAreSentAsStoredAndNeverRead)
{
    for (const fsdata_file* f : {&file_morvith_logo_gif, &file_favicon_ico, &file_404_html}) {
        // fs_open takes a writable path and may cut it in place, so it gets a copy and not the
        // record's own name.
        std::string name(reinterpret_cast<const char*>(f->name));
        fs_file* file = fs_open(name.data());
        ASSERT_NE(file, nullptr) << name;
        // Compares addresses, not text: the file must point at the stored bytes themselves. As len
        // already covers them all, fs_read has nothing to add and returns -1.
        EXPECT_EQ(file->data, reinterpret_cast<const char*>(f->data));
        EXPECT_EQ(file->len, f->len);
        char buf[64];
        EXPECT_EQ(fs_read(file, buf, sizeof buf), -1) << name;
        fs_close(file);
    }
}

TEST_F(FileInterface, PageIsReadWithTheCodeInPlaceOfItsPlaceholder)
{
    char name[] = "/index.html?value=42";
    fs_file* file = fs_open(name);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(name, "/index.html") << "the path is cut to the page's name";
    // The digits of the query are taken as hexadecimal, so "42" becomes 0x42 and is later shown as
    // 0042.
    EXPECT_EQ(nettest::g_codes_set, std::vector<std::uint32_t>{0x42});
    EXPECT_EQ(file->len, 0) << "nothing is sent without reading";

    std::string page;
    // Smaller than the page, so the text arrives over several reads and must join up without loss.
    char buf[300];
    for (int n; (n = fs_read(file, buf, sizeof buf)) > 0;)
        page.append(buf, static_cast<std::size_t>(n));
    std::string want = response(file_index_html);
    // Four characters replace four, so the length of the response stays the same.
    want.replace(want.find("ABCD"), 4, "0042");
    EXPECT_EQ(page, want);
    EXPECT_EQ(fs_read(file, buf, sizeof buf), -1);
    fs_close(file);
}

TEST_F(FileInterface, UnknownNamesAreNotFoundAndFreeTheirRecord)
{
    // Near misses: names match exactly and with case, "/" is no alias at this level, and a query
    // without "=" is not cut off. None of them may set a code.
    for (const char* n : {"/", "/index.htm", "/INDEX.HTML", "/401.html", "/index.html?value", ""}) {
        std::string name(n);
        EXPECT_EQ(fs_open(name.data()), nullptr) << n;
    }
    EXPECT_TRUE(nettest::g_codes_set.empty());
}

} // namespace
