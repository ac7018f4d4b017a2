//*****************************************************************************
//
// weblogin.cpp - HTTP Basic login, its lock after repeated failures, and
// the same-origin test for a code change.
//
// The panel has no decoder: "admin:PASSWORD" is encoded once at start-up
// and a request's credentials are compared with that text, in time that
// does not depend on where they differ. Header lines are read where they
// arrived, in the chain of buffers of the request's first segment, without
// copying them.
//
// WebLoginCheck runs in the Ethernet interrupt; WebLoginPasswordSet at
// start-up, before the network is up.
//
//*****************************************************************************

#include <stdint.h>

#include "app/clock.h"
#include "net/weblogin.h"
#include "platform/hw_types.h"
#include "platform/interrupt.h"
#include "support/log.h"

#define PASSWORD_MIN 8
#define PASSWORD_MAX 64

//
// "admin:" and the longest password, encoded: 4 characters for every 3
// bytes.
//
#define CREDENTIALS_MAX (6 + PASSWORD_MAX)
#define TOKEN_MAX       (((CREDENTIALS_MAX + 2) / 3) * 4)

static char g_pcWebLoginToken[TOKEN_MAX];
static uint32_t g_ulWebLoginTokenLen;
static tBoolean g_bWebLoginEnabled;

static uint32_t g_ulWebLoginFailures;
static tBoolean g_bWebLoginLocked;
static uint32_t g_ulWebLoginLockStart;

static const char g_pcBase64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

//
// A header value: where it starts in the chain and how long it is, without
// the blanks around it.
//
typedef struct
{
    uint16_t usStart;
    uint16_t usLen;
    tBoolean bPresent;
}
tHeaderValue;

#define HEADER_AUTHORIZATION 0
#define HEADER_HOST          1
#define HEADER_ORIGIN        2
#define HEADER_REFERER       3
#define HEADER_FETCH_SITE    4
#define NUM_HEADERS          5

static const char *const g_ppcHeaderNames[NUM_HEADERS] =
{
    "authorization", "host", "origin", "referer", "sec-fetch-site"
};

static void
TokenAppend(const unsigned char *pucIn, uint32_t ulLen)
{
    for(uint32_t i = 0; i < ulLen; i += 3)
    {
        uint32_t ulBits = (uint32_t)pucIn[i] << 16;
        if(i + 1 < ulLen)
        {
            ulBits |= (uint32_t)pucIn[i + 1] << 8;
        }
        if(i + 2 < ulLen)
        {
            ulBits |= pucIn[i + 2];
        }
        char *pcOut = &g_pcWebLoginToken[g_ulWebLoginTokenLen];
        pcOut[0] = g_pcBase64[(ulBits >> 18) & 0x3F];
        pcOut[1] = g_pcBase64[(ulBits >> 12) & 0x3F];
        pcOut[2] = (i + 1 < ulLen) ? g_pcBase64[(ulBits >> 6) & 0x3F] : '=';
        pcOut[3] = (i + 2 < ulLen) ? g_pcBase64[ulBits & 0x3F] : '=';
        g_ulWebLoginTokenLen += 4;
    }
}

//
// Runs in the main loop's context at start-up while the Ethernet interrupt
// may already be answering requests; the new login takes effect all at once
// for them.
//
void
WebLoginPasswordSet(const char *pcText, uint32_t ulCount)
{
    unsigned char pucCredentials[CREDENTIALS_MAX];
    uint32_t ulLen = 0;
    tBoolean bValid = (pcText != 0);

    //
    // The first line, ended by CR, LF or the end of the file.
    //
    while(bValid && (ulLen < ulCount) && (pcText[ulLen] != '\r') &&
          (pcText[ulLen] != '\n'))
    {
        if((pcText[ulLen] < 0x20) || (pcText[ulLen] > 0x7E) ||
           (ulLen == PASSWORD_MAX))
        {
            bValid = false;
            break;
        }
        ulLen++;
    }
    if(ulLen < PASSWORD_MIN)
    {
        bValid = false;
    }

    tBoolean bMasked = IntMasterDisable();
    g_bWebLoginEnabled = false;
    g_ulWebLoginTokenLen = 0;
    g_ulWebLoginFailures = 0;
    g_bWebLoginLocked = false;
    if(bValid)
    {
        static const char pcUser[] = "admin:";
        for(uint32_t i = 0; i < 6; i++)
        {
            pucCredentials[i] = (unsigned char)pcUser[i];
        }
        for(uint32_t i = 0; i < ulLen; i++)
        {
            pucCredentials[6 + i] = (unsigned char)pcText[i];
        }
        TokenAppend(pucCredentials, 6 + ulLen);
        g_bWebLoginEnabled = true;

        //
        // Leave no plain copy of the password behind on the stack.
        //
        for(uint32_t i = 0; i < sizeof(pucCredentials); i++)
        {
            ((volatile unsigned char *)pucCredentials)[i] = 0;
        }
    }
    if(!bMasked)
    {
        IntMasterEnable();
    }

    //
    // No file is no password; a file without a usable one is worth a line.
    //
    if((pcText != 0) && !bValid)
    {
        LogWrite("Web password invalid");
    }
}

