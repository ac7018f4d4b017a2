//*****************************************************************************
//
// file.cpp - Files: open, read, write, move, cut, sync and close.
//
// Each file has its own sector buffer for data; the volume's window serves
// the FAT and the directory. Changes reach the card in an order that keeps
// the volume consistent at every step: file data first, then the FAT (every
// copy), then the directory entry that makes the new size and chain
// visible. When a file shrinks the entry goes first and the FAT follows, so
// an interruption leaves at worst clusters that nothing uses.
//
// A file's position and its current cluster move together: ulCurClust is
// the cluster of the byte before the position, so reaching a cluster
// boundary is the moment to follow (or, when writing, extend) the chain.
//
//*****************************************************************************

#include "fatfs/ff_private.h"

//
// How f_write fills the buffer for a sector it is about to change.
//
typedef enum
{
    FF_FILL_READ,   // read it from the card
    FF_FILL_ZERO,   // new space past the end of the file
    FF_FILL_NONE    // it will be overwritten completely
} tFfFill;

static DWORD
FfClusterBytes(const FATFS *psFs)
{
    return (DWORD)psFs->ucClustSize * FF_SECTOR_SIZE;
}

//
// Writes the file's buffer back if it holds changes.
//
static FRESULT
FfFileFlush(FATFS *psFs, FIL *psFile)
{
    FRESULT eResult;

    if(!(psFile->ucFlags & FF_FILE_DIRTY))
    {
        return FR_OK;
    }
    eResult = FfDiskWrite(psFs, psFile->pucBuf, psFile->ulBufSector);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    psFile->ucFlags &= (BYTE)~FF_FILE_DIRTY;
    return FR_OK;
}

//
// Makes the file's buffer hold ulSector.
//
static FRESULT
FfFileLoad(FATFS *psFs, FIL *psFile, DWORD ulSector, tFfFill eFill)
{
    FRESULT eResult;

    if(psFile->ulBufSector == ulSector)
    {
        return FR_OK;
    }
    eResult = FfFileFlush(psFs, psFile);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    psFile->ulBufSector = FF_NO_SECTOR;
    if(eFill == FF_FILL_READ)
    {
        eResult = FfDiskRead(psFs, psFile->pucBuf, ulSector);
        if(eResult != FR_OK)
        {
            return eResult;
        }
    }
    else if(eFill == FF_FILL_ZERO)
    {
        FfMemSet(psFile->pucBuf, 0, FF_SECTOR_SIZE);
    }
    psFile->ulBufSector = ulSector;
    return FR_OK;
}

//
// The sector that holds the byte at the position. At a cluster boundary the
// chain is followed; with bExtend a chain that ends there grows by a
// cluster. ulCurClust changes only on success, so a failed step can be
// tried again.
//
static FRESULT
FfFileSector(FATFS *psFs, FIL *psFile, tBoolean bExtend, DWORD *pulSector)
{
    DWORD ulClust;
    FRESULT eResult;

    if((psFile->ulPos % FfClusterBytes(psFs)) == 0)
    {
        if(psFile->ulPos == 0)
        {
            ulClust = psFile->ulFirstClust;
            if(ulClust == 0)
            {
                if(!bExtend)
                {
                    return FR_INT_ERR;
                }
                eResult = FfChainExtend(psFs, 0, &ulClust);
                if(eResult != FR_OK)
                {
                    return eResult;
                }
                psFile->ulFirstClust = ulClust;
                psFile->ucFlags |= FF_FILE_MODIFIED;
            }
        }
        else
        {
            eResult = FfChainNext(psFs, psFile->ulCurClust, &ulClust);
            if(eResult != FR_OK)
            {
                return eResult;
            }
            if(ulClust == 0)
            {
                //
                // The chain ends before the file does: a damaged volume
                // when reading, room to grow when writing.
                //
                if(!bExtend)
                {
                    return FR_INT_ERR;
                }
                eResult = FfChainExtend(psFs, psFile->ulCurClust, &ulClust);
                if(eResult != FR_OK)
                {
                    return eResult;
                }
            }
        }
        psFile->ulCurClust = ulClust;
    }

    *pulSector = FfClusterSector(psFs, psFile->ulCurClust) +
                 (psFile->ulPos / FF_SECTOR_SIZE) % psFs->ucClustSize;
    return FR_OK;
}

