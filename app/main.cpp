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

#include "app/access.h"
#include "app/clock.h"
#include "app/codestore.h"
#include "app/main.h"
#include "app/screen.h"
#include "drivers/formike240x320x16_ili9320.h"
#include "drivers/relay.h"
#include "drivers/sound.h"
#include "drivers/touchscreen.h"
#include "graphics/grlib.h"
#include "net/httpd.h"
#include "net/locator.h"
#include "net/lwiplib.h"
#include "net/swupdate.h"
#include "platform/hw_access.h"
#include "platform/hw_memmap.h"
#include "platform/hw_sysctl.h"
#include "platform/hw_types.h"
#include "platform/interrupt.h"
#include "platform/sysctl.h"
#include "platform/systick.h"
#include "support/log.h"
#include "support/ustdlib.h"
#include "widgets/widget.h"

volatile uint32_t g_ulFlags;
volatile tBoolean g_bFirmwareUpdate = false;

//
// The splash fades the maker's name in by scaling a saved copy of its
// palette into a writable copy of the image.
//
unsigned char g_pucPalette[48];

//
// Room for the writable copy of the name image; the build fails here
// rather than at run time should the generated image outgrow it.
//
#define LOGO_COPY_SIZE 1020
static unsigned char g_pucLogoCopy[LOGO_COPY_SIZE];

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

//
// Image header: format byte, 16-bit width, 16-bit height, then for palette
// images the palette size (entries - 1) and the palette, 3 bytes an entry.
//
#define IMAGE_PALETTE_SIZE 5
#define IMAGE_PALETTE      6

//
// A remote update request, from the Ethernet interrupt: only noted here; the
// main loop hands off when it next tests the flag.
//
static void
SoftwareUpdateRequestCallback(void)
{
    g_bFirmwareUpdate = true;
}

//
// A panel out of service must not leave the door released: if the relay is
// on, switch it off and log it as its timeout would. Masked, so that the
// tick's own timeout cannot lock and log at the same time.
//
static void
DoorLockForUpdate(void)
{
    tBoolean bMasked = IntMasterDisable();
    if(g_ulRelayTimeout != 0)
    {
        g_ulRelayTimeout = 0;
        RelayDisable();
        LogWrite("Door locked");
    }
    if(!bMasked)
    {
        IntMasterEnable();
    }
}

static void
WaitForTick(void)
{
    while(!HWREGBITW(&g_ulFlags, FLAG_TICK))
    {
        CPUIdlePoll();
    }
    HWREGBITW(&g_ulFlags, FLAG_TICK) = 0;
}

