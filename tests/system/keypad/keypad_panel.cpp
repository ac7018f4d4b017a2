/*
 * Drives a simulated keypad panel for the tests by sending JSON commands to the simulator process
 * that each `Panel` owns. Nearly every call goes through `Panel::request`, which turns a refusal
 * into an exception, so a test cannot carry on from a failed step. Simulated time moves only by
 * explicit commands, and `step_until` advances it in 1 ms runs to find when a state turned. The
 * free functions check what was read back: tunes, key pixels and log stamps.
 */
#include "tests/system/keypad/keypad_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <stdexcept>

namespace keypadtest {

// Four rising 100 ms tones; the same falling; one 125 ms click; four
// 100 ms beeps with 25 ms rests between them.
const std::vector<Note> kKeypadOnTune = {{0, 100, 1047}, {100, 100, 1319}, {200, 100, 1568}, {300, 100, 2093}};
const std::vector<Note> kClickTune = {{0, 125, 784}};
const std::vector<Note> kGrantedTune = {{0, 100, 1568}, {125, 100, 1568}, {250, 100, 1568}, {375, 100, 1568}};
const std::vector<Note> kDeniedTune = {{0, 100, 2093}, {100, 100, 1568}, {200, 100, 1319}, {300, 100, 1047}};

// The hint below spells out the same digits, so the two must change together.
const char* const kDefaultCode = "2473";
const char* const kHintStart = "Hint: Touch the screen to start";
#if defined(KEYVANE_HINT_SHOWS_CODE)
const char* const kHintEnterRaw = "         Hint: The code is 2473#         ";
#else
const char* const kHintEnterRaw = "        Hint: Enter code, press #        ";
#endif
const char* const kHintDoorOpen = "Hint: The door is open";
const char* const kHintUpdateRaw = "     Waiting for firmware update...     ";

namespace {

// Tone edges come from register writes in the step interrupt, a few
// microseconds off the 5 ms grid.
constexpr double kToneSlackMs = 0.05;

}  // namespace

Panel::Panel(std::vector<std::string> args, bool from_reset) : m_sim(std::move(args))
{
    if (from_reset) {
        return;
    }
    // Sent through `m_sim` directly, so that a failure reports that the application did not start
    // and not a plain refusal.
    Json started = m_sim.request({{"cmd", "run_until"}, {"serial", "Application started"}, {"timeout_ms", 8000}});
    if (!started["ok"].get<bool>()) {
        throw std::runtime_error("the application did not start: " + started.dump());
    }
}

Json Panel::request(const Json& request)
{
    Json reply = m_sim.request(request);
    // A reply with no `ok` field counts as a refusal too.
    if (!reply.value("ok", false)) {
        throw std::runtime_error(request.dump() + " was refused: " + reply.dump());
    }
    return reply;
}

double Panel::now() { return request({{"cmd", "serial"}})["time_ms"].get<double>(); }

Json Panel::state() { return request({{"cmd", "state"}}); }

void Panel::run(double ms)
{
    // Zero or negative spans send nothing, so `run_to` a moment already past leaves the clock
    // alone. Other spans round to whole milliseconds: 59.6 runs 60.
    if (ms > 0) {
        request({{"cmd", "run"}, {"ms", static_cast<long>(std::llround(ms))}});
    }
}

void Panel::run_to(double t_ms) { run(t_ms - now()); }

Point Panel::key_at(int index)
{
    const Json k = state()["keys"].at(index);
    // Integer halves: a key at x 5, 70 wide, gives 5 + 35 = 40.
    return {k["x"].get<int>() + k["w"].get<int>() / 2, k["y"].get<int>() + k["h"].get<int>() / 2};
}

Point Panel::key(const std::string& label)
{
    // Labels change places each time the keypad starts, so look the key up afresh instead of
    // keeping an index.
    const Json keys = state()["keys"];
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i]["label"] == label) {
            return key_at(static_cast<int>(i));
        }
    }
    throw std::runtime_error("no key is labelled '" + label + "'");
}

void Panel::touch(Point p) { request({{"cmd", "touch"}, {"x", p.x}, {"y", p.y}}); }

void Panel::release() { request({{"cmd", "release"}}); }

void Panel::press(const std::string& label) { request({{"cmd", "press"}, {"label", label}}); }

void Panel::press_all(const std::string& labels)
{
    for (char c : labels) {
        press(std::string(1, c));
    }
}