//
// Sets the stamp of a change (get_fattime) on a directory entry.
//
static void
FfEntryStamp(BYTE *pucEntry, DWORD ulTime)
{
    FfStore16(pucEntry + FF_DIR_WRT_TIME, (WORD)ulTime);
    FfStore16(pucEntry + FF_DIR_WRT_DATE, (WORD)(ulTime >> 16));
}

//
// Brings the directory entry up to date with the file and writes it (and,
// before it, any FAT change pending in the window). An entry that already
// says it all is not written again.
//
static FRESULT
FfFileSyncEntry(FATFS *psFs, FIL *psFile)
{
    BYTE *pucEntry;
    DWORD ulTime;
    WORD usHigh;
    FRESULT eResult;

    eResult = FfWinMove(psFs, psFile->ulDirSector);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    pucEntry = psFs->pucWin + psFile->usDirOffset;
    ulTime = get_fattime();
    usHigh = (psFs->ucFsType == FS_FAT32) ?
                 (WORD)(psFile->ulFirstClust >> 16) : 0;

    if((FfLoad32(pucEntry + FF_DIR_SIZE) != psFile->ulSize) ||
       (FfLoad16(pucEntry + FF_DIR_CLUST_LO) != (WORD)psFile->ulFirstClust) ||
       (FfLoad16(pucEntry + FF_DIR_CLUST_HI) != usHigh) ||
       (FfLoad16(pucEntry + FF_DIR_WRT_TIME) != (WORD)ulTime) ||
       (FfLoad16(pucEntry + FF_DIR_WRT_DATE) != (WORD)(ulTime >> 16)) ||
       !(pucEntry[FF_DIR_ATTR] & AM_ARC))
    {
        FfStore32(pucEntry + FF_DIR_SIZE, psFile->ulSize);
        FfStore16(pucEntry + FF_DIR_CLUST_LO, (WORD)psFile->ulFirstClust);
        FfStore16(pucEntry + FF_DIR_CLUST_HI, usHigh);
        FfEntryStamp(pucEntry, ulTime);
        pucEntry[FF_DIR_ATTR] |= AM_ARC;
        psFs->ucWinDirty = 1;
    }

    eResult = FfWinSync(psFs);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    psFile->ucFlags &= (BYTE)~FF_FILE_MODIFIED;
    return FR_OK;
}

//
// Makes a new directory entry for a file of no length.
//
static void
FfEntryCreate(BYTE *pucEntry, const BYTE pucName[11], BYTE ucCase)
{
    DWORD ulTime;

    ulTime = get_fattime();
    FfMemSet(pucEntry, 0, FF_DIR_ENTRY_SIZE);
    FfMemCopy(pucEntry + FF_DIR_NAME, pucName, 11);
    pucEntry[FF_DIR_ATTR] = AM_ARC;
    pucEntry[FF_DIR_NTRES] = ucCase;
    FfStore16(pucEntry + FF_DIR_CRT_TIME, (WORD)ulTime);
    FfStore16(pucEntry + FF_DIR_CRT_DATE, (WORD)(ulTime >> 16));
    FfStore16(pucEntry + FF_DIR_ACC_DATE, (WORD)(ulTime >> 16));
    FfEntryStamp(pucEntry, ulTime);
}

