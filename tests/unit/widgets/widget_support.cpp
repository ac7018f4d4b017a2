/*
 * Records the messages that probe widgets receive, so tests can compare a delivery with an
 * expected list. ProbeMsgProc and RootLogger append to the one log behind SeenLog(), and
 * ResetWidgets empties it while restoring the framework globals. The drawing helpers supply a font
 * and image with known pixels, which Bounds then locates on the framebuffer.
 */
#include "tests/unit/widgets/widget_support.h"

#include <ostream>
#include <type_traits>

namespace wtest {

std::vector<Seen>& SeenLog() {
    static std::vector<Seen> log;
    return log;
}

std::vector<std::string> SeenNames() {
    std::vector<std::string> names;
    for (const Seen& s : SeenLog()) names.push_back(s.name);
    return names;
}

// The size covers the whole probe, not just its head, and the cleared head leaves the probe
// unlinked until a test adds it to a tree.
Probe::Probe(const char* n, std::int32_t r) : name(n), result(r) {
    base = tWidget{};
    base.lSize = sizeof(Probe);
    base.pfnMsgProc = ProbeMsgProc;
}

// Logs first, then runs the callback, and only then reads the answer, so a callback can still
// change what this delivery returns.
std::int32_t ProbeMsgProc(tWidget* widget, std::uint32_t msg, std::uint32_t p1, std::uint32_t p2) {
    static_assert(std::is_standard_layout_v<Probe>);
    // The head is the first member of Probe, so the pointers convert.
    Probe* probe = reinterpret_cast<Probe*>(widget);
    // Coordinates travel as unsigned values and are logged signed: 4294967293 is recorded as -3.
    SeenLog().push_back({probe->name, msg, static_cast<std::int32_t>(p1),
                         static_cast<std::int32_t>(p2)});
    if (probe->on_message) probe->on_message(probe, msg);
    // A negative entry defers to `result`, as do message numbers of 5 and above, which have no
    // entry.
    if (msg < 5 && probe->result_for[msg] >= 0) return probe->result_for[msg];
    return probe->result;
}

namespace {
std::int32_t RootLogger(tWidget*, std::uint32_t msg, std::uint32_t p1, std::uint32_t p2) {
    SeenLog().push_back({"root", msg, static_cast<std::int32_t>(p1), static_cast<std::int32_t>(p2)});
    return 0;
}
} // namespace

void LogRoot() { g_sRoot.pfnMsgProc = RootLogger; }

void ResetWidgets() {
    g_sRoot = tWidget{};
    g_sRoot.lSize = sizeof(tWidget);
    g_sRoot.pfnMsgProc = WidgetDefaultMsgProc;
    g_pPointerWidget = nullptr;
    for (auto& e : g_pMQ) {
        e.ulFlags = 0;
        e.pWidget = nullptr;
        e.ulMessage = 0;
        e.ulParam1 = 0;
        e.ulParam2 = 0;
    }
    g_ulMQRead = 0;
    g_ulMQWrite = 0;
    g_ucMQMutex = 0;
    SeenLog().clear();
}

const tFont* TestFont() {
    static const gfxtest::GlyphArt art = {"##.", "##.", "##.", "##.", "...", "..."};
    static gfxtest::TestFont font(FONT_FMT_PIXEL_RLE, kGlyphWidth, kFontHeight, kFontBaseline, {},
                                  gfxtest::RleGlyph(art));
    return font.font();
}

std::vector<unsigned char> OneBitImage(const std::vector<std::string>& rows) {
    std::vector<unsigned> indices;
    for (const auto& row : rows)
        for (char c : row) indices.push_back(c == '#' ? 1u : 0u);
    // The first row sets the width, so the rows must be equally long; an empty list makes at(0)
    // throw.
    return gfxtest::MakeImage(1, static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()),
                              {}, indices, false);
}

Box Bounds(const gfxtest::FramebufferDisplay& fb, std::uint32_t value) {
    Box b;
    for (int y = 0; y < fb.height(); ++y) {
        for (int x = 0; x < fb.width(); ++x) {
            if (fb.at(x, y) != value) continue;
            // -1 means no match yet, so the first match sets both minimums.
            if (b.x_min < 0 || x < b.x_min) b.x_min = x;
            if (b.y_min < 0 || y < b.y_min) b.y_min = y;
            if (x > b.x_max) b.x_max = x;
            if (y > b.y_max) b.y_max = y;
        }
    }
    return b;
}

void PrintTo(const Box& b, std::ostream* os) {
    *os << "(" << b.x_min << "," << b.y_min << ")-(" << b.x_max << "," << b.y_max << ")";
}

void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.name << ":" << s.msg << "@" << s.x << "," << s.y;
}

} // namespace wtest
