// Control requests for the access code store: set the code the way the web
// page does, and read the code in force.
#pragma once

namespace sim {

class ControlServer;
class SdCard;

// {"cmd":"set_code","code":"NNNN"}
//   calls the firmware's SetAccessCode with the four digits (nibble form):
//   the code is in force at once and "/key.txt" is rewritten. Anything but
//   exactly four ASCII digits is refused ("ok":false) and changes nothing.
//   Reply: "code".
//   Refused while the firmware is inside an SD card operation (the card is
//   selected): a second conversation on the bus would break the first.
//   Before start-up has read the card (at about 5 s) the kit has no volume:
//   the code is then set in RAM only, and start-up replaces it with the
//   file's, as it would on the panel.
//
//   On the panel SetAccessCode runs inside the Ethernet interrupt, where the
//   tick cannot run. Here it runs in the main context, at the preemption
//   point where the request arrived: interrupts (the tick among them) are
//   taken during the card transfers as they would be in the main loop, and
//   the panel's time moves on by what the transfers take. The file and the
//   card see the same sequence of operations either way.
// {"cmd":"access_code"}
//   Reply: "code", the code in force as four digits.
void add_codestore_commands(ControlServer& server, const SdCard& card);

}  // namespace sim