double Panel::step_until(const std::function<bool(const Json&)>& done, double limit_ms)
{
    const double end = now() + limit_ms;
    for (;;) {
        Json s = state();
        // Tested before any time runs, so a state that already holds returns at once, and before
        // the limit, so one that turns exactly at the limit still counts.
        if (done(s)) {
            return s["time_ms"].get<double>();
        }
        if (s["time_ms"].get<double>() >= end) {
            throw std::runtime_error("state did not turn within " + std::to_string(limit_ms) + " ms: " + s.dump());
        }
        run(1);
    }
}

double Panel::start_keypad(Point where)
{
    // With the keypad already up, the wait below would return at once with the current time, not
    // the starting time.
    if (mode() != "idle") {
        throw std::runtime_error("the keypad can only be started from the idle screen");
    }
    touch(where);
    return step_until([](const Json& s) { return s["mode"] == "keypad"; }, 200);
}

void Panel::open_keypad()
{
    start_keypad();
    release();
    // The keypad-on tune lasts 400 ms (its last note starts at 300), so later tone checks do not
    // pick it up.
    run(500);
}

std::vector<Tone> Panel::tones()
{
    std::vector<Tone> out;
    const Json reply = request({{"cmd", "sound"}});
    for (const Json& t : reply["tones"]) {
        out.push_back({t[0].get<double>(), t[1].get<double>(), t[2].get<int>()});
    }
    return out;
}

std::vector<Tone> Panel::tones_since(double t_ms)
{
    std::vector<Tone> out;
    for (const Tone& t : tones()) {
        // Compares start times: a tone already sounding at `t_ms` is left out.
        if (t.t_ms >= t_ms) {
            out.push_back(t);
        }
    }
    return out;
}

std::vector<LogLine> Panel::log()
{
    std::vector<LogLine> out;
    const Json reply = request({{"cmd", "serial"}});
    for (const Json& line : reply["lines"]) {
        out.push_back({line["t_ms"].get<double>(), line["text"].get<std::string>()});
    }
    return out;
}

std::vector<LogLine> Panel::log_matching(const std::string& text)
{
    std::vector<LogLine> out;
    for (const LogLine& line : log()) {
        // The arrow ends the time stamp, so `text` must begin the message but need not be all of
        // it.
        if (line.text.find("=> " + text) != std::string::npos) {
            out.push_back(line);
        }
    }
    return out;
}

void expect_tune(const std::vector<Tone>& tones, std::size_t first, const std::vector<Note>& tune, const char* what)
{
    // Guards the indexing below. A failure leaves only this function, and surplus tones pass, so
    // callers check the count themselves.
    ASSERT_GE(tones.size(), first + tune.size()) << what << ": too few tones";
    // Offsets count from here: if the first tone starts at 5000, a note at 200 is due at 5200,
    // give or take the slack.
    const double start = tones[first].t_ms;
    for (std::size_t i = 0; i < tune.size(); ++i) {
        const Tone& got = tones[first + i];
        EXPECT_EQ(got.hz, tune[i].hz) << what << ", tone " << i;
        EXPECT_NEAR(got.t_ms - start, tune[i].at_ms, kToneSlackMs) << what << ", tone " << i;
        EXPECT_NEAR(got.ms, tune[i].ms, kToneSlackMs) << what << ", tone " << i;
    }
}

bool key_is_black(Panel& panel, int index)
{
    const Json k = panel.state()["keys"].at(index);
    const int x0 = k["x"].get<int>(), y0 = k["y"].get<int>();
    // Samples 10 by 10 points, at offsets up to 63 across and 54 down, one request each; the first
    // lit one ends the search.
    for (int dy = 0; dy < 60; dy += 6) {
        for (int dx = 0; dx < 70; dx += 7) {
            const Json p = panel.request({{"cmd", "pixel"}, {"x", x0 + dx}, {"y", y0 + dy}});
            if (p["rgb"] != "#000000") {
                return false;
            }
        }
    }
    return true;
}

double stamp_ms(const std::string& line)
{
    // The hour and year are fixed, so a line stamped outside 14:00 to 14:59 throws.
    static const std::regex stamp(R"(^\w{3} \w{3} \d\d 14:(\d\d):(\d\d)\.(\d\d) UT 2008 => )");
    std::smatch m;
    if (!std::regex_search(line, m, stamp)) {
        throw std::runtime_error("no time stamp in '" + line + "'");
    }
    // The last field is hundredths of a second: 14:01:02.50 gives 62 * 1000 + 50 * 10 = 62500.
    return (std::stod(m[1]) * 60 + std::stod(m[2])) * 1000 + std::stod(m[3]) * 10;
}

}  // namespace keypadtest
