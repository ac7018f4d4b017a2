#include "sim/control/update_origin.h"

#include "app/screen.h"

namespace sim {

std::string update_origin()
{
    // Only the keypad's `*` `0` changes the hint to the waiting text; a magic
    // packet merely sets the flag the main loop tests.
    return g_sHelp.pcText == g_pcHintUpdate ? "keypad" : "network";
}

}  // namespace sim
