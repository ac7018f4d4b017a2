//*****************************************************************************
//
// dir.cpp - The root directory: 8.3 names from paths, and finding an entry
// or a free slot. A FAT12/16 root is a fixed run of sectors; a FAT32 root is
// a cluster chain that grows when it is full.
//
// Entries that are not short-name files are passed over: deleted ones,
// long-name pieces, the volume label. A name is compared without regard to
// case, because the card may come from a system that stores lower-case
// letters in short names.
//
//*****************************************************************************

#include "fatfs/ff_private.h"

//
// A position in the root directory while it is walked.
//
typedef struct
{
    DWORD ulIndex;   // entry number from the start of the directory
    DWORD ulClust;   // FAT32: the cluster that holds the entry
    DWORD ulSector;
    WORD usOffset;
} tFfDirWalk;

static BYTE
FfUpper(BYTE ucChar)
{
    return ((ucChar >= 'a') && (ucChar <= 'z')) ? (BYTE)(ucChar - 'a' + 'A') :
                                                  ucChar;
}

//
// Characters a short name may hold, besides letters and digits and bytes of
// the card's code page (0x80 and up).
//
static tBoolean
FfNameCharValid(BYTE ucChar)
{
    const char *pcExtra = "!#$%&'()-@^_`{}~";

    if(((ucChar >= '0') && (ucChar <= '9')) ||
       ((ucChar >= 'A') && (ucChar <= 'Z')) ||
       ((ucChar >= 'a') && (ucChar <= 'z')) || (ucChar >= 0x80))
    {
        return 1;
    }
    for(; *pcExtra; pcExtra++)
    {
        if((BYTE)*pcExtra == ucChar)
        {
            return 1;
        }
    }
    return 0;
}

FRESULT
FfNameParse(const char *pcPath, BYTE *pucDrive, BYTE pucName[11],
            BYTE *pucCase)
{
    const BYTE *pucPath = (const BYTE *)pcPath;
    DWORD ulLen;
    DWORD ulMax;
    DWORD ulPos;
    tBoolean bLower;
    tBoolean bUpper;
    BYTE ucChar;
    int iPart;

    *pucDrive = 0;
    *pucCase = 0;
    if(!pucPath)
    {
        return FR_INVALID_NAME;
    }
    if((pucPath[0] >= '0') && (pucPath[0] <= '9') && (pucPath[1] == ':'))
    {
        *pucDrive = (BYTE)(pucPath[0] - '0');
        pucPath += 2;
    }
    while((*pucPath == '/') || (*pucPath == '\\'))
    {
        pucPath++;
    }

    FfMemSet(pucName, ' ', 11);

    //
    // Base name (up to 8 characters), then an optional extension (up to 3)
    // after a single dot. Letters are stored in upper case; the case bits
    // remember a part written all in lower case, as other systems do.
    //
    ulPos = 0;
    for(iPart = 0; iPart < 2; iPart++)
    {
        ulMax = iPart ? 3 : 8;
        bLower = 0;
        bUpper = 0;
        for(ulLen = 0;; ulLen++)
        {
            ucChar = *pucPath;
            if((ucChar == 0) || (ucChar == '.') || (ucChar == '/') ||
               (ucChar == '\\'))
            {
                break;
            }
            if(!FfNameCharValid(ucChar) || (ulLen == ulMax))
            {
                return FR_INVALID_NAME;
            }
            if((ucChar >= 'a') && (ucChar <= 'z'))
            {
                bLower = 1;
            }
            if((ucChar >= 'A') && (ucChar <= 'Z'))
            {
                bUpper = 1;
            }
            pucName[ulPos + ulLen] = FfUpper(ucChar);
            pucPath++;
        }
        if(bLower && !bUpper)
        {
            *pucCase |= iPart ? FF_NTRES_LOWER_EXT : FF_NTRES_LOWER_BASE;
        }
        if((iPart == 0) && (ulLen == 0))
        {
            return FR_INVALID_NAME;
        }
        if(*pucPath != '.')
        {
            break;
        }
        if(iPart == 1)
        {
            return FR_INVALID_NAME;
        }
        pucPath++;
        ulPos = 8;
    }

    if((*pucPath == '/') || (*pucPath == '\\'))
    {
        //
        // Only the root directory is served: anything after a separator
        // would be inside a sub-directory.
        //
        return FR_NO_PATH;
    }

    //
    // A real first byte 0xE5 would read as a deleted entry; the format
    // stores it as 0x05.
    //
    if(pucName[0] == FF_DIR_FREE)
    {
        pucName[0] = FF_DIR_KANJI;
    }
    return FR_OK;
}

static void
FfDirStart(FATFS *psFs, tFfDirWalk *psWalk)
{
    psWalk->ulIndex = 0;
    psWalk->usOffset = 0;
    if(psFs->ucFsType == FS_FAT32)
    {
        psWalk->ulClust = psFs->ulDirBase;
        psWalk->ulSector = FfClusterSector(psFs, psWalk->ulClust);
    }
    else
    {
        psWalk->ulClust = 0;
        psWalk->ulSector = psFs->ulDirBase;
    }
}

