//*****************************************************************************
//
// host_reset.cpp - The reset entry of the simulator build.
//
// The simulator loads the firmware as part of its own process, so the
// runtime has already given every global its initial value before the
// simulated processor takes its reset vector; all that is left is to call
// main (which this build names FirmwareMain).
//
//*****************************************************************************

#include "platform/hw_access.h"
#include "platform/vectors.h"

int main(void);

void ResetISR(void)
{
    main();

    //
    // main never returns; should it, stop here as the panel's runtime would.
    //
    for(;;)
    {
        CPUIdlePoll();
    }
}
