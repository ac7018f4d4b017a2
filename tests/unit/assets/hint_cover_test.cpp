// The hint line repaints one text over another without clearing the line
// first: each text is drawn centred and opaque, so a text only hides what
// lies under its own cells. Every hint the panel can show, painted over
// every other, must leave exactly the picture it leaves on a black line.

#include "framebuffer.h"

#include "app/screen.h"
#include "support/ustdlib.h"
#include "widgets/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace assettest;

constexpr int kTop = 300, kBottom = 319;

struct Hint {
    std::string name, text;
};

int Width(const std::string &s)
{
    Framebuffer fb;
    tContext ctx;
    GrContextInit(&ctx, fb.display());
    GrContextFontSet(&ctx, g_sHelp.pFont);
    return GrStringWidthGet(&ctx, s.c_str(), -1);
}

// Set pixels of the text drawn where nothing clips it.
long Ink(const std::string &s)
{
    Framebuffer fb(480, 40);
    tContext ctx;
    GrContextInit(&ctx, fb.display());
    GrContextFontSet(&ctx, g_sHelp.pFont);
    GrContextForegroundSet(&ctx, 0xFFA500);
    GrStringDraw(&ctx, s.c_str(), -1, 0, 0, 0);
    long n = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 480; ++x)
            n += fb.at(x, y) == 0xFFA500u;
    return n;
}

std::string IPHint(const std::string &dotted) { return "            IP: " + dotted + "            "; }

// For each length of the dotted form, the narrowest and the widest address
// in the hint font: the octets' own narrowest and widest forms of each
// number of digits, in every combination of digit counts.
std::vector<Hint> IPHints()
{
    std::string narrow[4], wide[4];
    for (int n = 0; n <= 255; ++n) {
        const std::string s = std::to_string(n);
        const std::size_t len = s.size();
        if (narrow[len].empty() || Width(s) < Width(narrow[len]))
            narrow[len] = s;
        if (wide[len].empty() || Width(s) > Width(wide[len]))
            wide[len] = s;
    }
    std::vector<Hint> out;
    for (std::size_t length = 7; length <= 15; ++length) {
        std::string least, most;
        for (int code = 0; code < 81; ++code) {
            int digits[4] = {code % 3 + 1, code / 3 % 3 + 1, code / 9 % 3 + 1, code / 27 + 1};
            if (static_cast<std::size_t>(digits[0] + digits[1] + digits[2] + digits[3] + 3) != length)
                continue;
            std::string n = narrow[digits[0]], w = wide[digits[0]];
            for (int i = 1; i < 4; ++i) {
                n += "." + narrow[digits[i]];
                w += "." + wide[digits[i]];
            }
            if (least.empty() || Width(n) < Width(least))
                least = n;
            if (most.empty() || Width(w) > Width(most))
                most = w;
        }
        out.push_back({"IP " + least, IPHint(least)});
        out.push_back({"IP " + most, IPHint(most)});
    }
    return out;
}

// The MAC hint with every byte the narrowest, the widest and the
// unprogrammed ff.
std::vector<Hint> MACHints()
{
    const std::string hex = "0123456789abcdef";
    char narrow = hex[0], wide = hex[0];
    for (char c : hex) {
        if (Width(std::string(1, c)) < Width(std::string(1, narrow)))
            narrow = c;
        if (Width(std::string(1, c)) > Width(std::string(1, wide)))
            wide = c;
    }
    std::vector<Hint> out;
    for (char c : {narrow, wide, 'f'}) {
        char text[48];
        const unsigned b = static_cast<unsigned>(std::stoul(std::string(2, c), nullptr, 16));
        usprintf(text, "         MAC: %02x-%02x-%02x-%02x-%02x-%02x         ", b, b, b, b, b, b);
        out.push_back({std::string("MAC ") + c + c, text});
    }
    return out;
}

std::vector<Hint> AllHints()
{
    std::vector<Hint> hints = {
        {"start", g_pcHintStart},
        {"card error", g_pcHintCardError},
        {"enter", g_pcHintCode},
        {"door open", g_pcHintEnter},
        {"update", g_pcHintUpdate},
        {"locked", g_pcHintLocked},
        // The prompt of the build that shows the code, with the narrowest
        // and the widest digits.
        {"code 1111", "         Hint: The code is 1111#         "},
        {"code 0000", "         Hint: The code is 0000#         "},
        {"code 4444", "         Hint: The code is 4444#         "},
    };
    g_ulPrevIPAddr = 0xFFFFFFFF;
    HintIPRefresh();
    hints.push_back({"acquiring", g_pcHintAddr});
    for (auto &h : IPHints())
        hints.push_back(h);
    for (auto &h : MACHints())
        hints.push_back(h);
    return hints;
}

// The hint line as the panel has it, drawn into `fb`.
void PaintLine(Framebuffer &fb, const std::string &text)
{
    tCanvasWidget line = g_sHelp;
    line.sBase.pDisplay = fb.display();
    line.sBase.pParent = line.sBase.pNext = line.sBase.pChild = nullptr;
    line.pcText = text.c_str();
    CanvasMsgProc(&line.sBase, WMSG_PAINT, 0, 0);
}

void Blacken(Framebuffer &fb)
{
    const tRectangle all = {0, 0, 239, 319};
    fb.display()->pfnRectFill(fb.display()->pvDisplayData, &all, 0x000000);
}

std::vector<std::uint32_t> Line(const Framebuffer &fb)
{
    std::vector<std::uint32_t> px;
    for (int y = kTop; y <= kBottom; ++y)
        for (int x = 0; x < 240; ++x)
            px.push_back(fb.at(x, y));
    return px;
}

TEST(HintLine, EveryHintCoversEveryOther)
{
    const std::vector<Hint> hints = AllHints();
    ASSERT_GE(hints.size(), 30u);

    std::vector<std::vector<std::uint32_t>> alone;
    for (const Hint &h : hints) {
        Framebuffer fb;
        Blacken(fb);
        PaintLine(fb, h.text);
        alone.push_back(Line(fb));
        // Every letter is on the line, none cut at its ends: as many pixels
        // in the line's colour as the text has when nothing clips it.
        EXPECT_EQ(std::count(alone.back().begin(), alone.back().end(), 0xFFA500u), Ink(h.text)) << h.name;
    }

    for (std::size_t before = 0; before < hints.size(); ++before)
        for (std::size_t after = 0; after < hints.size(); ++after) {
            if (before == after)
                continue;
            Framebuffer fb;
            Blacken(fb);
            PaintLine(fb, hints[before].text);
            PaintLine(fb, hints[after].text);
            const std::vector<std::uint32_t> got = Line(fb);
            int left = 0;
            std::string where;
            for (std::size_t i = 0; i < got.size(); ++i)
                if (got[i] != alone[after][i]) {
                    if (left++ < 4)
                        where += " (" + std::to_string(i % 240) + ", " + std::to_string(kTop + i / 240) + ")";
                }
            EXPECT_EQ(left, 0) << "\"" << hints[after].name << "\" over \"" << hints[before].name
                               << "\" (" << Width(hints[after].text) << " px over "
                               << Width(hints[before].text) << " px), first at" << where;
        }
}

} // namespace
