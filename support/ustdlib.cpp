//*****************************************************************************
//
// ustdlib.cpp - A small formatter, calendar conversion and string helpers.
//
//*****************************************************************************

#include "support/ustdlib.h"

//*****************************************************************************
//
// Defines and tables.
//
//*****************************************************************************

//
// usprintf has no size from its caller; this bound keeps a runaway format
// from walking through the whole address space.
//
static constexpr uint32_t USPRINTF_SIZE = 65535;

//
// A fill this long or longer is taken as a mistake in the format and left
// out, so that a stray width cannot flood the output.
//
static constexpr uint32_t FILL_LIMIT = 65535;

static const char g_pcHex[] = "0123456789abcdef";

//
// Conversions read int-sized arguments, which is what small values promote
// to; a 32-bit fixed-width value passes as the same bits on both builds.
//
static_assert(sizeof(int) == 4, "the formatter's arguments are 32-bit ints");

const int16_t g_psDaysToMonth[12] = {0,   31,  59,  90,  120, 151,
                                     181, 212, 243, 273, 304, 334};

//
// Days from 1 January 1968, the leap year before the epoch, to 1 January
// 1970, and the days of a four-year cycle.
//
static constexpr uint32_t DAYS_1968_TO_1970 = 731;
static constexpr uint32_t DAYS_PER_CYCLE = 1461;

//*****************************************************************************
//
// The output under construction: a buffer that keeps what fits and a count
// of everything.
//
//*****************************************************************************
typedef struct
{
    char *pcBuf;
    uint32_t ulRoom;  // characters that may still be stored
    uint32_t ulCount; // characters of the complete output so far
} tOutput;

static void
OutChar(tOutput *psOut, char cChar)
{
    if(psOut->ulRoom)
    {
        *psOut->pcBuf++ = cChar;
        psOut->ulRoom--;
    }
    psOut->ulCount++;
}

static void
OutRepeat(tOutput *psOut, char cChar, uint32_t ulNum)
{
    //
    // Once the buffer is full the rest is only counted; no need to loop.
    //
    while(ulNum && psOut->ulRoom)
    {
        OutChar(psOut, cChar);
        ulNum--;
    }
    psOut->ulCount += ulNum;
}

static void
OutString(tOutput *psOut, const char *pcStr)
{
    while(*pcStr)
    {
        OutChar(psOut, *pcStr++);
    }
}

//*****************************************************************************
//
// Writes a number right-justified in ulWidth. bNeg puts a minus sign before
// ulValue, which is the magnitude.
//
//*****************************************************************************
static void
OutNumber(tOutput *psOut, uint32_t ulValue, bool bNeg, uint32_t ulBase,
          uint32_t ulWidth, char cFill)
{
    char pcDigits[32];
    uint32_t ulDigits = 0;

    do
    {
        pcDigits[ulDigits++] = g_pcHex[ulValue % ulBase];
        ulValue /= ulBase;
    }
    while(ulValue);

    int64_t llFill = (int64_t)ulWidth - ulDigits - (bNeg ? 1 : 0);
    uint32_t ulFill =
        (llFill > 0 && llFill < (int64_t)FILL_LIMIT) ? (uint32_t)llFill : 0;

    if(cFill == '0')
    {
        if(bNeg)
        {
            OutChar(psOut, '-');
        }
        OutRepeat(psOut, '0', ulFill);
    }
    else
    {
        OutRepeat(psOut, ' ', ulFill);
        if(bNeg)
        {
            OutChar(psOut, '-');
        }
    }

    while(ulDigits)
    {
        OutChar(psOut, pcDigits[--ulDigits]);
    }
}

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
int
uvsnprintf(char *pcBuf, uint32_t ulSize, const char *pcString, va_list vaArgP)
{
    tOutput sOut = {pcBuf, ulSize ? ulSize - 1 : 0, 0};

    while(*pcString)
    {
        if(*pcString != '%')
        {
            OutChar(&sOut, *pcString++);
            continue;
        }
        pcString++;

        //
        // Width: a leading 0 asks for 0 fill. An absurd width saturates, so
        // that it falls under the no-fill rule rather than wrapping round to
        // a small one.
        //
        char cFill = (*pcString == '0') ? '0' : ' ';
        uint32_t ulWidth = 0;
        while(*pcString >= '0' && *pcString <= '9')
        {
            uint32_t ulDigit = (uint32_t)(*pcString++ - '0');
            ulWidth = (ulWidth > (UINT32_MAX - ulDigit) / 10)
                          ? UINT32_MAX
                          : ulWidth * 10 + ulDigit;
        }

        char cConv = *pcString;
        if(cConv == '\0')
        {
            //
            // The format ends inside a conversion.
            //
            OutString(&sOut, "ERROR");
            break;
        }
        pcString++;

        switch(cConv)
        {
            case 'c':
            {
                OutChar(&sOut, (char)(va_arg(vaArgP, int) & 0xFF));
                break;
            }

            case 'd':
            case 'i':
            {
                int32_t lValue = va_arg(vaArgP, int);

                //
                // The magnitude is taken in unsigned arithmetic, where the
                // most negative value has one.
                //
                uint32_t ulMag = (lValue < 0) ? 0u - (uint32_t)lValue
                                              : (uint32_t)lValue;
                OutNumber(&sOut, ulMag, lValue < 0, 10, ulWidth, cFill);
                break;
            }

            case 'u':
            {
                OutNumber(&sOut, va_arg(vaArgP, unsigned int), false, 10,
                          ulWidth, cFill);
                break;
            }

            case 'x':
            case 'X':
            case 'p':
            {
                OutNumber(&sOut, va_arg(vaArgP, unsigned int), false, 16,
                          ulWidth, cFill);
                break;
            }

            case 's':
            {
                const char *pcStr = va_arg(vaArgP, const char *);
                uint32_t ulLen = 0;
                while(pcStr[ulLen])
                {
                    OutChar(&sOut, pcStr[ulLen++]);
                }
                if(ulWidth > ulLen)
                {
                    OutRepeat(&sOut, ' ', ulWidth - ulLen);
                }
                break;
            }

            case '%':
            {
                OutChar(&sOut, '%');
                break;
            }

            default:
            {
                OutString(&sOut, "ERROR");
                break;
            }
        }
    }

    if(ulSize)
    {
        *sOut.pcBuf = '\0';
    }

    return (int)sOut.ulCount;
}

