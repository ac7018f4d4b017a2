//*****************************************************************************
//
// codestore.cpp - Loads the access code from "/key.txt" at start-up and
// stores a new one there.
//
// The file is four ASCII digits. A new code is in force as soon as it is
// set, whatever happens to the card. A card that is there but fails is a
// failure, not an empty socket: no code opens the door until a read works
// (retried every 10 s) or a code is set. Rewriting the file never empties it
// first: the four digits are overwritten in place, so a power cut or a
// failed write leaves the old code or the new one on the card, never none
// (which would open the door to the built-in default at the next start).
//
//*****************************************************************************

#include <stdint.h>

#include "app/access.h"
#include "app/codestore.h"
#include "app/screen.h"
#include "drivers/diskio.h"
#include "fatfs/ff.h"
#include "net/weblogin.h"
#include "platform/cpu.h"
#include "support/log.h"
#include "widgets/widget.h"

volatile uint32_t g_ulAccessCode = KEYVANE_DEFAULT_CODE;
char g_pcCodeDigits[4] = {KEYVANE_DEFAULT_CODE_TEXT[0],
                          KEYVANE_DEFAULT_CODE_TEXT[1],
                          KEYVANE_DEFAULT_CODE_TEXT[2],
                          KEYVANE_DEFAULT_CODE_TEXT[3]};

static FATFS g_sFatFs;

//
// The one file object of the card's users: whoever holds the card (the
// byte lock below) has it. A file object is over 500 bytes, and the web
// server's write in the Ethernet interrupt can land on top of a main-loop
// read: two on the stack would not fit its 1536 bytes.
//
static FIL g_sCardFile;

volatile tBoolean g_bCardError;

//
// The card and the FAT kit are used by the main loop (start-up and retries)
// and by the web server in the Ethernet interrupt. Whoever takes this byte
// has them; the interrupt, which cannot wait for the main loop, leaves its
// write to the main loop instead.
//
static unsigned char g_ucCardMutex;
static volatile tBoolean g_bCardWritePending;

//
// Counted by every SetAccessCode, so that a read that a code change
// overtook is not applied.
//
static volatile uint32_t g_ulCodeSets;

//
// Ticks until the next retry of a failed card, and the tick's word to the
// main loop that one is due.
//
#define CARD_RETRY_TICKS 1000
static volatile uint32_t g_ulCardRetryTimeout;
static volatile tBoolean g_bCardRetryDue;

static const char g_pcKeyFile[] = "/key.txt";
static const char g_pcAdminFile[] = "/admin.txt";

//
// The web password: the first line of "/admin.txt", at most 64 characters
// and its line end. The web login keeps only its encoded form, so the
// buffer is cleared once handed over. Called by main after ReadAccessCode
// (which mounts the card), and after the retry that mends a card error,
// not from the code's read itself, which has the card's one file object
// open. A failing card gives no password.
//
static void CardRelease(void);

void
ReadWebPassword(void)
{
    char pcBuffer[68];
    WORD usCount = 0;

    //
    // The web server may already be writing a new code from the Ethernet
    // interrupt: the card is taken as for any other main-loop read, and a
    // panel that cannot have it goes without web administration.
    //
    if(g_bCardError || CPUByteLockTry(&g_ucCardMutex))
    {
        WebLoginPasswordSet(0, 0);
        return;
    }
    if(f_open(&g_sCardFile, g_pcAdminFile, FA_READ) != FR_OK)
    {
        CardRelease();
        WebLoginPasswordSet(0, 0);
        return;
    }
    if(f_read(&g_sCardFile, pcBuffer, sizeof(pcBuffer), &usCount) != FR_OK)
    {
        usCount = 0;
    }
    f_close(&g_sCardFile);
    CardRelease();
    WebLoginPasswordSet(pcBuffer, usCount);
    for(uint32_t i = 0; i < sizeof(pcBuffer); i++)
    {
        ((volatile char *)pcBuffer)[i] = 0;
    }
}

static void
UpdateAccessCode(uint32_t ulCode)
{
    g_ulAccessCode = ulCode & 0xFFFF;
    for(int32_t i = 0; i < 4; i++)
    {
        g_pcCodeDigits[i] = (char)('0' + ((ulCode >> (12 - 4 * i)) & 0xF));
#if defined(KEYVANE_HINT_SHOWS_CODE)
        g_pcHintCode[HINT_CODE_DIGITS + i] = g_pcCodeDigits[i];
#endif
    }

    //
    // A code prompt on screen is repainted; in other modes the line shows
    // the new text when it is next painted.
    //
    if(g_ulMode == MODE_KEYPAD)
    {
        WidgetMessageQueueAdd(&g_sHelp.sBase, WMSG_PAINT, 0, 0, 0, 0);
    }
}

//
// Reads "/key.txt" once. True if the card is in order: *pulCode is then
// the file's code, or NO_CODE when there is no card, no file or no valid
// code in it (the default stays, so that an unprovisioned panel can be
// used). False if a card is there but cannot be mounted or read, or the
// file cannot be read.
//
#define NO_CODE 0xFFFFFFFF

