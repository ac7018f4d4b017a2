//*****************************************************************************
//
// fat.cpp - FAT entries of the three widths and the cluster chains they
// link: following a chain, taking free clusters, freeing a chain.
//
// A FAT on a damaged card may link anywhere. Each link read is checked
// before it is used (a cluster number, or an end-of-chain marker; anything
// else is FR_INT_ERR), and each walk is bounded by the number of clusters in
// the volume, so a chain that loops ends in an error instead of a hang.
//
//*****************************************************************************

#include "fatfs/ff_private.h"

DWORD
FfEndOfChain(const FATFS *psFs)
{
    switch(psFs->ucFsType)
    {
        case FS_FAT12:
            return 0xFFF;
        case FS_FAT16:
            return 0xFFFF;
        default:
            return FF_FAT32_MASK;
    }
}

//
// The smallest value read as the end of a chain.
//
static DWORD
FfEndOfChainMin(const FATFS *psFs)
{
    return FfEndOfChain(psFs) - 7;
}

DWORD
FfClusterSector(const FATFS *psFs, DWORD ulClust)
{
    return psFs->ulDataBase + (ulClust - 2) * psFs->ucClustSize;
}

//
// Brings the sector that holds byte ulOffset of the first FAT into the
// window and points at that byte. Twelve-bit entries straddle byte pairs
// that may straddle sectors, so callers fetch one byte at a time there.
//
static FRESULT
FatByte(FATFS *psFs, DWORD ulOffset, BYTE **ppucByte)
{
    FRESULT eResult = FfWinMove(psFs, psFs->ulFatBase +
                                          ulOffset / FF_SECTOR_SIZE);
    if(eResult == FR_OK)
    {
        *ppucByte = psFs->pucWin + ulOffset % FF_SECTOR_SIZE;
    }
    return eResult;
}

FRESULT
FfFatGet(FATFS *psFs, DWORD ulClust, DWORD *pulValue)
{
    BYTE *pucByte;
    DWORD ulValue;
    FRESULT eResult;

    if((ulClust < 2) || (ulClust >= psFs->ulMaxClust))
    {
        return FR_INT_ERR;
    }

    switch(psFs->ucFsType)
    {
        case FS_FAT12:
        {
            DWORD ulOffset = ulClust + ulClust / 2;
            eResult = FatByte(psFs, ulOffset, &pucByte);
            if(eResult != FR_OK)
            {
                return eResult;
            }
            ulValue = *pucByte;
            eResult = FatByte(psFs, ulOffset + 1, &pucByte);
            if(eResult != FR_OK)
            {
                return eResult;
            }
            ulValue |= (DWORD)*pucByte << 8;
            *pulValue = (ulClust & 1) ? (ulValue >> 4) : (ulValue & 0xFFF);
            return FR_OK;
        }

        case FS_FAT16:
        {
            eResult = FatByte(psFs, ulClust * 2, &pucByte);
            if(eResult != FR_OK)
            {
                return eResult;
            }
            *pulValue = FfLoad16(pucByte);
            return FR_OK;
        }

        case FS_FAT32:
        {
            eResult = FatByte(psFs, ulClust * 4, &pucByte);
            if(eResult != FR_OK)
            {
                return eResult;
            }
            *pulValue = FfLoad32(pucByte) & FF_FAT32_MASK;
            return FR_OK;
        }

        default:
            return FR_INT_ERR;
    }
}

FRESULT
FfFatPut(FATFS *psFs, DWORD ulClust, DWORD ulValue)
{
    BYTE *pucByte;
    FRESULT eResult;

    if((ulClust < 2) || (ulClust >= psFs->ulMaxClust))
    {
        return FR_INT_ERR;
    }

    switch(psFs->ucFsType)
    {
        case FS_FAT12:
        {
            //
            // An odd cluster owns the high nibble of its first byte, an even
            // one the low nibble of its second; the other nibble belongs to
            // the neighbour and is kept. Each byte is marked dirty in its own
            // sector before the window moves on.
            //
            DWORD ulOffset = ulClust + ulClust / 2;
            eResult = FatByte(psFs, ulOffset, &pucByte);
            if(eResult != FR_OK)
            {
                return eResult;
            }
            *pucByte = (ulClust & 1) ?
                           (BYTE)((*pucByte & 0x0F) | ((ulValue << 4) & 0xF0)) :
                           (BYTE)ulValue;
            psFs->ucWinDirty = 1;

            eResult = FatByte(psFs, ulOffset + 1, &pucByte);
            if(eResult != FR_OK)
            {
                return eResult;
            }
            *pucByte = (ulClust & 1) ?
                           (BYTE)(ulValue >> 4) :
                           (BYTE)((*pucByte & 0xF0) | ((ulValue >> 8) & 0x0F));
            psFs->ucWinDirty = 1;
            return FR_OK;
        }

        case FS_FAT16:
        {
            eResult = FatByte(psFs, ulClust * 2, &pucByte);
            if(eResult != FR_OK)
            {
                return eResult;
            }
            FfStore16(pucByte, (WORD)ulValue);
            psFs->ucWinDirty = 1;
            return FR_OK;
        }

        case FS_FAT32:
        {
            eResult = FatByte(psFs, ulClust * 4, &pucByte);
            if(eResult != FR_OK)
            {
                return eResult;
            }
            FfStore32(pucByte, (FfLoad32(pucByte) & ~FF_FAT32_MASK) |
                                   (ulValue & FF_FAT32_MASK));
            psFs->ucWinDirty = 1;
            return FR_OK;
        }

        default:
            return FR_INT_ERR;
    }
}

