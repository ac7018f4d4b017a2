// The panel page's view of a TavrinBoard: the LCD's picture, the relay, the
// speaker's tone, the touch panel and the virtual clock, as PanelSources.
#pragma once

#include <string>

#include "sim/host/panel_ui/panel_ui.h"

namespace sim {

class TavrinBoard;

// Everything but `keys`, which comes from the firmware's own state (the
// caller's probe). The board must outlive the sources.
PanelSources board_panel_sources(TavrinBoard& board, std::string mac);

}  // namespace sim
