// Control requests for the access code store: set the code the way the web
// page does, and read the code in force.
#pragma once

namespace sim {

class ControlServer;
class Cpu;

// {"cmd":"set_code","code":"NNNN"}
//   calls the firmware's SetAccessCode with the four digits (nibble form):
//   the code is in force when the reply comes and "/key.txt" is rewritten. Anything but
//   exactly four ASCII digits is refused ("ok":false) and changes nothing.
//   Reply: "code".
//   The firmware takes the code when its main loop next comes to rest
//   (CPUIdlePoll in thread mode), never at the preemption point where the
//   request arrived: there it could be inside a card transfer, or between
//   start-up's read of "/key.txt" and its taking the code read, which would
//   then overwrite the new one. Time runs until then (a few milliseconds at
//   most in the main loop); if the firmware does not rest within 5 s the
//   request fails and nothing changes.
//   Before start-up has read the card (at about 5 s) the kit has no volume:
//   the code is then set in RAM only, and start-up replaces it with the
//   file's, as it would on the panel.
//
//   On the panel SetAccessCode runs inside the Ethernet interrupt, where the
//   tick cannot run. Here it runs in the main context: interrupts (the tick
//   among them) are taken during the card transfers as they would be in the
//   main loop, and the panel's time moves on by what the transfers take.
//   The file and the card see the same sequence of operations either way.
// {"cmd":"access_code"}
//   Reply: "code", the code in force as four digits.
void add_codestore_commands(ControlServer& server, Cpu& cpu);

}  // namespace sim