FRESULT
f_open(FIL *psFile, const char *pcPath, BYTE ucMode)
{
    FATFS *psFs;
    tFfDirPos sFound;
    tFfDirPos sFree;
    BYTE pucName[11];
    BYTE *pucEntry;
    BYTE ucDrive;
    BYTE ucCase;
    BYTE ucCreate;
    tBoolean bModify;
    tBoolean bChanged;
    DWORD ulClust;
    DWORD ulSize;
    FRESULT eResult;

    if(!psFile)
    {
        return FR_INVALID_OBJECT;
    }
    psFile->ucFlags = 0;

    ucMode &= FA_READ | FA_WRITE | FA_CREATE_NEW | FA_CREATE_ALWAYS |
              FA_OPEN_ALWAYS;
    ucCreate = ucMode & (FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS);
    bModify = (ucMode & FA_WRITE) || ucCreate;

    eResult = FfNameParse(pcPath, &ucDrive, pucName, &ucCase);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    eResult = FfVolumeGet(ucDrive, bModify, &psFs);
    if(eResult != FR_OK)
    {
        return eResult;
    }

    bChanged = 0;
    eResult = FfDirFind(psFs, pucName, &sFound, ucCreate != 0, &sFree);
    if(eResult == FR_OK)
    {
        pucEntry = psFs->pucWin + sFound.usOffset;
        if(ucMode & FA_CREATE_NEW)
        {
            return FR_EXIST;
        }
        if(pucEntry[FF_DIR_ATTR] & AM_DIR)
        {
            return bModify ? FR_DENIED : FR_NO_FILE;
        }
        if(bModify && (pucEntry[FF_DIR_ATTR] & AM_RDO))
        {
            return FR_DENIED;
        }

        ulClust = FfLoad16(pucEntry + FF_DIR_CLUST_LO);
        if(psFs->ucFsType == FS_FAT32)
        {
            ulClust |= (DWORD)FfLoad16(pucEntry + FF_DIR_CLUST_HI) << 16;
        }
        ulSize = FfLoad32(pucEntry + FF_DIR_SIZE);

        //
        // A first cluster outside the volume, or a size that the volume
        // could not hold, is damage; refuse the file rather than discover it
        // half-way through.
        //
        if(((ulClust != 0) &&
            ((ulClust < 2) || (ulClust >= psFs->ulMaxClust))) ||
           ((uint64_t)ulSize >
            (uint64_t)(psFs->ulMaxClust - 2) * FfClusterBytes(psFs)))
        {
            return FR_INT_ERR;
        }

        if(ucMode & FA_CREATE_ALWAYS)
        {
            //
            // Empty the file: the entry lets go of the chain before the
            // chain is freed.
            //
            FfStore32(pucEntry + FF_DIR_SIZE, 0);
            FfStore16(pucEntry + FF_DIR_CLUST_LO, 0);
            FfStore16(pucEntry + FF_DIR_CLUST_HI, 0);
            FfEntryStamp(pucEntry, get_fattime());
            pucEntry[FF_DIR_ATTR] |= AM_ARC;
            psFs->ucWinDirty = 1;
            bChanged = 1;
            if(ulClust)
            {
                eResult = FfWinSync(psFs);
                if(eResult != FR_OK)
                {
                    return eResult;
                }
                eResult = FfChainFree(psFs, ulClust);
                if(eResult != FR_OK)
                {
                    return eResult;
                }

                //
                // The rewritten file takes the clusters it had.
                //
                psFs->ulLastClust = ulClust - 1;
            }
            ulClust = 0;
            ulSize = 0;
        }
    }
    else if(eResult == FR_NO_FILE)
    {
        if(!ucCreate)
        {
            return FR_NO_FILE;
        }
        if(!sFree.ulSector)
        {
            return FR_DENIED;
        }
        eResult = FfWinMove(psFs, sFree.ulSector);
        if(eResult != FR_OK)
        {
            return eResult;
        }
        FfEntryCreate(psFs->pucWin + sFree.usOffset, pucName, ucCase);
        psFs->ucWinDirty = 1;
        bChanged = 1;
        sFound = sFree;
        ulClust = 0;
        ulSize = 0;
    }
    else
    {
        return eResult;
    }

    //
    // A created or emptied file is on the card when f_open returns.
    //
    if(bChanged)
    {
        eResult = FfWinSync(psFs);
        if(eResult == FR_OK)
        {
            eResult = FfFsInfoSync(psFs);
        }
        if(eResult != FR_OK)
        {
            return eResult;
        }
    }

    psFile->usMountId = psFs->usMountId;
    psFile->ucDrive = ucDrive;
    psFile->ulPos = 0;
    psFile->ulSize = ulSize;
    psFile->ulFirstClust = ulClust;
    psFile->ulCurClust = 0;
    psFile->ulBufSector = FF_NO_SECTOR;
    psFile->ulDirSector = sFound.ulSector;
    psFile->usDirOffset = sFound.usOffset;
    psFile->usPad = 0;
    psFile->ucFlags = (BYTE)(FF_FILE_OPEN | (ucMode & (FA_READ | FA_WRITE)));
    return FR_OK;
}

