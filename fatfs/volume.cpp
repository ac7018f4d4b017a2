//*****************************************************************************
//
// volume.cpp - Registering work areas and mounting a FAT volume: finding the
// boot sector (at sector 0, or in the first FAT partition of a partition
// table), checking its parameters, and the FAT32 free-space record.
//
// The boot sector is the first thing read from a card that may be damaged
// or hostile, and every later sector number is derived from it. So each
// field the kit relies on is checked here, once, against the others and
// against the card: after a successful mount every FAT entry, root
// directory sector and data cluster lies inside the volume.
//
//*****************************************************************************

#include "fatfs/ff_private.h"

//
// Drives the kit serves: only drive 0, the SD card.
//
#define FF_DRIVES 1

static FATFS *g_psFfVolume[FF_DRIVES];

//
// Mount counter; files carry the value of their mount.
//
static WORD g_usFfMountId;

//
// Offsets in the boot sector.
//
#define BPB_BYTES_PER_SEC 11
#define BPB_SEC_PER_CLUS 13
#define BPB_RSVD_SEC_CNT 14
#define BPB_NUM_FATS 16
#define BPB_ROOT_ENT_CNT 17
#define BPB_TOT_SEC16 19
#define BPB_FAT_SZ16 22
#define BPB_TOT_SEC32 32
#define BPB_FAT_SZ32 36
#define BPB_EXT_FLAGS 40
#define BPB_FS_VER 42
#define BPB_ROOT_CLUS 44
#define BPB_FS_INFO 48
#define BOOT_SIGNATURE 510

//
// Bits of BPB_EXT_FLAGS: with MIRROR_OFF only the ACTIVE FAT is in use.
//
#define EXT_FLAGS_MIRROR_OFF 0x0080
#define EXT_FLAGS_ACTIVE 0x000F

//
// The partition table: four 16-byte entries.
//
#define MBR_TABLE 446
#define MBR_ENTRY_SIZE 16
#define MBR_ENTRY_TYPE 4
#define MBR_ENTRY_START 8
#define MBR_ENTRY_SIZE_FIELD 12

//
// The FAT32 free-space record (FSInfo).
//
#define FSI_LEAD_SIG 0
#define FSI_STRUC_SIG 484
#define FSI_FREE_COUNT 488
#define FSI_NXT_FREE 492
#define FSI_TRAIL_SIG 508
#define FSI_LEAD_VALUE 0x41615252
#define FSI_STRUC_VALUE 0x61417272
#define FSI_TRAIL_VALUE 0xAA550000

//
// FAT types by cluster count, the format's one rule.
//
#define FAT12_MAX_CLUSTERS 4084
#define FAT16_MAX_CLUSTERS 65524

//
// FAT32 cluster numbers from 0x0FFFFFF7 up are markers, not clusters.
//
#define FAT32_MAX_CLUSTERS (0x0FFFFFF7 - 2)

//
// The free count or hint of the free-space record is unknown.
//
#define FSI_UNKNOWN 0xFFFFFFFF

//
// Partition types of FAT volumes.
//
static tBoolean
FfIsFatPartition(BYTE ucType)
{
    switch(ucType)
    {
        case 0x01: // FAT12
        case 0x04: // FAT16, below 32 MB
        case 0x06: // FAT16
        case 0x0B: // FAT32
        case 0x0C: // FAT32, addressed by LBA
        case 0x0E: // FAT16, addressed by LBA
            return 1;
        default:
            return 0;
    }
}

//
// Reads a sector for the mount, before the volume's bounds are known.
//
static FRESULT
FfMountRead(FATFS *psFs, DWORD ulSector)
{
    psFs->ulWinSector = FF_NO_SECTOR;
    psFs->ucWinDirty = 0;
    if(disk_read(psFs->ucDrive, psFs->pucWin, ulSector, 1) != RES_OK)
    {
        return FR_RW_ERROR;
    }
    psFs->ulWinSector = ulSector;
    return FR_OK;
}

