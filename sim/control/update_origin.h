// Where a firmware-update request came from, told the way someone standing
// at the panel would tell it: the keypad's request puts "Waiting for
// firmware update..." on the hint line, the network's leaves the line as it
// was. The firmware itself never says.
#pragma once

#include <string>

namespace sim {

// "keypad" or "network"; meaningful once the main loop has seen the request.
std::string update_origin();

}  // namespace sim
