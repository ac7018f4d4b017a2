//*****************************************************************************
//
// ustdlib.h - A small formatter, calendar conversion and string helpers, used
// in place of a standard runtime library.
//
// Argument sizes of the formatter: %c, %d and %i take an int, %u, %x, %X and
// %p an unsigned int, all 32 bits (so %p prints a 32-bit bus address, not a
// host pointer); %s takes a pointer to a terminated string. int32_t and
// uint32_t values may be passed as they are; a 64-bit value never.
//
// All routines work on their arguments only and may run in any context,
// interrupt handlers included, as long as no two contexts format into the
// same buffer at once.
//
//*****************************************************************************

#ifndef KEYVANE_SUPPORT_USTDLIB_H
#define KEYVANE_SUPPORT_USTDLIB_H

#include <stdarg.h>
#include <stdint.h>

//
// A broken-down calendar time.
//
typedef struct
{
    uint16_t usYear; // the full year, e.g. 2008
    uint8_t ucMon;   // 0 = January .. 11 = December
    uint8_t ucMday;  // 1 .. 31
    uint8_t ucWday;  // 0 = Sunday .. 6 = Saturday
    uint8_t ucHour;  // 0 .. 23
    uint8_t ucMin;   // 0 .. 59
    uint8_t ucSec;   // 0 .. 59
} tTime;

//
// Days of a common year before each month.
//
extern const int16_t g_psDaysToMonth[12];

//
// Formats into pcBuf, storing at most ulSize - 1 characters and always a
// terminator (nothing at all when ulSize is 0). Returns the length the whole
// output has, whether or not it fitted.
//
int uvsnprintf(char *pcBuf, uint32_t ulSize, const char *pcString,
               va_list vaArgP);

//
// uvsnprintf with a size of 65535: the caller sees to it that the buffer is
// large enough.
//
int usprintf(char *pcBuf, const char *pcString, ...);

//
// Seconds since 1 January 1970 00:00:00 to calendar fields. Every fourth year
// is taken as a leap year, which holds until 28 February 2100; later dates
// come out one day early (the weekday stays right).
//
void ulocaltime(uint32_t ulTime, tTime *psTime);

char *ustrncpy(char *pcDst, const char *pcSrc, int iNum);
int ustrlen(const char *pcStr);
int ustrncmp(const char *pcStr1, const char *pcStr2, int iCount);

//
// The first place in pcHaystack where the whole of pcNeedle occurs, or null.
// An empty haystack matches nothing, not even an empty needle.
//
char *ustrstr(const char *pcHaystack, const char *pcNeedle);

#endif // KEYVANE_SUPPORT_USTDLIB_H
