// Control requests for the SD card: fault injection and a look at the card.
#pragma once

namespace sim {

class ControlServer;
class SdCard;

// {"cmd":"sd_fault","kind":"none|no_card|busy|write_refused|power_cut","after":N}
//   sets a fault (see sim/board/sd_card.h); "after" (sector writes still to
//   complete before the cut, default 0) is taken by power_cut only.
//   Reply: "kind", and "after" for power_cut.
// {"cmd":"sd"}
//   Reply: "type", "sectors", "blocks_written", "fault".
void add_sd_commands(ControlServer& server, SdCard& card);

}  // namespace sim
