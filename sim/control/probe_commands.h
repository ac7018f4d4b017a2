// Requests that read the firmware's own state: what the application is
// doing, which keys it shows where, and what the hint line says.
#pragma once

namespace sim {

class ControlServer;
class TouchPanel;

// `state` and `press`.
void add_probe_commands(ControlServer& server, TouchPanel& panel);

}  // namespace sim
