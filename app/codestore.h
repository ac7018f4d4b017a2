//*****************************************************************************
//
// codestore.h - The access code: in RAM, and in "/key.txt" on the SD card.
//
//*****************************************************************************

#ifndef KEYVANE_APP_CODESTORE_H
#define KEYVANE_APP_CODESTORE_H

#include <stdint.h>

#include "platform/hw_types.h"

//
// The code the panel opens to until a valid "/key.txt" has been read: four
// decimal digits, one per nibble, first digit in bits 15-12. Override both
// forms together at build time.
//
#ifndef KEYVANE_DEFAULT_CODE
#define KEYVANE_DEFAULT_CODE      0x2473
#define KEYVANE_DEFAULT_CODE_TEXT "2473"
#endif

extern volatile uint32_t g_ulAccessCode;

//
// The code's four ASCII digits, the bytes that go to the file.
//
extern char g_pcCodeDigits[4];

//
// Set while a card that is present cannot be mounted or read, or its
// "/key.txt" cannot be read: no code opens the door then.
//
extern volatile tBoolean g_bCardError;

//
// ReadAccessCode: start-up's read of "/key.txt". AccessCodeRetry: the main
// loop's part of the 10 s retries of a failed card; AccessCodeRetryTick:
// the tick's. SetAccessCode: a new code from the web page.
//
void ReadAccessCode(void);
void ReadWebPassword(void);
void AccessCodeRetry(void);
void AccessCodeRetryTick(void);
void SetAccessCode(uint32_t ulCode);

#endif // KEYVANE_APP_CODESTORE_H
