//*****************************************************************************
//
// ff_private.h - What the parts of the FAT kit share among themselves: the
// sector window, FAT entries and chains, root directory entries, and the
// little-endian field access of on-disk records. Not for callers of the kit.
//
//*****************************************************************************

#ifndef KEYVANE_FATFS_FF_PRIVATE_H
#define KEYVANE_FATFS_FF_PRIVATE_H

#include "fatfs/ff.h"
#include "platform/hw_types.h"

//
// Marker of an empty window or file buffer. No volume reaches this sector.
//
inline constexpr DWORD FF_NO_SECTOR = 0xFFFFFFFF;

inline constexpr DWORD FF_SECTOR_SIZE = 512;

//
// A FAT32 entry holds 28 bits; the top four are reserved and kept.
//
inline constexpr DWORD FF_FAT32_MASK = 0x0FFFFFFF;

//
// The directory entry, 32 bytes.
//
inline constexpr DWORD FF_DIR_ENTRY_SIZE = 32;
inline constexpr DWORD FF_DIR_NAME = 0;        // 11 bytes, 8.3 padded with spaces
inline constexpr DWORD FF_DIR_ATTR = 11;
inline constexpr DWORD FF_DIR_NTRES = 12;      // case of the name's two parts
inline constexpr DWORD FF_DIR_CRT_TENTH = 13;
inline constexpr DWORD FF_DIR_CRT_TIME = 14;
inline constexpr DWORD FF_DIR_CRT_DATE = 16;
inline constexpr DWORD FF_DIR_ACC_DATE = 18;
inline constexpr DWORD FF_DIR_CLUST_HI = 20;
inline constexpr DWORD FF_DIR_WRT_TIME = 22;
inline constexpr DWORD FF_DIR_WRT_DATE = 24;
inline constexpr DWORD FF_DIR_CLUST_LO = 26;
inline constexpr DWORD FF_DIR_SIZE = 28;

inline constexpr BYTE FF_DIR_FREE = 0xE5; // first name byte of a deleted entry
inline constexpr BYTE FF_DIR_END = 0x00;  // first name byte past the last entry
inline constexpr BYTE FF_DIR_KANJI = 0x05; // stands for a real first byte 0xE5

inline constexpr BYTE FF_NTRES_LOWER_BASE = 0x08;
inline constexpr BYTE FF_NTRES_LOWER_EXT = 0x10;

//
// A directory may not hold more entries than this (the format's limit); it
// also bounds the walk of a FAT32 root chain.
//
inline constexpr DWORD FF_DIR_MAX_ENTRIES = 65536;

//
// State bits of FIL::ucFlags above the open-mode bits FA_READ and FA_WRITE.
//
inline constexpr BYTE FF_FILE_MODIFIED = 0x20; // directory entry needs updating
inline constexpr BYTE FF_FILE_DIRTY = 0x40;    // pucBuf differs from the card
inline constexpr BYTE FF_FILE_OPEN = 0x80;

//*****************************************************************************
//
// Little-endian fields of on-disk records.
//
//*****************************************************************************
inline WORD
FfLoad16(const BYTE *pucPtr)
{
    return (WORD)(pucPtr[0] | (pucPtr[1] << 8));
}

inline DWORD
FfLoad32(const BYTE *pucPtr)
{
    return (DWORD)pucPtr[0] | ((DWORD)pucPtr[1] << 8) |
           ((DWORD)pucPtr[2] << 16) | ((DWORD)pucPtr[3] << 24);
}

inline void
FfStore16(BYTE *pucPtr, WORD usValue)
{
    pucPtr[0] = (BYTE)usValue;
    pucPtr[1] = (BYTE)(usValue >> 8);
}

inline void
FfStore32(BYTE *pucPtr, DWORD ulValue)
{
    pucPtr[0] = (BYTE)ulValue;
    pucPtr[1] = (BYTE)(ulValue >> 8);
    pucPtr[2] = (BYTE)(ulValue >> 16);
    pucPtr[3] = (BYTE)(ulValue >> 24);
}