//
// Reads the FAT32 free-space record; a record with a wrong signature or
// values out of range is left alone: the free count becomes unknown and
// the record is never written.
//
static FRESULT
FfFsInfoLoad(FATFS *psFs, DWORD ulSector)
{
    const BYTE *pucWin = psFs->pucWin;
    DWORD ulFree;
    DWORD ulNext;
    FRESULT eResult;

    psFs->ulFsiSector = 0;
    psFs->ulFreeClust = FSI_UNKNOWN;

    eResult = FfMountRead(psFs, ulSector);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    if((FfLoad32(pucWin + FSI_LEAD_SIG) != FSI_LEAD_VALUE) ||
       (FfLoad32(pucWin + FSI_STRUC_SIG) != FSI_STRUC_VALUE) ||
       (FfLoad32(pucWin + FSI_TRAIL_SIG) != FSI_TRAIL_VALUE))
    {
        return FR_OK;
    }

    psFs->ulFsiSector = ulSector;
    ulFree = FfLoad32(pucWin + FSI_FREE_COUNT);
    if(ulFree <= psFs->ulMaxClust - 2)
    {
        psFs->ulFreeClust = ulFree;
    }
    //
    // The hint is where to start looking; the search starts after the
    // last cluster taken.
    //
    ulNext = FfLoad32(pucWin + FSI_NXT_FREE);
    if((ulNext >= 2) && (ulNext < psFs->ulMaxClust))
    {
        psFs->ulLastClust = ulNext - 1;
    }
    return FR_OK;
}