//
// Steps to the next entry; FR_NO_FILE past the last one.
//
static FRESULT
FfDirNext(FATFS *psFs, tFfDirWalk *psWalk)
{
    DWORD ulIndex;
    DWORD ulPerCluster;
    DWORD ulNext;
    FRESULT eResult;

    ulIndex = psWalk->ulIndex + 1;
    if((ulIndex >= FF_DIR_MAX_ENTRIES) ||
       ((psFs->ucFsType != FS_FAT32) && (ulIndex >= psFs->usRootEntries)))
    {
        return FR_NO_FILE;
    }

    if(ulIndex % (FF_SECTOR_SIZE / FF_DIR_ENTRY_SIZE))
    {
        psWalk->ulIndex = ulIndex;
        psWalk->usOffset = (WORD)(psWalk->usOffset + FF_DIR_ENTRY_SIZE);
        return FR_OK;
    }

    if(psFs->ucFsType != FS_FAT32)
    {
        psWalk->ulSector++;
    }
    else
    {
        ulPerCluster = psFs->ucClustSize *
                       (FF_SECTOR_SIZE / FF_DIR_ENTRY_SIZE);
        if(ulIndex % ulPerCluster)
        {
            psWalk->ulSector++;
        }
        else
        {
            //
            // The entry limit above also bounds this walk: a root chain
            // that loops is read at most up to FF_DIR_MAX_ENTRIES.
            //
            eResult = FfChainNext(psFs, psWalk->ulClust, &ulNext);
            if(eResult != FR_OK)
            {
                return eResult;
            }
            if(ulNext == 0)
            {
                return FR_NO_FILE;
            }
            psWalk->ulClust = ulNext;
            psWalk->ulSector = FfClusterSector(psFs, ulNext);
        }
    }
    psWalk->ulIndex = ulIndex;
    psWalk->usOffset = 0;
    return FR_OK;
}

//
// Grows a full FAT32 root by one cluster, cleared before it joins the chain
// (a cluster of stale bytes would read as entries), and puts psFree on its
// first entry.
//
static FRESULT
FfDirGrow(FATFS *psFs, const tFfDirWalk *psLast, tFfDirPos *psFree)
{
    DWORD ulClust;
    DWORD ulSector;
    DWORD ulCount;
    FRESULT eResult;

    if((psFs->ucFsType != FS_FAT32) ||
       (psLast->ulIndex + 1 >= FF_DIR_MAX_ENTRIES))
    {
        return FR_DENIED;
    }

    eResult = FfChainFindFree(psFs, &ulClust);
    if(eResult != FR_OK)
    {
        return eResult;
    }

    ulSector = FfClusterSector(psFs, ulClust);
    for(ulCount = 0; ulCount < psFs->ucClustSize; ulCount++)
    {
        eResult = FfWinSync(psFs);
        if(eResult != FR_OK)
        {
            return eResult;
        }
        FfMemSet(psFs->pucWin, 0, FF_SECTOR_SIZE);
        psFs->ulWinSector = ulSector + ulCount;
        psFs->ucWinDirty = 1;
    }
    eResult = FfWinSync(psFs);
    if(eResult != FR_OK)
    {
        return eResult;
    }

    eResult = FfChainLink(psFs, psLast->ulClust, ulClust);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    psFree->ulSector = ulSector;
    psFree->usOffset = 0;
    return FR_OK;
}

FRESULT
FfDirFind(FATFS *psFs, const BYTE pucName[11], tFfDirPos *psFound,
          tBoolean bWantFree, tFfDirPos *psFree)
{
    tFfDirWalk sWalk;
    const BYTE *pucEntry;
    FRESULT eResult;
    BYTE ucAttr;
    int iChar;

    psFree->ulSector = 0;
    psFree->usOffset = 0;
    FfDirStart(psFs, &sWalk);

    for(;;)
    {
        eResult = FfWinMove(psFs, sWalk.ulSector);
        if(eResult != FR_OK)
        {
            return eResult;
        }
        pucEntry = psFs->pucWin + sWalk.usOffset;

        if((pucEntry[0] == FF_DIR_END) || (pucEntry[0] == FF_DIR_FREE))
        {
            if(!psFree->ulSector)
            {
                psFree->ulSector = sWalk.ulSector;
                psFree->usOffset = sWalk.usOffset;
            }
            if(pucEntry[0] == FF_DIR_END)
            {
                //
                // Nothing is in use past the end mark.
                //
                return FR_NO_FILE;
            }
        }
        else
        {
            ucAttr = pucEntry[FF_DIR_ATTR];
            if(((ucAttr & 0x3F) != AM_LFN) && !(ucAttr & AM_VOL))
            {
                for(iChar = 0; iChar < 11; iChar++)
                {
                    if(FfUpper(pucEntry[FF_DIR_NAME + iChar]) != pucName[iChar])
                    {
                        break;
                    }
                }
                if(iChar == 11)
                {
                    psFound->ulSector = sWalk.ulSector;
                    psFound->usOffset = sWalk.usOffset;
                    return FR_OK;
                }
            }
        }

        eResult = FfDirNext(psFs, &sWalk);
        if(eResult == FR_NO_FILE)
        {
            if(bWantFree && !psFree->ulSector)
            {
                eResult = FfDirGrow(psFs, &sWalk, psFree);
                if(eResult != FR_OK)
                {
                    return eResult;
                }
            }
            return FR_NO_FILE;
        }
        if(eResult != FR_OK)
        {
            return eResult;
        }
    }
}
