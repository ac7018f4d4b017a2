// The probe reads the firmware's globals directly: the firmware runs in this
// process, and between two register accesses nothing else changes them.
#include "sim/control/probe_commands.h"

#include <string>

#include "app/access.h"
#include "app/demo.h"
#include "app/screen.h"
#include "net/lwiplib.h"
#include "sim/control/control_server.h"
#include "sim/control/touch_commands.h"

namespace sim {

namespace {

// A mode without a case here becomes "unknown" instead of an error, so `state` still answers with
// the rest of its fields.
const char* mode_name(std::uint32_t mode)
{
    switch (mode) {
    case MODE_IDLE:
        return "idle";
    case MODE_KEYPAD:
        return "keypad";
    case MODE_DOOR_OPEN:
        return "door_open";
    case MODE_DEMO:
        return "demo";
    default:
        return "unknown";
    }
}

// The image style bit stands for "visible". `state` and `press` share this test, so a key reported
// as hidden cannot be pressed by its label.
bool key_shown(const tPushButtonWidget& key) { return (key.ulStyle & PUSHBTN_IMAGE) != 0; }

// Strips spaces only, at both ends, and takes a null pointer as empty text. For "  Hi " first is 2
// and the last non-space is at 3, so two characters are kept. Text of nothing but spaces must
// return early, since substr would throw when started at npos.
std::string trimmed(const char* text)
{
    std::string s = text ? text : "";
    auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string dotted(std::uint32_t address)
{
    return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24);
}

}  // namespace

void add_probe_commands(ControlServer& server, TouchPanel& panel)
{
    server.add_command("state", [&server](const ControlServer::Json&) {
        ControlServer::Json keys = ControlServer::Json::array();
        bool shown = false;
        for (const tPushButtonWidget& key : g_pPB) {
            const tRectangle& r = key.sBase.sPosition;
            shown = shown || key_shown(key);
            // A null label is sent as "", because a JSON string cannot be built from a null
            // pointer. The rectangle's corners both belong to the key, hence the + 1: from 10 to
            // 49 is a width of 40.
            keys.push_back({{"label", key.pcText ? key.pcText : ""},
                            {"shown", key_shown(key)},
                            {"x", r.sXMin},
                            {"y", r.sYMin},
                            {"w", r.sXMax - r.sXMin + 1},
                            {"h", r.sYMax - r.sYMin + 1}});
        }
        server.reply({{"mode", mode_name(g_ulMode)},
                      {"hint", trimmed(g_sHelp.pcText)},
                      {"hint_raw", g_sHelp.pcText ? g_sHelp.pcText : ""},
                      {"hint_index", g_ucHintIndex},
                      {"keys_shown", shown},
                      // Ticks left, 0 when not running: what a press or a
                      // `#` did shows here at once, before any tick acts on it.
                      {"keypad_timeout", g_ulKeypadTimeout},
                      {"relay_timeout", g_ulRelayTimeout},
                      {"keys", std::move(keys)},
                      // The demonstration's panel and title while it is shown.
                      {"demo_panel", g_ulMode == MODE_DEMO ? ControlServer::Json(g_ulPanel) : ControlServer::Json()},
                      {"demo_title", g_ulMode == MODE_DEMO ? trimmed(g_sTitle.pcText) : ""},
                      {"ip", dotted(lwIPLocalIPAddrGet())}});
    });

    // Finds the key by its exact label and taps its middle through tap(), so the press arrives as
    // a touch on the panel and not as a call into the firmware. When two visible keys share a
    // label, the first in g_pPB is taken.
    server.add_command("press", [&server, &panel](const ControlServer::Json& request) {
        if (!request.contains("label") || !request["label"].is_string()) {
            throw std::invalid_argument("press needs a \"label\" string");
        }
        std::string label = request["label"].get<std::string>();
        for (const tPushButtonWidget& key : g_pPB) {
            if (key_shown(key) && key.pcText && label == key.pcText) {
                const tRectangle& r = key.sBase.sPosition;
                // Integer division rounds the middle down: corners 10 and 49 give 29.
                int x = (r.sXMin + r.sXMax) / 2;
                int y = (r.sYMin + r.sYMax) / 2;
                Picos hold = request.contains("ms") ? from_ms(request["ms"].get<std::uint64_t>()) : kTapDefaultHold;
                // The reply is sent when the tap has run its course, after this handler has
                // returned, so x and y are captured by value.
                tap(server, panel, x, y, hold, [&server, x, y] { server.reply({{"x", x}, {"y", y}}); });
                return;
            }
        }
        // Reached when no key matched, which includes a key that has the label but is hidden at
        // the moment.
        throw std::invalid_argument("no visible key is labelled '" + label + "'");
    });
}

}  // namespace sim