//
// Checks the boot sector in the window as that of a volume at ulBase with
// room for ulLimit sectors, and takes its geometry. FR_NO_FILESYSTEM for
// anything that is not a consistent FAT volume.
//
static FRESULT
FfVolumeCheck(FATFS *psFs, DWORD ulBase, DWORD ulLimit)
{
    const BYTE *pucWin = psFs->pucWin;
    DWORD ulClustSize;
    DWORD ulReserved;
    DWORD ulNumFats;
    DWORD ulRootEntries;
    DWORD ulRootSectors;
    DWORD ulTotal;
    DWORD ulFatSize;
    DWORD ulClusters;
    DWORD ulExtFlags;
    DWORD ulFsInfo;
    uint64_t ullMeta;
    uint64_t ullFatBytes;
    BYTE ucType;

    if(FfLoad16(pucWin + BOOT_SIGNATURE) != 0xAA55)
    {
        return FR_NO_FILESYSTEM;
    }

    //
    // A boot sector starts with a jump over the parameter block.
    //
    if((pucWin[0] != 0xEB) && (pucWin[0] != 0xE9) && (pucWin[0] != 0xE8))
    {
        return FR_NO_FILESYSTEM;
    }

    //
    // Only 512-byte sectors: the window, the file buffers and the card all
    // work in those.
    //
    if(FfLoad16(pucWin + BPB_BYTES_PER_SEC) != FF_SECTOR_SIZE)
    {
        return FR_NO_FILESYSTEM;
    }

    ulClustSize = pucWin[BPB_SEC_PER_CLUS];
    if((ulClustSize == 0) || (ulClustSize & (ulClustSize - 1)))
    {
        return FR_NO_FILESYSTEM;
    }

    ulReserved = FfLoad16(pucWin + BPB_RSVD_SEC_CNT);
    ulNumFats = pucWin[BPB_NUM_FATS];
    ulRootEntries = FfLoad16(pucWin + BPB_ROOT_ENT_CNT);
    ulTotal = FfLoad16(pucWin + BPB_TOT_SEC16);
    if(ulTotal == 0)
    {
        ulTotal = FfLoad32(pucWin + BPB_TOT_SEC32);
    }
    ulFatSize = FfLoad16(pucWin + BPB_FAT_SZ16);
    if(ulFatSize == 0)
    {
        ulFatSize = FfLoad32(pucWin + BPB_FAT_SZ32);
    }
    //
    // One FAT, or two: the format allows more in name only, and no tool
    // makes them.
    //
    if((ulReserved == 0) || (ulNumFats == 0) || (ulNumFats > 2) ||
       (ulFatSize == 0))
    {
        return FR_NO_FILESYSTEM;
    }

    //
    // The volume must fit in its partition (or on the card), and its
    // metadata in the volume with room for at least one cluster.
    //
    if((ulTotal == 0) || (ulTotal > ulLimit))
    {
        return FR_NO_FILESYSTEM;
    }
    ulRootSectors = (ulRootEntries * FF_DIR_ENTRY_SIZE + FF_SECTOR_SIZE - 1) /
                    FF_SECTOR_SIZE;
    ullMeta = (uint64_t)ulReserved + (uint64_t)ulNumFats * ulFatSize +
              ulRootSectors;
    if(ullMeta >= ulTotal)
    {
        return FR_NO_FILESYSTEM;
    }
    ulClusters = (ulTotal - (DWORD)ullMeta) / ulClustSize;
    if(ulClusters == 0)
    {
        return FR_NO_FILESYSTEM;
    }

    if(ulClusters <= FAT12_MAX_CLUSTERS)
    {
        ucType = FS_FAT12;
        ullFatBytes = ((uint64_t)(ulClusters + 2) * 3 + 1) / 2;
    }
    else if(ulClusters <= FAT16_MAX_CLUSTERS)
    {
        ucType = FS_FAT16;
        ullFatBytes = (uint64_t)(ulClusters + 2) * 2;
    }
    else
    {
        ucType = FS_FAT32;
        ullFatBytes = (uint64_t)(ulClusters + 2) * 4;
        if(ulClusters > FAT32_MAX_CLUSTERS)
        {
            return FR_NO_FILESYSTEM;
        }
    }

    //
    // Every cluster needs its FAT entry inside one FAT.
    //
    if(ullFatBytes > (uint64_t)ulFatSize * FF_SECTOR_SIZE)
    {
        return FR_NO_FILESYSTEM;
    }

    psFs->ucFsType = 0;
    psFs->ucClustSize = (BYTE)ulClustSize;
    psFs->ucNumFats = (BYTE)ulNumFats;
    psFs->ucFsiDirty = 0;
    psFs->ulVolBase = ulBase;
    psFs->ulVolSize = ulTotal;
    psFs->ulFatBase = ulBase + ulReserved;
    psFs->ulFatSize = ulFatSize;
    psFs->ulDataBase = ulBase + (DWORD)ullMeta;
    psFs->ulMaxClust = ulClusters + 2;
    psFs->ulLastClust = 1;
    psFs->ulFreeClust = FSI_UNKNOWN;
    psFs->ulFsiSector = 0;

    if(ucType == FS_FAT32)
    {
        //
        // A FAT32 root lives in a cluster chain; there is no fixed root
        // region, no 16-bit FAT size, and only version 0.0 is known.
        //
        if((ulRootEntries != 0) || (FfLoad16(pucWin + BPB_FAT_SZ16) != 0) ||
           (FfLoad16(pucWin + BPB_FS_VER) != 0))
        {
            return FR_NO_FILESYSTEM;
        }
        psFs->ulDirBase = FfLoad32(pucWin + BPB_ROOT_CLUS);
        if((psFs->ulDirBase < 2) || (psFs->ulDirBase >= psFs->ulMaxClust))
        {
            return FR_NO_FILESYSTEM;
        }
        psFs->usRootEntries = 0;

        ulExtFlags = FfLoad16(pucWin + BPB_EXT_FLAGS);
        if(ulExtFlags & EXT_FLAGS_MIRROR_OFF)
        {
            if((ulExtFlags & EXT_FLAGS_ACTIVE) >= ulNumFats)
            {
                return FR_NO_FILESYSTEM;
            }
            psFs->ulFatBase += (ulExtFlags & EXT_FLAGS_ACTIVE) * ulFatSize;
            psFs->ucNumFats = 1;
        }

        ulFsInfo = FfLoad16(pucWin + BPB_FS_INFO);
        psFs->ucFsType = ucType;
        if((ulFsInfo >= 1) && (ulFsInfo < ulReserved))
        {
            return FfFsInfoLoad(psFs, ulBase + ulFsInfo);
        }
        return FR_OK;
    }

    if(ulRootEntries == 0)
    {
        return FR_NO_FILESYSTEM;
    }
    psFs->usRootEntries = (WORD)ulRootEntries;
    psFs->ulDirBase = psFs->ulFatBase + ulNumFats * ulFatSize;
    psFs->ucFsType = ucType;
    return FR_OK;
}

