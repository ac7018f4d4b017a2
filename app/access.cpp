//*****************************************************************************
//
// access.cpp - What a touch does, how a code is judged, and everything the
// 100 Hz system tick drives.
//
// OnClick runs in the main loop when a key (or the background) is pressed;
// SysTickIntHandler runs every 10 ms. They share the mode, the timeouts, the
// code being entered and the hint pointers without locks: each is one
// aligned word or byte written by a single store, and the tick never waits
// for the main loop.
//
//*****************************************************************************

#include <stdint.h>

#include "app/access.h"
#include "app/clock.h"
#include "app/codestore.h"
#include "app/demo.h"
#include "app/main.h"
#include "app/screen.h"
#include "drivers/relay.h"
#include "drivers/sdcard.h"
#include "drivers/sound.h"
#include "net/lwiplib.h"
#include "platform/hw_access.h"
#include "platform/systick.h"
#include "platform/vectors.h"
#include "support/log.h"
#include "support/random.h"
#include "widgets/widget.h"

volatile uint32_t g_ulMode = MODE_IDLE;
volatile uint32_t g_ulCode;
volatile tBoolean g_bLastWasStar;
volatile uint32_t g_ulKeypadTimeout;
volatile uint32_t g_ulRelayTimeout;

//
// Guessing is slowed down: every run of LOCK_WRONG_CODES wrong codes in a
// row closes the keypad, for a minute the first time and twice as long at
// each further run, up to 16 minutes. A right code starts the count again.
// Demonstration units may be built with KEYVANE_KEYPAD_NO_LOCKOUT.
//
volatile tBoolean g_bCodeWrong;
volatile uint32_t g_ulWrongCodes;
volatile uint32_t g_ulLockTimeout;

//
// The application clock starts at Tuesday 26 February 2008, 14:00:00 at
// every start-up; nothing ever sets it.
//
volatile uint32_t g_ulTime = 1204034400;
volatile uint32_t g_ulTimeCount;

#define MS_PER_TICK 10

//
// Tunes: pairs of start time (5 ms steps) and frequency; the last pair's
// time ends the tune, and 40000 Hz is an inaudible rest.
//
const unsigned short g_pusKeypadOn[10] = {0,  1047, 20, 1319, 40,
                                          1568, 60, 2093, 80, 40000};
const unsigned short g_pusKeyClick[4] = {0, 784, 25, 40000};
const unsigned short g_pusAccessGranted[16] = {
    0, 1568, 20, 40000, 25, 1568, 45, 40000,
    50, 1568, 70, 40000, 75, 1568, 95, 40000};
const unsigned short g_pusAccessDenied[10] = {0,  2093, 20, 1568, 40,
                                              1319, 60, 1047, 80, 40000};

static void
QueuePaint(tWidget *pWidget)
{
    WidgetMessageQueueAdd(pWidget, WMSG_PAINT, 0, 0, 0, 0);
}

static int32_t
KeyIndex(const tWidget *pWidget)
{
    for(int32_t i = 0; i < NUM_KEYS; i++)
    {
        if(pWidget == &g_pPB[i].sBase)
        {
            return i;
        }
    }
    return -1;
}

#if !defined(KEYVANE_KEYPAD_NO_LOCKOUT)
//
// Ticks of the lock after the nth run of wrong codes (n from 1).
//
static uint32_t
LockTicks(uint32_t ulRun)
{
    uint32_t ulTicks = LOCK_FIRST_TICKS;

    while((ulRun > 1) && (ulTicks < LOCK_LONGEST_TICKS))
    {
        ulTicks *= 2;
        ulRun--;
    }
    return (ulTicks < LOCK_LONGEST_TICKS) ? ulTicks : LOCK_LONGEST_TICKS;
}
#endif

//
// The tick's refusal of a wrong code.
//
static void
WrongCodeCount(void)
{
#if !defined(KEYVANE_KEYPAD_NO_LOCKOUT)
    uint32_t ulCount = g_ulWrongCodes + 1;

    g_ulWrongCodes = ulCount;
    if((ulCount % LOCK_WRONG_CODES) == 0)
    {
        g_ulLockTimeout = LockTicks(ulCount / LOCK_WRONG_CODES);
        LogWrite("Keypad locked");
    }
#endif
}

static void
KeypadStart(void)
{
    KeypadShuffle();
    KeypadKeysShow();
    HintModeSet(g_pcHintCode);
    g_ulKeypadTimeout = KEYPAD_TIMEOUT_TICKS;
    g_ulMode = MODE_KEYPAD;
    g_bLastWasStar = false;
    g_ulCode = 0;
    QueuePaint(&g_sBlackBackground.sBase);
    SoundPlay(g_pusKeypadOn, 10);
}

//
// A key after `*` is a command: `0` hands the panel to the boot loader,
// `*` opens the demonstration screens, anything else is swallowed silently.
//
static void
KeypadCommand(uint32_t ulValue)
{
    if(ulValue == 0)
    {
        SoundPlay(g_pusKeyClick, 4);

        //
        // The tick stops for good: no timeout, hint change or clock may
        // disturb the hand-off from here on.
        //
        SysTickIntDisable();
        g_sHelp.pcText = g_pcHintUpdate;
        QueuePaint(&g_sHelp.sBase);
        g_bFirmwareUpdate = true;
    }
    else if(ulValue == KEY_STAR)
    {
        SoundPlay(g_pusKeyClick, 4);
        GraphicsDemoShow();
    }
    g_bLastWasStar = false;
}

