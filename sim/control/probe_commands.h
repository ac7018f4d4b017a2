// Requests that read the firmware's own state: what the application is
// doing, which keys it shows where, what the hint line says, and which
// demonstration panel is up.
#pragma once

namespace sim {

class ControlServer;
class TouchPanel;

// `state` and `press`.
void add_probe_commands(ControlServer& server, TouchPanel& panel);

}  // namespace sim
