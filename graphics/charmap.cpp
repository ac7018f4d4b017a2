//*****************************************************************************
//
// charmap.cpp - From the bytes of a string to the code points of a font.
//
// A context carries a table of code point maps, each naming the codepage of
// the strings it reads and the codepage of the fonts it feeds. Setting a
// font picks the first entry that matches both.
//
//*****************************************************************************

#include "graphics/grlib.h"

//
// ISO 8859-1 strings onto a Unicode font, or onto a font in ISO 8859-1
// (which is what every plain and extended font reports).
//
const tCodePointMap g_psDefaultCodePointMapTable[GR_DEFAULT_CODE_POINT_MAPS] =
{
    {CODEPAGE_ISO8859_1, CODEPAGE_UNICODE, GrMapISO8859_1_Unicode},
    {CODEPAGE_ISO8859_1, CODEPAGE_ISO8859_1, GrMapISO8859_1_Unicode},
};

//*****************************************************************************
//
// ISO 8859-1 is the first 256 code points of Unicode, one byte each.
//
//*****************************************************************************
uint32_t
GrMapISO8859_1_Unicode(const char *pcSrcChar, uint32_t ulCount,
                       uint32_t *pulSkip)
{
    (void)ulCount;

    *pulSkip = 1;
    return (uint32_t)(unsigned char)*pcSrcChar;
}

//*****************************************************************************
//
// Chooses the map entry for the context's font. Returns the entry's index,
// or -1 when there is no font (nothing changes) or no entry matches (entry 0
// is taken).
//
//*****************************************************************************
static int32_t
UpdateContextCharMapping(tContext *pContext)
{
    uint16_t usFontCodepage;
    uint32_t ulIdx;

    if(!pContext->pFont)
    {
        return -1;
    }

    usFontCodepage = GrFontCodepageGet(pContext->pFont);

    for(ulIdx = 0; ulIdx < pContext->ucNumCodePointMaps; ulIdx++)
    {
        if((pContext->pCodePointMapTable[ulIdx].usSrcCodepage ==
            pContext->usCodepage) &&
           (pContext->pCodePointMapTable[ulIdx].usFontCodepage ==
            usFontCodepage))
        {
            pContext->ucCodePointMap = (unsigned char)ulIdx;
            return (int32_t)ulIdx;
        }
    }

    pContext->ucCodePointMap = 0;
    return -1;
}

void
GrContextFontSet(tContext *pContext, const tFont *pFont)
{
    pContext->pFont = pFont;
    UpdateContextCharMapping(pContext);
}

//*****************************************************************************
//
// The next code point of a string of ulCount bytes (0 at its end), with the
// number of bytes it took in *pulSkip.
//
//*****************************************************************************
uint32_t
GrStringNextCharGet(const tContext *pContext, const char *pcString,
                    uint32_t ulCount, uint32_t *pulSkip)
{
    if(ulCount == 0)
    {
        return 0;
    }

    if(pContext->pCodePointMapTable)
    {
        return pContext->pCodePointMapTable[pContext->ucCodePointMap]
            .pfnMapChar(pcString, ulCount, pulSkip);
    }

    *pulSkip = 1;
    return (uint32_t)(unsigned char)*pcString;
}
