// Thrown from a preemption point to end the run: unwinds the firmware's
// frames back to the simulator's entry, which exits with `status`.
#pragma once

namespace sim {

struct SimStop {
    int status;
};

}  // namespace sim