FRESULT
FfChainNext(FATFS *psFs, DWORD ulClust, DWORD *pulNext)
{
    DWORD ulValue;
    FRESULT eResult;

    eResult = FfFatGet(psFs, ulClust, &ulValue);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    if(ulValue >= FfEndOfChainMin(psFs))
    {
        *pulNext = 0;
        return FR_OK;
    }

    //
    // Free (0), reserved (1), a bad-cluster mark or a cluster past the end
    // of the volume: the chain is broken.
    //
    if((ulValue < 2) || (ulValue >= psFs->ulMaxClust))
    {
        return FR_INT_ERR;
    }
    *pulNext = ulValue;
    return FR_OK;
}

FRESULT
FfChainFindFree(FATFS *psFs, DWORD *pulClust)
{
    DWORD ulClust;
    DWORD ulLeft;
    DWORD ulValue;
    FRESULT eResult;

    if(psFs->ulFreeClust == 0)
    {
        return FR_DENIED;
    }

    //
    // One pass over every cluster, starting after the last one taken so
    // that a file grows into the clusters that follow it.
    //
    ulClust = psFs->ulLastClust;
    for(ulLeft = psFs->ulMaxClust - 2; ulLeft; ulLeft--)
    {
        ulClust++;
        if(ulClust >= psFs->ulMaxClust)
        {
            ulClust = 2;
        }
        eResult = FfFatGet(psFs, ulClust, &ulValue);
        if(eResult != FR_OK)
        {
            return eResult;
        }
        if(ulValue == 0)
        {
            *pulClust = ulClust;
            return FR_OK;
        }
    }
    return FR_DENIED;
}

FRESULT
FfChainLink(FATFS *psFs, DWORD ulPrev, DWORD ulClust)
{
    FRESULT eResult;

    //
    // The new cluster is marked as the end before it is linked, so the
    // chain is never left pointing at a free cluster.
    //
    eResult = FfFatPut(psFs, ulClust, FfEndOfChain(psFs));
    if(eResult != FR_OK)
    {
        return eResult;
    }
    if(ulPrev)
    {
        eResult = FfFatPut(psFs, ulPrev, ulClust);
        if(eResult != FR_OK)
        {
            return eResult;
        }
    }

    psFs->ulLastClust = ulClust;
    if(psFs->ulFreeClust != 0xFFFFFFFF)
    {
        psFs->ulFreeClust--;
    }
    psFs->ucFsiDirty = 1;
    return FR_OK;
}

FRESULT
FfChainExtend(FATFS *psFs, DWORD ulPrev, DWORD *pulClust)
{
    FRESULT eResult;

    eResult = FfChainFindFree(psFs, pulClust);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    return FfChainLink(psFs, ulPrev, *pulClust);
}

FRESULT
FfChainFree(FATFS *psFs, DWORD ulClust)
{
    DWORD ulNext;
    DWORD ulLeft;
    FRESULT eResult;

    for(ulLeft = psFs->ulMaxClust - 2; ulClust; ulLeft--)
    {
        //
        // A chain longer than the volume has clusters loops; so does one
        // that comes back to a cluster already freed (FfChainNext finds it
        // free).
        //
        if(ulLeft == 0)
        {
            return FR_INT_ERR;
        }
        eResult = FfChainNext(psFs, ulClust, &ulNext);
        if(eResult != FR_OK)
        {
            return eResult;
        }
        eResult = FfFatPut(psFs, ulClust, 0);
        if(eResult != FR_OK)
        {
            return eResult;
        }
        if((psFs->ulFreeClust != 0xFFFFFFFF) &&
           (psFs->ulFreeClust < psFs->ulMaxClust - 2))
        {
            psFs->ulFreeClust++;
        }
        psFs->ucFsiDirty = 1;
        ulClust = ulNext;
    }
    return FR_OK;
}