//
// The start-up splash: fade the name in from black, hold it, then slide it
// up to where the keypad screen's logo sits (y = 4). 65 + 300 + 74 ticks.
//
static void
DisplayLogo(void)
{
    tContext sContext;
    GrContextInit(&sContext, &g_sFormike240x320x16_ILI9320);

    uint32_t ulSize = g_ulMorvithNameSize;
    if(ulSize > sizeof(g_pucLogoCopy))
    {
        ulSize = sizeof(g_pucLogoCopy);
    }
    for(uint32_t i = 0; i < ulSize; i++)
    {
        g_pucLogoCopy[i] = g_pucMorvithName[i];
    }

    uint32_t ulPaletteBytes = (g_pucMorvithName[IMAGE_PALETTE_SIZE] + 1) * 3;
    if(ulPaletteBytes > sizeof(g_pucPalette))
    {
        ulPaletteBytes = sizeof(g_pucPalette);
    }
    for(uint32_t i = 0; i < ulPaletteBytes; i++)
    {
        g_pucPalette[i] = g_pucMorvithName[IMAGE_PALETTE + i];
    }

    for(int32_t lColor = 0; lColor <= 256; lColor += 4)
    {
        for(uint32_t i = 0; i < ulPaletteBytes; i++)
        {
            g_pucLogoCopy[IMAGE_PALETTE + i] =
                (unsigned char)((g_pucPalette[i] * lColor) / 256);
        }
        WaitForTick();
        GrImageDraw(&sContext, g_pucLogoCopy, 0, 152);
    }

    for(int32_t i = 0; i < 300; i++)
    {
        WaitForTick();
    }

    GrContextForegroundSet(&sContext, 0x000000);

    int32_t lHeight = GrImageHeightGet(g_pucLogoCopy);
    for(int32_t lIdx = 150; lIdx >= 4; lIdx -= 2)
    {
        tRectangle sRect;
        WaitForTick();
        GrImageDraw(&sContext, g_pucLogoCopy, 0, lIdx);
        sRect.sXMin = 0;
        sRect.sYMin = (int16_t)(lIdx + lHeight);
        sRect.sXMax = 239;
        sRect.sYMax = (int16_t)(lIdx + lHeight + 1);
        GrRectFill(&sContext, &sRect);
    }
}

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

    Formike240x320x16_ILI9320Init();
    Formike240x320x16_ILI9320BacklightOn();

    DisplayLogo();

    //
    // The MAC address lives in the flash user registers, three bytes in the
    // low 24 bits of each. An unprogrammed board reads all ones and is used
    // as it is.
    //
    uint32_t ulUser0 = 0xFFFFFFFF;
    uint32_t ulUser1 = 0xFFFFFFFF;
    unsigned char pucMACAddr[6];
    FlashUserGet(&ulUser0, &ulUser1);
    pucMACAddr[0] = (unsigned char)(ulUser0 & 0xFF);
    pucMACAddr[1] = (unsigned char)((ulUser0 >> 8) & 0xFF);
    pucMACAddr[2] = (unsigned char)((ulUser0 >> 16) & 0xFF);
    pucMACAddr[3] = (unsigned char)(ulUser1 & 0xFF);
    pucMACAddr[4] = (unsigned char)((ulUser1 >> 8) & 0xFF);
    pucMACAddr[5] = (unsigned char)((ulUser1 >> 16) & 0xFF);

    usprintf(g_pcHintMACAddr,
             "         MAC: %02x-%02x-%02x-%02x-%02x-%02x         ",
             pucMACAddr[0], pucMACAddr[1], pucMACAddr[2], pucMACAddr[3],
             pucMACAddr[4], pucMACAddr[5]);

    lwIPInit(pucMACAddr, 0, 0, 0, IPADDR_USE_DHCP);

    //
    // These reach the stack from thread mode while the Ethernet interrupt
    // already runs it: the interrupt is masked at the interrupt controller
    // around them, and what it was asked meanwhile runs when unmasked.
    //
    IntDisable(INT_ETHERNET);
    httpd_init();
    LocatorInit();
    LocatorMACAddrSet(pucMACAddr);
    LocatorAppTitleSet("Tavrin Keyvane");
    SoftwareUpdateInit(SoftwareUpdateRequestCallback);
    IntEnable(INT_ETHERNET);

    LogInit();
    RelayInit();
    SoundInit();
    TouchScreenInit();
    TouchScreenCallbackSet(WidgetPointerMessage);

    ReadAccessCode();
    ReadWebPassword();

    WidgetAdd(&g_sRoot, &g_sBlackBackground.sBase);
    KeypadKeysCreate();

    WidgetMessageQueueAdd(&g_sRoot, WMSG_PAINT, 0, 0, false, false);

    //
    // The loop polls the widget queue without sleeping (on the simulator
    // an empty queue lets idle time pass at once).
    //
    while(!g_bFirmwareUpdate)
    {
        WidgetMessageQueueProcess();
    }

    //
    // One more pass so that the "waiting for firmware update" hint reaches
    // the screen, the door locked, then a quiet half second (three cycles
    // per count, long enough for the log to drain) before the boot loader
    // takes over.
    //
    WidgetMessageQueueProcess();
    DoorLockForUpdate();
    SysCtlDelay(SysCtlClockGet() / 6);
    SoftwareUpdateBegin();

    for(;;)
    {
        CPUIdlePoll();
    }
}