FRESULT
f_read(FIL *psFile, void *pvBuffer, WORD usToRead, WORD *pusRead)
{
    FATFS *psFs;
    BYTE *pucDst = (BYTE *)pvBuffer;
    DWORD ulSector;
    DWORD ulSaved;
    DWORD ulLeft;
    DWORD ulChunk;
    DWORD ulInSector;
    FRESULT eResult;

    if(pusRead)
    {
        *pusRead = 0;
    }
    eResult = FfVolumeOfFile(psFile, &psFs);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    if(!(psFile->ucFlags & FA_READ))
    {
        return FR_DENIED;
    }

    ulLeft = psFile->ulSize - psFile->ulPos;
    if(ulLeft > usToRead)
    {
        ulLeft = usToRead;
    }

    while(ulLeft)
    {
        ulSaved = psFile->ulCurClust;
        eResult = FfFileSector(psFs, psFile, 0, &ulSector);
        if(eResult == FR_OK)
        {
            eResult = FfFileLoad(psFs, psFile, ulSector, FF_FILL_READ);
        }
        if(eResult != FR_OK)
        {
            psFile->ulCurClust = ulSaved;
            return eResult;
        }

        ulInSector = psFile->ulPos % FF_SECTOR_SIZE;
        ulChunk = FF_SECTOR_SIZE - ulInSector;
        if(ulChunk > ulLeft)
        {
            ulChunk = ulLeft;
        }
        FfMemCopy(pucDst, psFile->pucBuf + ulInSector, ulChunk);
        pucDst += ulChunk;
        psFile->ulPos += ulChunk;
        ulLeft -= ulChunk;
        if(pusRead)
        {
            *pusRead = (WORD)(*pusRead + ulChunk);
        }
    }
    return FR_OK;
}

FRESULT
f_write(FIL *psFile, const void *pvBuffer, WORD usToWrite, WORD *pusWritten)
{
    FATFS *psFs;
    const BYTE *pucSrc = (const BYTE *)pvBuffer;
    DWORD ulSector;
    DWORD ulSaved;
    DWORD ulLeft;
    DWORD ulChunk;
    DWORD ulInSector;
    tFfFill eFill;
    FRESULT eResult;

    if(pusWritten)
    {
        *pusWritten = 0;
    }
    eResult = FfVolumeOfFile(psFile, &psFs);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    if(!(psFile->ucFlags & FA_WRITE))
    {
        return FR_DENIED;
    }

    //
    // A file ends 1 byte short of 4 GB.
    //
    ulLeft = usToWrite;
    if(ulLeft > 0xFFFFFFFF - psFile->ulPos)
    {
        ulLeft = 0xFFFFFFFF - psFile->ulPos;
    }

    while(ulLeft)
    {
        ulInSector = psFile->ulPos % FF_SECTOR_SIZE;
        if((ulInSector == 0) && (ulLeft >= FF_SECTOR_SIZE))
        {
            eFill = FF_FILL_NONE;
        }
        else if(psFile->ulPos - ulInSector < psFile->ulSize)
        {
            eFill = FF_FILL_READ;
        }
        else
        {
            eFill = FF_FILL_ZERO;
        }

        ulSaved = psFile->ulCurClust;
        eResult = FfFileSector(psFs, psFile, 1, &ulSector);
        if(eResult == FR_OK)
        {
            eResult = FfFileLoad(psFs, psFile, ulSector, eFill);
        }
        if(eResult != FR_OK)
        {
            psFile->ulCurClust = ulSaved;
            return eResult;
        }

        ulChunk = FF_SECTOR_SIZE - ulInSector;
        if(ulChunk > ulLeft)
        {
            ulChunk = ulLeft;
        }
        FfMemCopy(psFile->pucBuf + ulInSector, pucSrc, ulChunk);
        psFile->ucFlags |= FF_FILE_DIRTY | FF_FILE_MODIFIED;
        pucSrc += ulChunk;
        psFile->ulPos += ulChunk;
        ulLeft -= ulChunk;
        if(psFile->ulPos > psFile->ulSize)
        {
            psFile->ulSize = psFile->ulPos;
        }
        if(pusWritten)
        {
            *pusWritten = (WORD)(*pusWritten + ulChunk);
        }
    }
    return FR_OK;
}