static tBoolean
AccessCodeFileRead(uint32_t *pulCode)
{
    unsigned char pucBuffer[8];
    WORD usCount = 0;
    FRESULT eResult;
    tBoolean bGood;

    *pulCode = NO_CODE;
    f_mount(0, &g_sFatFs);

    eResult = f_open(&g_sCardFile, g_pcKeyFile, FA_READ);
    if(eResult == FR_NO_FILE)
    {
        return true;
    }
    if(eResult == FR_NOT_READY)
    {
        return (disk_status(0) & STA_NODISK) ? true : false;
    }
    if(eResult != FR_OK)
    {
        return false;
    }

    //
    // A file shorter than four bytes does not start with four digits: the
    // count is checked so that stale buffer bytes cannot pass for them.
    //
    bGood = (f_read(&g_sCardFile, pucBuffer, 7, &usCount) == FR_OK) ? true : false;
    if(bGood && (usCount >= 4))
    {
        uint32_t ulCode = 0;
        int32_t i;
        for(i = 0; i < 4; i++)
        {
            if((pucBuffer[i] < '0') || (pucBuffer[i] > '9'))
            {
                break;
            }
            ulCode = (ulCode << 4) | (uint32_t)(pucBuffer[i] - '0');
        }
        if(i == 4)
        {
            *pulCode = ulCode;
        }
    }

    f_close(&g_sCardFile);
    return bGood;
}

//
// Writes the current code's digits to "/key.txt". The caller holds the
// card.
//
static void
AccessCodeFileWrite(void)
{
    WORD usCount;

    FRESULT eResult = f_open(&g_sCardFile, g_pcKeyFile, FA_OPEN_EXISTING | FA_WRITE);
    if(eResult == FR_OK)
    {
        //
        // Overwrite the digits in place, and cut anything after them only
        // once they are on the card: the kit writes a file's data before
        // the directory entry that shortens it.
        //
        if((f_write(&g_sCardFile, g_pcCodeDigits, 4, &usCount) == FR_OK) &&
           (usCount == 4))
        {
            f_truncate(&g_sCardFile);
            f_sync(&g_sCardFile);
        }
        f_close(&g_sCardFile);
    }
    else if((eResult == FR_NO_FILE) &&
            (f_open(&g_sCardFile, g_pcKeyFile, FA_CREATE_NEW | FA_WRITE) == FR_OK))
    {
        if(f_write(&g_sCardFile, g_pcCodeDigits, 4, &usCount) == FR_OK)
        {
            f_sync(&g_sCardFile);
        }
        f_close(&g_sCardFile);
    }
}

//
// Lets go of the card. A write that the web server could not make because
// the main loop held the card is made first; the byte is freed before the
// flag is looked at, so a write left while the main loop was finishing is
// not missed either.
//
static void
CardRelease(void)
{
    for(;;)
    {
        *(volatile unsigned char *)&g_ucCardMutex = 0;
        if(!g_bCardWritePending || CPUByteLockTry(&g_ucCardMutex))
        {
            return;
        }
        g_bCardWritePending = false;
        AccessCodeFileWrite();
    }
}

//
// One read of the card from the main loop, at start-up or as a retry.
//
static void
AccessCodeLoad(void)
{
    uint32_t ulSetsBefore, ulCode, ulMasked;
    tBoolean bGood;

    if(CPUByteLockTry(&g_ucCardMutex))
    {
        return;
    }

    ulSetsBefore = g_ulCodeSets;
    bGood = AccessCodeFileRead(&ulCode);

    //
    // A code set from the web while the card was being read is newer than
    // anything the card held, and has already ended any card error. The
    // test and what follows it are one masked step, so that no set can
    // come between them.
    //
    ulMasked = CPUcpsid();
    if(g_ulCodeSets == ulSetsBefore)
    {
        if(ulCode != NO_CODE)
        {
            UpdateAccessCode(ulCode);
        }
        if(!bGood)
        {
            if(!g_bCardError)
            {
                g_bCardError = true;
                HintStartUpdate();
                LogWrite("Card error");
            }
            g_ulCardRetryTimeout = CARD_RETRY_TICKS;
        }
        else if(g_bCardError)
        {
            g_bCardError = false;
            HintStartUpdate();
        }
    }
    if(!ulMasked)
    {
        CPUcpsie();
    }

    CardRelease();
}

void
ReadAccessCode(void)
{
    AccessCodeLoad();
}

void
AccessCodeRetry(void)
{
    if(g_bCardRetryDue)
    {
        g_bCardRetryDue = false;
        if(g_bCardError)
        {
            //
            // The card that failed at start-up gave no web password
            // either; the first good read brings both.
            //
            AccessCodeLoad();
            if(!g_bCardError)
            {
                ReadWebPassword();
            }
        }
    }
}

void
AccessCodeRetryTick(void)
{
    if(g_ulCardRetryTimeout != 0)
    {
        g_ulCardRetryTimeout = g_ulCardRetryTimeout - 1;
        if(g_ulCardRetryTimeout == 0)
        {
            g_bCardRetryDue = true;
        }
    }
}

void
SetAccessCode(uint32_t ulCode)
{
    UpdateAccessCode(ulCode);

    //
    // A code chosen on purpose is in force whatever the card did before;
    // retries would only bring back an older one.
    //
    g_ulCodeSets = g_ulCodeSets + 1;
    g_ulCardRetryTimeout = 0;
    g_bCardRetryDue = false;
    if(g_bCardError)
    {
        g_bCardError = false;
        HintStartUpdate();
    }

    //
    // This runs in the Ethernet interrupt, which may have interrupted the
    // main loop inside the FAT kit; the file is then written when the main
    // loop has finished with the card.
    //
    if(CPUByteLockTry(&g_ucCardMutex))
    {
        g_bCardWritePending = true;
    }
    else
    {
        AccessCodeFileWrite();
        *(volatile unsigned char *)&g_ucCardMutex = 0;
    }

    LogWrite("Access code changed");
}