//
// Mounts the volume of the drive: a boot sector at sector 0, or else the
// first FAT partition of the partition table there.
//
static FRESULT
FfMount(FATFS *psFs, BYTE ucDrive, tBoolean bWrite)
{
    DSTATUS ucStatus;
    DWORD ulCardSectors;
    DWORD ulStart;
    DWORD ulSize;
    FRESULT eResult;
    const BYTE *pucEntry;
    int iEntry;

    psFs->ucFsType = 0;
    psFs->ucDrive = ucDrive;
    psFs->ulWinSector = FF_NO_SECTOR;
    psFs->ucWinDirty = 0;

    ucStatus = disk_initialize(ucDrive);
    if(ucStatus & (STA_NOINIT | STA_NODISK))
    {
        return FR_NOT_READY;
    }
    if(bWrite && (ucStatus & STA_PROTECT))
    {
        return FR_WRITE_PROTECTED;
    }

    //
    // The card's size bounds the volume when the disk layer knows it.
    //
    ulCardSectors = 0;
    if((disk_ioctl(ucDrive, GET_SECTOR_COUNT, &ulCardSectors) != RES_OK) ||
       (ulCardSectors == 0))
    {
        ulCardSectors = 0xFFFFFFFF;
    }

    eResult = FfMountRead(psFs, 0);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    eResult = FfVolumeCheck(psFs, 0, ulCardSectors);
    if(eResult != FR_NO_FILESYSTEM)
    {
        return eResult;
    }

    //
    // Not a boot sector: a partition table, if it has the signature and a
    // FAT partition that lies on the card. The window still holds sector 0.
    //
    if(FfLoad16(psFs->pucWin + BOOT_SIGNATURE) != 0xAA55)
    {
        return FR_NO_FILESYSTEM;
    }
    for(iEntry = 0; iEntry < 4; iEntry++)
    {
        pucEntry = psFs->pucWin + MBR_TABLE + iEntry * MBR_ENTRY_SIZE;
        if(FfIsFatPartition(pucEntry[MBR_ENTRY_TYPE]))
        {
            break;
        }
    }
    if(iEntry == 4)
    {
        return FR_NO_FILESYSTEM;
    }
    ulStart = FfLoad32(pucEntry + MBR_ENTRY_START);
    ulSize = FfLoad32(pucEntry + MBR_ENTRY_SIZE_FIELD);
    if((ulStart == 0) || (ulSize == 0) || (ulStart > ulCardSectors) ||
       (ulSize > ulCardSectors - ulStart))
    {
        return FR_NO_FILESYSTEM;
    }

    eResult = FfMountRead(psFs, ulStart);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    return FfVolumeCheck(psFs, ulStart, ulSize);
}

