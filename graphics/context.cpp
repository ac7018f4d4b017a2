//*****************************************************************************
//
// context.cpp - Setting up a drawing context and its clipping rectangle.
//
//*****************************************************************************

#include "graphics/grlib.h"

//
// Settings that a product may impose on every new context. The panel uses
// the built-in ones, so this stays null.
//
const tGraphicsDefaults *g_psGraphicsDefaults = nullptr;

//*****************************************************************************
//
// Binds a context to a display: the whole screen as clip region, black
// colours (device value 0), no font, and the string renderer and code point
// maps of the defaults record or the built-in ones.
//
//*****************************************************************************
void
GrContextInit(tContext *pContext, const tDisplay *pDisplay)
{
    pContext->lSize = sizeof(tContext);
    pContext->pDisplay = pDisplay;
    pContext->sClipRegion.sXMin = 0;
    pContext->sClipRegion.sYMin = 0;
    pContext->sClipRegion.sXMax = (int16_t)(pDisplay->usWidth - 1);
    pContext->sClipRegion.sYMax = (int16_t)(pDisplay->usHeight - 1);
    pContext->ulForeground = 0;
    pContext->ulBackground = 0;
    pContext->pFont = nullptr;

    if(g_psGraphicsDefaults)
    {
        pContext->pfnStringRenderer = g_psGraphicsDefaults->pfnStringRenderer;
        pContext->pCodePointMapTable = g_psGraphicsDefaults->pCodePointMapTable;
        pContext->usCodepage = g_psGraphicsDefaults->usCodepage;
        pContext->ucNumCodePointMaps = g_psGraphicsDefaults->ucNumCodePointMaps;
        pContext->ucReserved = g_psGraphicsDefaults->ucReserved;
    }
    else
    {
        pContext->pfnStringRenderer = GrDefaultStringRenderer;
        pContext->pCodePointMapTable = g_psDefaultCodePointMapTable;
        pContext->usCodepage = CODEPAGE_ISO8859_1;
        pContext->ucNumCodePointMaps = GR_DEFAULT_CODE_POINT_MAPS;
        pContext->ucReserved = 0;
    }

    pContext->ucCodePointMap = 0;
}

//*****************************************************************************
//
// Each coordinate is clamped to the display on its own; the corners are not
// reordered, so a reversed rectangle gives a clip region that draws nothing.
//
//*****************************************************************************
static int16_t
ClipCoordinateClamp(int16_t sValue, uint16_t usLimit)
{
    if(sValue < 0)
    {
        return 0;
    }
    if(sValue >= (int32_t)usLimit)
    {
        return (int16_t)(usLimit - 1);
    }
    return sValue;
}

void
GrContextClipRegionSet(tContext *pContext, const tRectangle *pRect)
{
    const tDisplay *pDisplay = pContext->pDisplay;

    pContext->sClipRegion.sXMin = ClipCoordinateClamp(pRect->sXMin,
                                                      pDisplay->usWidth);
    pContext->sClipRegion.sYMin = ClipCoordinateClamp(pRect->sYMin,
                                                      pDisplay->usHeight);
    pContext->sClipRegion.sXMax = ClipCoordinateClamp(pRect->sXMax,
                                                      pDisplay->usWidth);
    pContext->sClipRegion.sYMax = ClipCoordinateClamp(pRect->sYMax,
                                                      pDisplay->usHeight);
}
