// A booted panel under keyvane-sim, with the few moves the keypad tests
// make over and over: find a key, put a finger on it, step time until the
// firmware's state turns, and read back the tones and the log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/system/support/sim_process.h"

namespace keypadtest {

using systest::Json;

struct Tone {
    double t_ms;
    double ms;
    int hz;
};

// A tone of a tune, relative to the tune's first tone.
struct Note {
    double at_ms;
    double ms;
    int hz;
};

struct LogLine {
    double t_ms;
    std::string text;
};

struct Point {
    int x;
    int y;
};

// The tunes as the speaker must sound them.
extern const std::vector<Note> kKeypadOnTune;
extern const std::vector<Note> kClickTune;
extern const std::vector<Note> kGrantedTune;
extern const std::vector<Note> kDeniedTune;

// The default access code and the hints, as the screen holds them.
extern const char* const kDefaultCode;
extern const char* const kHintStart;      // trimmed
extern const char* const kHintEnterRaw;   // as stored, with its padding
extern const char* const kHintDoorOpen;   // trimmed
extern const char* const kHintUpdateRaw;  // as stored, with its padding

// A spot on the background, away from every key, the logo and the hint.
constexpr Point kBesideKeys{80, 120};

class Panel {
public:
    // Starts keyvane-sim with `args` and, unless `from_reset`, runs it
    // until the application has started (the splash is over and the keypad
    // screen is up).
    explicit Panel(std::vector<std::string> args = {}, bool from_reset = false);

    // A request that must succeed; a refusal throws with the reply.
    Json request(const Json& request);
    systest::SimProcess& process() { return m_sim; }

    double now();
    Json state();
    std::string mode() { return state()["mode"].get<std::string>(); }
    void run(double ms);
    void run_to(double t_ms);

    // Centre of the key showing `label`, visible or not.
    Point key(const std::string& label);
    Point key_at(int index);

    void touch(Point p);
    void release();
    // The control protocol's own "press": a tap on the visible key.
    void press(const std::string& label);
    void press_all(const std::string& labels);

    // Runs 1 ms at a time, for at most `limit_ms`, until `done(state)`
    // holds; returns the time it first held, or throws.
    double step_until(const std::function<bool(const Json&)>& done, double limit_ms);

    // Touches the idle screen at `where` and holds it until the keypad is
    // up; returns the first millisecond at which it was, and leaves the
    // finger down.
    double start_keypad(Point where = {2, 2});
    // start_keypad, lifted, and settled past the keypad-on tune.
    void open_keypad();

    std::vector<Tone> tones();
    std::vector<Tone> tones_since(double t_ms);
    std::vector<LogLine> log();
    std::vector<LogLine> log_matching(const std::string& text);

private:
    systest::SimProcess m_sim;
};

// Checks that `tones`, from index `first`, sound the whole of `tune`.
void expect_tune(const std::vector<Tone>& tones, std::size_t first, const std::vector<Note>& tune,
                 const char* what);

// Whether every pixel of a grid over key `index` is black on the glass.
bool key_is_black(Panel& panel, int index);

// The application time (milliseconds since 14:00:00) a log line is stamped with.
double stamp_ms(const std::string& line);

}  // namespace keypadtest
