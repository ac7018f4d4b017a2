// The touch panel's control requests.
//
//   {"cmd":"touch","x":X,"y":Y}        finger down, or moved while down, at
//                                      screen pixel (X, Y); replies at once
//   {"cmd":"release"}                  finger lifted; replies at once
//   {"cmd":"tap","x":X,"y":Y,"ms":N}   touch, run N ms (default 100),
//                                      release, run 60 ms, then reply
//
// X must be 0-239 and Y 0-319; anything else is an "ok":false reply and
// leaves the finger as it was.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "sim/core/time.h"

namespace sim {

class ControlServer;
class TouchPanel;

void add_touch_commands(ControlServer& server, TouchPanel& panel);

// How long a tap lets the firmware run after the release before replying:
// enough for the driver to confirm the release (three samples of 4 ms).
inline constexpr Picos kTapSettle = from_ms(60);
inline constexpr Picos kTapDefaultHold = from_ms(100);

// A tap as the "tap" request makes it, for other requests that tap
// somewhere (a key found by its label): touch, hold, release, settle, then
// `then` (which replies).
// A tap's "ms": how long the finger stays down (default 100 ms).
Picos hold_time(const nlohmann::json& request);

void tap(ControlServer& server, TouchPanel& panel, int x, int y, Picos hold, std::function<void()> then);

}  // namespace sim