static char
LowerCase(char c)
{
    return ((c >= 'A') && (c <= 'Z')) ? (char)(c + ('a' - 'A')) : c;
}

//
// Whether the chain holds pcText at usAt, letters in any case.
//
static tBoolean
ChainMatches(const struct pbuf *p, uint16_t usAt, uint16_t usEnd,
             const char *pcText, uint16_t usLen)
{
    if((uint32_t)usAt + usLen > usEnd)
    {
        return false;
    }
    for(uint16_t i = 0; i < usLen; i++)
    {
        if(LowerCase((char)pbuf_get_at(p, (uint16_t)(usAt + i))) !=
           LowerCase(pcText[i]))
        {
            return false;
        }
    }
    return true;
}

static uint16_t
TextLength(const char *pcText)
{
    uint16_t usLen = 0;
    while(pcText[usLen])
    {
        usLen++;
    }
    return usLen;
}

//
// Reads the header lines from usAt to their empty line. False when the
// segment ends first: the headers do not fit, and the login cannot be
// judged.
//
static tBoolean
HeadersRead(const struct pbuf *p, uint16_t usAt, tHeaderValue *psValues)
{
    uint16_t usEnd = p->tot_len;

    for(;;)
    {
        uint16_t usLineEnd = pbuf_memfind(p, "\n", 1, usAt);
        if(usLineEnd == 0xFFFF)
        {
            return false;
        }
        uint16_t usTextEnd = usLineEnd;
        if((usTextEnd > usAt) && (pbuf_get_at(p, (uint16_t)(usTextEnd - 1)) == '\r'))
        {
            usTextEnd--;
        }
        if(usTextEnd == usAt)
        {
            return true;
        }

        for(uint32_t h = 0; h < NUM_HEADERS; h++)
        {
            uint16_t usName = TextLength(g_ppcHeaderNames[h]);
            if(psValues[h].bPresent ||
               !ChainMatches(p, usAt, usTextEnd, g_ppcHeaderNames[h], usName) ||
               !ChainMatches(p, (uint16_t)(usAt + usName), usTextEnd, ":", 1))
            {
                continue;
            }
            uint16_t usStart = (uint16_t)(usAt + usName + 1);
            uint16_t usStop = usTextEnd;
            while((usStart < usStop) &&
                  ((pbuf_get_at(p, usStart) == ' ') || (pbuf_get_at(p, usStart) == '\t')))
            {
                usStart++;
            }
            while((usStop > usStart) &&
                  ((pbuf_get_at(p, (uint16_t)(usStop - 1)) == ' ') ||
                   (pbuf_get_at(p, (uint16_t)(usStop - 1)) == '\t')))
            {
                usStop--;
            }
            psValues[h].usStart = usStart;
            psValues[h].usLen = (uint16_t)(usStop - usStart);
            psValues[h].bPresent = true;
            break;
        }

        usAt = (uint16_t)(usLineEnd + 1);
        if(usAt >= usEnd)
        {
            return false;
        }
    }
}

//
// "Basic TOKEN" against the stored token. Every byte of the stored token is
// compared whatever the request holds, so the time taken tells nothing about
// how much of it was right.
//
static tBoolean
CredentialsMatch(const struct pbuf *p, const tHeaderValue *psValue)
{
    uint16_t usAt = psValue->usStart;
    uint16_t usEnd = (uint16_t)(psValue->usStart + psValue->usLen);

    if(!ChainMatches(p, usAt, usEnd, "basic ", 6))
    {
        return false;
    }
    usAt += 6;
    while((usAt < usEnd) && (pbuf_get_at(p, usAt) == ' '))
    {
        usAt++;
    }

    uint32_t ulLen = (uint32_t)(usEnd - usAt);
    uint32_t ulDiff = (ulLen != g_ulWebLoginTokenLen) ? 1 : 0;
    for(uint32_t i = 0; i < g_ulWebLoginTokenLen; i++)
    {
        uint8_t ucGiven = (i < ulLen) ? pbuf_get_at(p, (uint16_t)(usAt + i)) : 0;
        ulDiff |= (uint32_t)(ucGiven ^ (uint8_t)g_pcWebLoginToken[i]);
    }
    return ulDiff == 0;
}