int
usprintf(char *pcBuf, const char *pcString, ...)
{
    va_list vaArgP;

    va_start(vaArgP, pcString);
    int iRet = uvsnprintf(pcBuf, USPRINTF_SIZE, pcString, vaArgP);
    va_end(vaArgP);

    return iRet;
}

void
ulocaltime(uint32_t ulTime, tTime *psTime)
{
    psTime->ucSec = (uint8_t)(ulTime % 60);
    uint32_t ulMinutes = ulTime / 60;
    psTime->ucMin = (uint8_t)(ulMinutes % 60);
    uint32_t ulHours = ulMinutes / 60;
    psTime->ucHour = (uint8_t)(ulHours % 24);
    uint32_t ulDays = ulHours / 24;

    //
    // 1 January 1970 was a Thursday.
    //
    psTime->ucWday = (uint8_t)((ulDays + 4) % 7);

    //
    // Count from 1968 so that every four-year cycle starts with its leap
    // year; a cycle's leap day lies behind its 60th day.
    //
    uint32_t ulDay = ulDays + DAYS_1968_TO_1970;
    uint32_t ulCycle = ulDay / DAYS_PER_CYCLE;
    uint32_t ulInCycle = ulDay % DAYS_PER_CYCLE;
    uint32_t ulLeaps = ulCycle + ((ulInCycle >= 60) ? 1 : 0);

    uint32_t ulYears = (ulDay - ulLeaps) / 365;
    psTime->usYear = (uint16_t)(ulYears + 1968);

    //
    // The day of the year as if the year were a common one: before the leap
    // day only January and February are candidates, which is what lets 29
    // February (day 59) stay in February.
    //
    int32_t lYday = (int32_t)(ulDay - ulYears * 365 - ulLeaps);
    uint32_t ulMonths = (ulInCycle < 60) ? 2 : 12;
    uint32_t ulMon = 0;
    for(uint32_t ulIdx = 1; ulIdx < ulMonths; ulIdx++)
    {
        if(lYday >= g_psDaysToMonth[ulIdx])
        {
            ulMon = ulIdx;
        }
    }
    psTime->ucMon = (uint8_t)ulMon;
    psTime->ucMday = (uint8_t)(lYday - g_psDaysToMonth[ulMon] + 1);
}

char *
ustrncpy(char *pcDst, const char *pcSrc, int iNum)
{
    int iIdx = 0;

    while(iIdx < iNum && pcSrc[iIdx])
    {
        pcDst[iIdx] = pcSrc[iIdx];
        iIdx++;
    }
    while(iIdx < iNum)
    {
        pcDst[iIdx++] = '\0';
    }

    return pcDst;
}

int
ustrlen(const char *pcStr)
{
    int iLen = 0;

    while(pcStr[iLen])
    {
        iLen++;
    }

    return iLen;
}

int
ustrncmp(const char *pcStr1, const char *pcStr2, int iCount)
{
    for(int iIdx = 0; iIdx < iCount; iIdx++)
    {
        unsigned char uc1 = (unsigned char)pcStr1[iIdx];
        unsigned char uc2 = (unsigned char)pcStr2[iIdx];

        if(uc1 != uc2)
        {
            return (uc1 > uc2) ? 1 : -1;
        }
        if(uc1 == '\0')
        {
            return 0;
        }
    }

    return 0;
}

char *
ustrstr(const char *pcHaystack, const char *pcNeedle)
{
    for(const char *pcPos = pcHaystack; *pcPos; pcPos++)
    {
        int iIdx = 0;
        while(pcNeedle[iIdx] && pcPos[iIdx] == pcNeedle[iIdx])
        {
            iIdx++;
        }
        if(pcNeedle[iIdx] == '\0')
        {
            //
            // The interface is C's: the caller decides whether the text
            // may be changed.
            //
            return const_cast<char *>(pcPos);
        }
    }

    return nullptr;
}
