// The network stack's memory, read from the firmware's own statistics.
//
//   {"cmd":"lwip"}   replies "heap" {"used","max","errors"} in bytes and
//                    "pools", for each of the stack's pools {"used","max",
//                    "errors"} in records
#pragma once

namespace sim {

class ControlServer;

void add_lwip_commands(ControlServer& server);

}  // namespace sim