//
// Whether an Origin or Referer value names the host of the Host line:
// "http://HOST" or "https://HOST", for a Referer followed by its path.
//
static tBoolean
NamesHost(const struct pbuf *p, const tHeaderValue *psValue,
          const tHeaderValue *psHost, tBoolean bPathAllowed)
{
    uint16_t usAt = psValue->usStart;
    uint16_t usEnd = (uint16_t)(psValue->usStart + psValue->usLen);

    if(!psHost->bPresent || (psHost->usLen == 0))
    {
        return false;
    }
    if(ChainMatches(p, usAt, usEnd, "http://", 7))
    {
        usAt += 7;
    }
    else if(ChainMatches(p, usAt, usEnd, "https://", 8))
    {
        usAt += 8;
    }
    else
    {
        return false;
    }
    if((uint32_t)usAt + psHost->usLen > usEnd)
    {
        return false;
    }
    for(uint16_t i = 0; i < psHost->usLen; i++)
    {
        if(LowerCase((char)pbuf_get_at(p, (uint16_t)(usAt + i))) !=
           LowerCase((char)pbuf_get_at(p, (uint16_t)(psHost->usStart + i))))
        {
            return false;
        }
    }
    usAt = (uint16_t)(usAt + psHost->usLen);
    if(usAt == usEnd)
    {
        return true;
    }
    char c = (char)pbuf_get_at(p, usAt);
    return bPathAllowed && ((c == '/') || (c == '?') || (c == '#'));
}

static tBoolean
SameOrigin(const struct pbuf *p, const tHeaderValue *psValues)
{
    const tHeaderValue *psSite = &psValues[HEADER_FETCH_SITE];
    if(psSite->bPresent &&
       !((psSite->usLen == 11) &&
         ChainMatches(p, psSite->usStart, (uint16_t)(psSite->usStart + 11), "same-origin", 11)) &&
       !((psSite->usLen == 4) &&
         ChainMatches(p, psSite->usStart, (uint16_t)(psSite->usStart + 4), "none", 4)))
    {
        return false;
    }
    if(psValues[HEADER_ORIGIN].bPresent &&
       !NamesHost(p, &psValues[HEADER_ORIGIN], &psValues[HEADER_HOST], false))
    {
        return false;
    }
    if(psValues[HEADER_REFERER].bPresent &&
       !NamesHost(p, &psValues[HEADER_REFERER], &psValues[HEADER_HOST], true))
    {
        return false;
    }
    return true;
}

//
// Hundredths of a second; the tick cannot change the two words while the
// Ethernet interrupt runs.
//
static uint32_t
Now(void)
{
    return g_ulTime * 100 + g_ulTimeCount / 10;
}

uint32_t
WebLoginCheck(const struct pbuf *p, uint16_t usHeaders)
{
    tHeaderValue psValues[NUM_HEADERS];

    if(!g_bWebLoginEnabled)
    {
        return WEBLOGIN_OFF;
    }

    if(g_bWebLoginLocked)
    {
        if((Now() - g_ulWebLoginLockStart) < WEBLOGIN_LOCK_TIME)
        {
            return WEBLOGIN_REFUSED;
        }
        g_bWebLoginLocked = false;
        g_ulWebLoginFailures = 0;
    }

    for(uint32_t h = 0; h < NUM_HEADERS; h++)
    {
        psValues[h].usStart = 0;
        psValues[h].usLen = 0;
        psValues[h].bPresent = false;
    }
    if(!HeadersRead(p, usHeaders, psValues) ||
       !psValues[HEADER_AUTHORIZATION].bPresent)
    {
        return WEBLOGIN_REFUSED;
    }

    if(!CredentialsMatch(p, &psValues[HEADER_AUTHORIZATION]))
    {
        g_ulWebLoginFailures++;
        if(g_ulWebLoginFailures >= WEBLOGIN_MAX_FAILURES)
        {
            g_bWebLoginLocked = true;
            g_ulWebLoginLockStart = Now();
            LogWrite("Web login failed");
        }
        return WEBLOGIN_REFUSED;
    }

    g_ulWebLoginFailures = 0;
    return SameOrigin(p, psValues) ? WEBLOGIN_CHANGE : WEBLOGIN_ALLOWED;
}