FRESULT
f_lseek(FIL *psFile, DWORD ulOffset)
{
    FATFS *psFs;
    DWORD ulClust;
    DWORD ulTarget;
    DWORD ulIndex;
    DWORD ulNext;
    FRESULT eResult;

    eResult = FfVolumeOfFile(psFile, &psFs);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    if(ulOffset > psFile->ulSize)
    {
        ulOffset = psFile->ulSize;
    }
    if(ulOffset == psFile->ulPos)
    {
        return FR_OK;
    }
    if(ulOffset == 0)
    {
        psFile->ulPos = 0;
        psFile->ulCurClust = 0;
        return FR_OK;
    }

    //
    // Walk to the cluster of byte ulOffset - 1: on from the current cluster
    // when the target is not behind it, else from the start. The file's
    // size was checked against the volume at open, so the walk is bounded.
    //
    ulTarget = (ulOffset - 1) / FfClusterBytes(psFs);
    if((psFile->ulPos != 0) &&
       ((psFile->ulPos - 1) / FfClusterBytes(psFs) <= ulTarget))
    {
        ulIndex = (psFile->ulPos - 1) / FfClusterBytes(psFs);
        ulClust = psFile->ulCurClust;
    }
    else
    {
        ulIndex = 0;
        ulClust = psFile->ulFirstClust;
        if(ulClust == 0)
        {
            return FR_INT_ERR;
        }
    }
    for(; ulIndex < ulTarget; ulIndex++)
    {
        eResult = FfChainNext(psFs, ulClust, &ulNext);
        if(eResult != FR_OK)
        {
            return eResult;
        }
        if(ulNext == 0)
        {
            return FR_INT_ERR;
        }
        ulClust = ulNext;
    }

    psFile->ulCurClust = ulClust;
    psFile->ulPos = ulOffset;
    return FR_OK;
}

FRESULT
f_truncate(FIL *psFile)
{
    FATFS *psFs;
    DWORD ulRest;
    FRESULT eResult;

    eResult = FfVolumeOfFile(psFile, &psFs);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    if(!(psFile->ucFlags & FA_WRITE))
    {
        return FR_DENIED;
    }
    if(psFile->ulPos >= psFile->ulSize)
    {
        return FR_OK;
    }

    //
    // The clusters past the new end: the whole chain when the file becomes
    // empty, else those after the current cluster.
    //
    if(psFile->ulPos == 0)
    {
        ulRest = psFile->ulFirstClust;
    }
    else
    {
        eResult = FfChainNext(psFs, psFile->ulCurClust, &ulRest);
        if(eResult != FR_OK)
        {
            return eResult;
        }
    }

    //
    // Data, then the entry with the new size, then the FAT.
    //
    eResult = FfFileFlush(psFs, psFile);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    psFile->ulSize = psFile->ulPos;
    if(psFile->ulPos == 0)
    {
        psFile->ulFirstClust = 0;
    }
    psFile->ucFlags |= FF_FILE_MODIFIED;
    eResult = FfFileSyncEntry(psFs, psFile);
    if(eResult != FR_OK)
    {
        return eResult;
    }

    if(ulRest)
    {
        if(psFile->ulPos != 0)
        {
            eResult = FfFatPut(psFs, psFile->ulCurClust,
                               FfEndOfChain(psFs));
            if(eResult != FR_OK)
            {
                return eResult;
            }
        }
        eResult = FfChainFree(psFs, ulRest);
    }
    return eResult;
}

FRESULT
f_sync(FIL *psFile)
{
    FATFS *psFs;
    FRESULT eResult;

    eResult = FfVolumeOfFile(psFile, &psFs);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    if(!(psFile->ucFlags & FA_WRITE))
    {
        return FR_OK;
    }

    eResult = FfFileFlush(psFs, psFile);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    if(psFile->ucFlags & FF_FILE_MODIFIED)
    {
        eResult = FfFileSyncEntry(psFs, psFile);
    }
    else
    {
        //
        // A cut leaves its FAT changes in the window.
        //
        eResult = FfWinSync(psFs);
    }
    if(eResult != FR_OK)
    {
        return eResult;
    }
    eResult = FfFsInfoSync(psFs);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    if(disk_ioctl(psFs->ucDrive, CTRL_SYNC, 0) != RES_OK)
    {
        return FR_RW_ERROR;
    }
    return FR_OK;
}

FRESULT
f_close(FIL *psFile)
{
    FRESULT eResult;

    eResult = f_sync(psFile);
    if(psFile && (eResult != FR_INVALID_OBJECT))
    {
        psFile->ucFlags = 0;
    }
    return eResult;
}