void
OnClick(tWidget *pWidget)
{
    //
    // The press time in milliseconds is the only entropy the panel has;
    // every press counts, in every mode.
    //
    RandomAddEntropy(g_ulTime * 1000 + g_ulTimeCount);

    if(g_ulMode == MODE_IDLE)
    {
        if(g_ulLockTimeout != 0)
        {
            SoundPlay(g_pusAccessDenied, 10);
            HintModeSet(g_pcHintLocked);
            if(g_ucHintIndex == 0)
            {
                QueuePaint(&g_sHelp.sBase);
            }
            return;
        }
        KeypadStart();
        return;
    }
    if(g_ulMode != MODE_KEYPAD)
    {
        return;
    }

    g_ulKeypadTimeout = KEYPAD_TIMEOUT_TICKS;

    int32_t lIndex = KeyIndex(pWidget);
    if(lIndex < 0)
    {
        return;
    }
    uint32_t ulValue = g_pucButtonMap[lIndex];

    if(g_bLastWasStar)
    {
        KeypadCommand(ulValue);
        return;
    }

    if(ulValue == KEY_HASH)
    {
        //
        // The next tick closes the keypad; a wrong code is refused there,
        // together with the timeout, so both sound and log alike. A card
        // that failed opens the door to no code at all, the default
        // included.
        //
        g_ulKeypadTimeout = 1;
        if(!g_bCardError && ((g_ulCode & 0xFFFF) == g_ulAccessCode))
        {
            g_ulWrongCodes = 0;
            g_ulMode = MODE_DOOR_OPEN;
            HintModeSet(g_pcHintEnter);
            g_ulRelayTimeout = RELAY_TIMEOUT_TICKS;
            RelayEnable();
            SoundPlay(g_pusAccessGranted, 16);
            LogWrite("Access granted");
        }
        else
        {
            g_bCodeWrong = true;
        }
        return;
    }

    //
    // A digit shifts in; `*` shifts in a 0 nibble and makes the next key a
    // command.
    //
    uint32_t ulCode = g_ulCode << 4;
    if(ulValue == KEY_STAR)
    {
        g_bLastWasStar = true;
    }
    else
    {
        ulCode |= ulValue;
    }
    g_ulCode = ulCode;
    SoundPlay(g_pusKeyClick, 4);
}

void
SysTickIntHandler(void)
{
    HWREGBITW(&g_ulFlags, FLAG_TICK) = 1;

    lwIPTimer(MS_PER_TICK);
    disk_timerproc();
    AccessCodeRetryTick();

    //
    // The demonstration screens freeze the clock, the hint and both
    // timeouts.
    //
    if(g_ulMode == MODE_DEMO)
    {
        return;
    }

    uint32_t ulCount = g_ulTimeCount + MS_PER_TICK;
    if(ulCount >= 1000)
    {
        g_ulTime = g_ulTime + 1;
        ulCount -= 1000;
        HWREGBITW(&g_ulFlags, FLAG_CLOCK) = !HWREGBITW(&g_ulFlags, FLAG_CLOCK);
        if(!HWREGBITW(&g_ulFlags, FLAG_CLOCK))
        {
            HintAdvance();
        }
    }
    g_ulTimeCount = ulCount;

    if(g_ulKeypadTimeout != 0)
    {
        g_ulKeypadTimeout = g_ulKeypadTimeout - 1;
        if(g_ulKeypadTimeout == 0)
        {
            KeypadKeysHide();
            if(g_ulMode != MODE_DOOR_OPEN)
            {
                HintModeSet(HintStart());
                g_ulMode = MODE_IDLE;
                SoundPlay(g_pusAccessDenied, 10);
                LogWrite("Access denied");
                if(g_bCodeWrong)
                {
                    g_bCodeWrong = false;
                    WrongCodeCount();
                }
            }
            QueuePaint(&g_sBlackBackground.sBase);
        }
    }

    if(g_ulRelayTimeout != 0)
    {
        g_ulRelayTimeout = g_ulRelayTimeout - 1;
        if(g_ulRelayTimeout == 0)
        {
            RelayDisable();
            g_pcHintStrings[0] = HintStart();
            if(g_ucHintIndex == 0)
            {
                g_sHelp.pcText = g_pcHintStrings[0];
                QueuePaint(&g_sHelp.sBase);
            }
            g_ulMode = MODE_IDLE;
            LogWrite("Door locked");
        }
    }

    //
    // The end of a lock puts the start hint back if a touch had replaced
    // it.
    //
    if(g_ulLockTimeout != 0)
    {
        g_ulLockTimeout = g_ulLockTimeout - 1;
        if((g_ulLockTimeout == 0) && (g_pcHintStrings[0] == g_pcHintLocked))
        {
            HintModeSet(HintStart());
            if(g_ucHintIndex == 0)
            {
                QueuePaint(&g_sHelp.sBase);
            }
        }
    }

    HintIPRefresh();
}
