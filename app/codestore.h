//*****************************************************************************
//
// codestore.h - The access code: in RAM, and in "/key.txt" on the SD card.
//
//*****************************************************************************

#ifndef KEYVANE_APP_CODESTORE_H
#define KEYVANE_APP_CODESTORE_H

#include <stdint.h>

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

void ReadAccessCode(void);
void ReadWebPassword(void);
void SetAccessCode(uint32_t ulCode);

#endif // KEYVANE_APP_CODESTORE_H
