//*****************************************************************************
//
// window.cpp - Sector access for the FAT kit: the volume's one-sector
// window over FAT and directory sectors, and the bounds check that keeps
// every transfer inside the mounted volume.
//
// The window is write-back: a changed FAT or directory sector stays in RAM
// until another sector is needed or the file is synced. That is what lets a
// run of FAT entry changes in one sector cost one write per FAT copy.
//
//*****************************************************************************

#include "fatfs/ff_private.h"

void
FfMemCopy(void *pvDst, const void *pvSrc, DWORD ulCount)
{
    BYTE *pucDst = (BYTE *)pvDst;
    const BYTE *pucSrc = (const BYTE *)pvSrc;

    while(ulCount--)
    {
        *pucDst++ = *pucSrc++;
    }
}

void
FfMemSet(void *pvDst, BYTE ucValue, DWORD ulCount)
{
    BYTE *pucDst = (BYTE *)pvDst;

    while(ulCount--)
    {
        *pucDst++ = ucValue;
    }
}

//
// True if ulSector lies inside the mounted volume. The geometry was checked
// at mount, so this only fails for a sector derived from damaged on-disk
// data that slipped past a closer check; it is the last line of defence.
//
static tBoolean
FfSectorInVolume(const FATFS *psFs, DWORD ulSector)
{
    return (ulSector >= psFs->ulVolBase) &&
           (ulSector - psFs->ulVolBase < psFs->ulVolSize);
}

FRESULT
FfDiskRead(FATFS *psFs, BYTE *pucBuf, DWORD ulSector)
{
    if(!FfSectorInVolume(psFs, ulSector))
    {
        return FR_INT_ERR;
    }
    if(disk_read(psFs->ucDrive, pucBuf, ulSector, 1) != RES_OK)
    {
        return FR_RW_ERROR;
    }
    return FR_OK;
}

FRESULT
FfDiskWrite(FATFS *psFs, const BYTE *pucBuf, DWORD ulSector)
{
    DRESULT eResult;

    if(!FfSectorInVolume(psFs, ulSector))
    {
        return FR_INT_ERR;
    }
    eResult = disk_write(psFs->ucDrive, pucBuf, ulSector, 1);
    if(eResult == RES_WRPRT)
    {
        return FR_WRITE_PROTECTED;
    }
    return (eResult == RES_OK) ? FR_OK : FR_RW_ERROR;
}

FRESULT
FfWinSync(FATFS *psFs)
{
    DWORD ulSector;
    FRESULT eResult;
    BYTE ucCopy;

    if(!psFs->ucWinDirty)
    {
        return FR_OK;
    }

    ulSector = psFs->ulWinSector;
    eResult = FfDiskWrite(psFs, psFs->pucWin, ulSector);
    if(eResult != FR_OK)
    {
        return eResult;
    }

    //
    // A FAT sector is mirrored into every further copy, each the same
    // distance on. The window stays dirty until all copies are written, so
    // a failed copy is tried again at the next sync.
    //
    if((ulSector >= psFs->ulFatBase) &&
       (ulSector - psFs->ulFatBase < psFs->ulFatSize))
    {
        for(ucCopy = 1; ucCopy < psFs->ucNumFats; ucCopy++)
        {
            ulSector += psFs->ulFatSize;
            eResult = FfDiskWrite(psFs, psFs->pucWin, ulSector);
            if(eResult != FR_OK)
            {
                return eResult;
            }
        }
    }

    psFs->ucWinDirty = 0;
    return FR_OK;
}

FRESULT
FfWinMove(FATFS *psFs, DWORD ulSector)
{
    FRESULT eResult;

    if(ulSector == psFs->ulWinSector)
    {
        return FR_OK;
    }

    eResult = FfWinSync(psFs);
    if(eResult != FR_OK)
    {
        return eResult;
    }

    eResult = FfDiskRead(psFs, psFs->pucWin, ulSector);
    if(eResult != FR_OK)
    {
        //
        // The buffer may hold part of the failed transfer.
        //
        psFs->ulWinSector = FF_NO_SECTOR;
        return eResult;
    }
    psFs->ulWinSector = ulSector;
    return FR_OK;
}