void FfMemCopy(void *pvDst, const void *pvSrc, DWORD ulCount);
void FfMemSet(void *pvDst, BYTE ucValue, DWORD ulCount);

//*****************************************************************************
//
// Sector access (window.cpp). Every sector the kit reads or writes after
// mounting goes through FfDiskRead/FfDiskWrite, which refuse a sector
// outside the volume with FR_INT_ERR.
//
//*****************************************************************************
FRESULT FfDiskRead(FATFS *psFs, BYTE *pucBuf, DWORD ulSector);
FRESULT FfDiskWrite(FATFS *psFs, const BYTE *pucBuf, DWORD ulSector);

//
// Writes the window back if it changed; a FAT sector goes to every FAT copy.
//
FRESULT FfWinSync(FATFS *psFs);

//
// Makes the window hold ulSector (writing back the previous one first).
//
FRESULT FfWinMove(FATFS *psFs, DWORD ulSector);

//*****************************************************************************
//
// Volumes (volume.cpp).
//
//*****************************************************************************

//
// The work area of ucDrive, mounted (again if the disk layer lost it).
// bWrite asks for a writable medium.
//
FRESULT FfVolumeGet(BYTE ucDrive, tBoolean bWrite, FATFS **ppsFs);

//
// The work area of an open file, if the file is still valid.
//
FRESULT FfVolumeOfFile(const FIL *psFile, FATFS **ppsFs);

//
// Writes the FAT32 free-space record if it changed.
//
FRESULT FfFsInfoSync(FATFS *psFs);

//*****************************************************************************
//
// FAT entries and cluster chains (fat.cpp). Each takes only cluster
// numbers 2..ulMaxClust-1 and gives FR_INT_ERR for any other.
//
//*****************************************************************************
DWORD FfClusterSector(const FATFS *psFs, DWORD ulClust);

//
// The end-of-chain value the kit writes.
//
DWORD FfEndOfChain(const FATFS *psFs);

FRESULT FfFatGet(FATFS *psFs, DWORD ulClust, DWORD *pulValue);
FRESULT FfFatPut(FATFS *psFs, DWORD ulClust, DWORD ulValue);

//
// The cluster after ulClust in its chain; 0 at the end of the chain.
// A free, reserved, bad or out-of-range link is FR_INT_ERR.
//
FRESULT FfChainNext(FATFS *psFs, DWORD ulClust, DWORD *pulNext);

//
// A free cluster, not yet taken; FR_DENIED when the volume is full.
//
FRESULT FfChainFindFree(FATFS *psFs, DWORD *pulClust);

//
// Takes the free cluster ulClust as the new end of the chain ending at
// ulPrev (0: a new chain).
//
FRESULT FfChainLink(FATFS *psFs, DWORD ulPrev, DWORD ulClust);

//
// FfChainFindFree then FfChainLink.
//
FRESULT FfChainExtend(FATFS *psFs, DWORD ulPrev, DWORD *pulClust);

//
// Frees the chain that starts at ulClust.
//
FRESULT FfChainFree(FATFS *psFs, DWORD ulClust);

//*****************************************************************************
//
// Root directory and names (dir.cpp).
//
//*****************************************************************************

//
// Where a directory entry lives.
//
typedef struct
{
    DWORD ulSector;  // 0: none (no root directory sector is sector 0)
    WORD usOffset;
} tFfDirPos;

//
// Splits pcPath into the drive and the 11-byte 8.3 name of a root entry,
// upper case, with the case bits for FF_DIR_NTRES.
//
FRESULT FfNameParse(const char *pcPath, BYTE *pucDrive, BYTE pucName[11],
                    BYTE *pucCase);

//
// Looks for pucName in the root directory. FR_OK with psFound, or
// FR_NO_FILE; with bWantFree a free slot comes back in psFree when the name
// is missing (a FAT32 root grows by a cluster if it must; FR_DENIED when the
// directory is full).
//
FRESULT FfDirFind(FATFS *psFs, const BYTE pucName[11], tFfDirPos *psFound,
                  tBoolean bWantFree, tFfDirPos *psFree);

#endif // KEYVANE_FATFS_FF_PRIVATE_H