FRESULT
f_mount(BYTE ucDrive, FATFS *psFs)
{
    if(ucDrive >= FF_DRIVES)
    {
        return FR_INVALID_DRIVE;
    }

    //
    // Unmounting the old work area invalidates its files: their mount id no
    // longer matches a mounted volume.
    //
    if(g_psFfVolume[ucDrive])
    {
        g_psFfVolume[ucDrive]->ucFsType = 0;
    }
    if(psFs)
    {
        psFs->ucFsType = 0;
        psFs->ucWinDirty = 0;
        psFs->ulWinSector = FF_NO_SECTOR;
    }
    g_psFfVolume[ucDrive] = psFs;
    return FR_OK;
}

FRESULT
FfVolumeGet(BYTE ucDrive, tBoolean bWrite, FATFS **ppsFs)
{
    FATFS *psFs;
    DSTATUS ucStatus;
    FRESULT eResult;

    *ppsFs = 0;
    if(ucDrive >= FF_DRIVES)
    {
        return FR_INVALID_DRIVE;
    }
    psFs = g_psFfVolume[ucDrive];
    if(!psFs)
    {
        return FR_NOT_ENABLED;
    }

    if(psFs->ucFsType)
    {
        ucStatus = disk_status(ucDrive);
        if(!(ucStatus & STA_NOINIT))
        {
            if(bWrite && (ucStatus & STA_PROTECT))
            {
                return FR_WRITE_PROTECTED;
            }
            *ppsFs = psFs;
            return FR_OK;
        }
    }

    eResult = FfMount(psFs, ucDrive, bWrite);
    if(eResult != FR_OK)
    {
        psFs->ucFsType = 0;
        psFs->ulWinSector = FF_NO_SECTOR;
        return eResult;
    }
    g_usFfMountId++;
    if(g_usFfMountId == 0)
    {
        g_usFfMountId = 1;
    }
    psFs->usMountId = g_usFfMountId;
    *ppsFs = psFs;
    return FR_OK;
}

FRESULT
FfVolumeOfFile(const FIL *psFile, FATFS **ppsFs)
{
    FATFS *psFs;

    *ppsFs = 0;
    if(!psFile || !(psFile->ucFlags & FF_FILE_OPEN) ||
       (psFile->ucDrive >= FF_DRIVES))
    {
        return FR_INVALID_OBJECT;
    }
    psFs = g_psFfVolume[psFile->ucDrive];
    if(!psFs || !psFs->ucFsType || (psFs->usMountId != psFile->usMountId))
    {
        return FR_INVALID_OBJECT;
    }
    if(disk_status(psFile->ucDrive) & STA_NOINIT)
    {
        return FR_NOT_READY;
    }
    *ppsFs = psFs;
    return FR_OK;
}

FRESULT
FfFsInfoSync(FATFS *psFs)
{
    BYTE *pucWin;
    FRESULT eResult;

    if(!psFs->ucFsiDirty || !psFs->ulFsiSector)
    {
        psFs->ucFsiDirty = 0;
        return FR_OK;
    }

    eResult = FfWinMove(psFs, psFs->ulFsiSector);
    if(eResult != FR_OK)
    {
        return eResult;
    }
    pucWin = psFs->pucWin;

    //
    // The record was valid at mount; if something has overwritten it since,
    // leave it to the next check of the volume.
    //
    if((FfLoad32(pucWin + FSI_LEAD_SIG) == FSI_LEAD_VALUE) &&
       (FfLoad32(pucWin + FSI_STRUC_SIG) == FSI_STRUC_VALUE) &&
       (FfLoad32(pucWin + FSI_TRAIL_SIG) == FSI_TRAIL_VALUE))
    {
        FfStore32(pucWin + FSI_FREE_COUNT, psFs->ulFreeClust);
        FfStore32(pucWin + FSI_NXT_FREE,
                  (psFs->ulLastClust + 1 < psFs->ulMaxClust) ?
                      psFs->ulLastClust + 1 : 2);
        psFs->ucWinDirty = 1;
    }
    eResult = FfWinSync(psFs);
    if(eResult == FR_OK)
    {
        psFs->ucFsiDirty = 0;
    }
    return eResult;
}
