//*****************************************************************************
//
// codestore.cpp - Loads the access code from "/key.txt" at start-up and
// stores a new one there.
//
// The file is four ASCII digits. A new code is in force as soon as it is
// set, whatever happens to the card. Rewriting the file never empties it
// first: the four digits are overwritten in place, so a power cut or a
// failed write leaves the old code or the new one on the card, never none
// (which would open the door to the built-in default at the next start).
//
//*****************************************************************************

#include <stdint.h>

#include "app/access.h"
#include "app/codestore.h"
#include "app/screen.h"
#include "fatfs/ff.h"
#include "net/weblogin.h"
#include "support/log.h"
#include "widgets/widget.h"

volatile uint32_t g_ulAccessCode = KEYVANE_DEFAULT_CODE;
char g_pcCodeDigits[4] = {KEYVANE_DEFAULT_CODE_TEXT[0],
                          KEYVANE_DEFAULT_CODE_TEXT[1],
                          KEYVANE_DEFAULT_CODE_TEXT[2],
                          KEYVANE_DEFAULT_CODE_TEXT[3]};

static FATFS g_sFatFs;

static const char g_pcKeyFile[] = "/key.txt";
static const char g_pcAdminFile[] = "/admin.txt";

//
// The web password: the first line of "/admin.txt", at most 64 characters
// and its line end. The web login keeps only its encoded form, so the
// buffer is cleared once handed over. Called by main after ReadAccessCode
// (which mounts the card), not from it: two file objects at once would
// not fit the stack.
//
void
ReadWebPassword(void)
{
    FIL sFile;
    char pcBuffer[68];
    WORD usCount = 0;

    if(f_open(&sFile, g_pcAdminFile, FA_READ) != FR_OK)
    {
        WebLoginPasswordSet(0, 0);
        return;
    }
    if(f_read(&sFile, pcBuffer, sizeof(pcBuffer), &usCount) != FR_OK)
    {
        usCount = 0;
    }
    f_close(&sFile);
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

void
ReadAccessCode(void)
{
    FIL sFile;
    unsigned char pucBuffer[8];
    WORD usCount = 0;

    f_mount(0, &g_sFatFs);

    if(f_open(&sFile, g_pcKeyFile, FA_READ) != FR_OK)
    {
        return;
    }

    //
    // A file shorter than four bytes does not start with four digits: the
    // count is checked so that stale buffer bytes cannot pass for them.
    //
    if((f_read(&sFile, pucBuffer, 7, &usCount) == FR_OK) && (usCount >= 4))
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
            UpdateAccessCode(ulCode);
        }
    }

    f_close(&sFile);
}

void
SetAccessCode(uint32_t ulCode)
{
    FIL sFile;
    WORD usCount;

    UpdateAccessCode(ulCode);

    FRESULT eResult = f_open(&sFile, g_pcKeyFile, FA_OPEN_EXISTING | FA_WRITE);
    if(eResult == FR_OK)
    {
        //
        // Overwrite the digits in place, and cut anything after them only
        // once they are on the card: the kit writes a file's data before
        // the directory entry that shortens it.
        //
        if((f_write(&sFile, g_pcCodeDigits, 4, &usCount) == FR_OK) &&
           (usCount == 4))
        {
            f_truncate(&sFile);
            f_sync(&sFile);
        }
        f_close(&sFile);
    }
    else if((eResult == FR_NO_FILE) &&
            (f_open(&sFile, g_pcKeyFile, FA_CREATE_NEW | FA_WRITE) == FR_OK))
    {
        if(f_write(&sFile, g_pcCodeDigits, 4, &usCount) == FR_OK)
        {
            f_sync(&sFile);
        }
        f_close(&sFile);
    }

    LogWrite("Access code changed");
}
