// `--on-update restart`: the boot loader starts the same image again. Each
// boot runs in a fresh copy of this process, forked before the firmware
// first ran, so the firmware's globals and every model start from power-on
// while what the board is plugged into stays: the network attachment (TAP
// device, VDE port, slirp's forwarded ports), the serial sink, the card
// image on disk. Virtual time starts again at zero, as the panel's own
// clock would; a --run-for still bounds the whole run.
//
// Not kept across a restart: the control server and the virtual panel page
// are the new boot's (keyvane-sim answers a run that the hand-off ended
// before the boot goes).
#pragma once

#include <sys/types.h>

#include <optional>

#include "sim/core/time.h"

namespace sim {

class PowerCycle {
public:
    PowerCycle() = default;
    ~PowerCycle();
    PowerCycle(const PowerCycle&) = delete;
    PowerCycle& operator=(const PowerCycle&) = delete;

    // In the supervising process: boots again each time a boot ends in the
    // boot loader (status 3) and returns the status of the first boot that
    // ends otherwise. In a boot's process: returns nothing, and the caller
    // goes on to run the firmware.
    std::optional<int> supervise();

    // Virtual time that the earlier boots ran.
    Picos elapsed() const { return m_elapsed; }

    // In a boot's process, when the boot loader takes the panel at `now`.
    void report(Picos now);

private:
    int m_read_fd = -1;
    int m_write_fd = -1;
    Picos m_elapsed = 0;
};

}  // namespace sim
