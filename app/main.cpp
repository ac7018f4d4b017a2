//*****************************************************************************
//
// main.cpp - Start-up of the panel and its main loop.
//
// main brings the hardware up in a fixed order and then spends the life of
// the system in the main loop. Everything time-driven runs in the tick
// handler (access.cpp); everything on the screen happens in the loop.
//
//*****************************************************************************

#include <stdint.h>

#include "app/clock.h"
#include "app/main.h"
#include "platform/hw_access.h"
#include "platform/hw_memmap.h"
#include "platform/hw_sysctl.h"
#include "platform/hw_types.h"
#include "platform/sysctl.h"
#include "platform/systick.h"
#include "support/log.h"

volatile uint32_t g_ulFlags;
volatile tBoolean g_bFirmwareUpdate = false;

//
// The clock word for the board: divide by 4 with the system divider in use,
// PLL powered and not bypassed, 8 MHz crystal, main oscillator. The PLL's
// 200 MHz divided by 4 gives 50 MHz.
//
#define BOARD_CLOCK_CONFIG 0x01C00380

//
// Revision A2 silicon needs the LDO raised to 2.75 V to run at 50 MHz.
//
#define DID0_REVISION_A2   0x00000002
#define LDO_2_75V          0x1B

#define TICKS_PER_SECOND 100

int
main(void)
{
    if((HWREG(SYSCTL_BASE + SYSCTL_OFF_DEVID0) & SYSCTL_DEVID0_REVISION_MASK) ==
       DID0_REVISION_A2)
    {
        SysCtlLDOSet(LDO_2_75V);
    }

    SysCtlClockSet(BOARD_CLOCK_CONFIG);

    //
    // The tick starts before anything else exists: the handler must cope
    // with subsystems that are not yet initialised.
    //
    SysTickPeriodSet(SysCtlClockGet() / TICKS_PER_SECOND);
    SysTickIntEnable();
    SysTickEnable();

    LogInit();

    //
    // The loop polls without sleeping. Until the screen exists there is no
    // message queue to drain, and the loop only waits for the interrupts.
    //
    while(!g_bFirmwareUpdate)
    {
        CPUIdlePoll();
    }

    //
    // Give the boot loader a quiet half second, as the hand-off expects
    // (three cycles per count).
    //
    SysCtlDelay(SysCtlClockGet() / 6);

    for(;;)
    {
        CPUIdlePoll();
    }
}
