//*****************************************************************************
//
// ff.h - The FAT file-system kit: files in the root directory of a FAT12,
// FAT16 or FAT32 volume on drive 0, reached through the disk layer of
// drivers/diskio.h.
//
// What the kit offers:
//  - volumes on a card with a partition table (the first partition of a FAT
//    type) or without one (boot sector at sector 0); 512-byte sectors only;
//  - the root directory only; 8.3 names, matched without regard to case;
//    long-name entries, volume labels and deleted entries are skipped (a
//    long name is not matched, its 8.3 alias is);
//  - reading a file, writing (creating, emptying, overwriting in place,
//    extending), cutting a file at the current position, and moving the
//    read/write position within the file.
//
// What it checks: every field of the boot sector that the kit relies on,
// every cluster number it takes from the FAT or a directory entry, and the
// length of every chain it walks. A damaged or hostile card gives
// FR_NO_FILESYSTEM (at mount) or FR_INT_ERR (later); it never makes the kit
// loop or touch a sector outside the volume.
//
// The volume is mounted on the first f_open after f_mount, and again when
// the disk layer reports the drive as not initialised.
//
// Nothing here allocates memory: the caller owns the FATFS work area (one
// per run) and each FIL (typically on its stack).
//
//*****************************************************************************

#ifndef KEYVANE_FATFS_FF_H
#define KEYVANE_FATFS_FF_H

#include <stdint.h>

#include "drivers/diskio.h"

//
// Results of the f_ calls. 0 is success; the order of FR_OK to
// FR_MKFS_ABORTED is the classic one. FR_DISK_ERR is another name for
// FR_RW_ERROR; FR_INT_ERR is our addition, for a volume whose structures
// contradict themselves (a chain that loops or leaves the volume).
//
typedef enum
{
    FR_OK = 0,           // done
    FR_NOT_READY,        // the drive could not be initialised
    FR_NO_FILE,          // no such file in the root directory
    FR_NO_PATH,          // the path names a sub-directory
    FR_INVALID_NAME,     // not a valid 8.3 name
    FR_INVALID_DRIVE,    // a drive other than 0
    FR_DENIED,           // read-only file, a directory, wrong open mode,
                         // directory or volume full
    FR_EXIST,            // FA_CREATE_NEW and the file exists
    FR_RW_ERROR,         // the disk layer reported a failure
    FR_WRITE_PROTECTED,  // the medium is write-protected
    FR_NOT_ENABLED,      // no work area registered for the drive
    FR_NO_FILESYSTEM,    // no valid FAT volume on the drive
    FR_INVALID_OBJECT,   // the FIL is not open, or its volume was remounted
    FR_MKFS_ABORTED,     // not produced by this kit (it does not format)
    FR_INT_ERR,          // the volume's structures are inconsistent
    FR_DISK_ERR = FR_RW_ERROR
} FRESULT;

//
// Open modes of f_open, combined with OR. Without a creation flag
// (FA_OPEN_EXISTING) the file must exist.
//
inline constexpr BYTE FA_OPEN_EXISTING = 0x00;
inline constexpr BYTE FA_READ = 0x01;
inline constexpr BYTE FA_WRITE = 0x02;
inline constexpr BYTE FA_CREATE_NEW = 0x04;    // create; FR_EXIST if it exists
inline constexpr BYTE FA_CREATE_ALWAYS = 0x08; // create, or empty an existing file
inline constexpr BYTE FA_OPEN_ALWAYS = 0x10;   // open, or create if missing

//
// File attribute bits of a directory entry.
//
inline constexpr BYTE AM_RDO = 0x01; // read only
inline constexpr BYTE AM_HID = 0x02; // hidden
inline constexpr BYTE AM_SYS = 0x04; // system
inline constexpr BYTE AM_VOL = 0x08; // volume label
inline constexpr BYTE AM_LFN = 0x0F; // long-name entry (all four above)
inline constexpr BYTE AM_DIR = 0x10; // directory
inline constexpr BYTE AM_ARC = 0x20; // archive

//
// The volume work area: the geometry of the mounted volume and one sector
// window for FAT and directory sectors. A field is meaningful only while
// ucFsType is not 0.
//
typedef struct
{
    BYTE ucFsType;       // 0 not mounted, else FS_FAT12/FS_FAT16/FS_FAT32
    BYTE ucDrive;        // drive number given to the disk layer
    BYTE ucClustSize;    // sectors per cluster, a power of two
    BYTE ucNumFats;      // FAT copies that are written (1 when mirroring is off)
    BYTE ucWinDirty;     // the window differs from its sector on the card
    BYTE ucFsiDirty;     // the FAT32 free-space record needs writing
    WORD usMountId;      // changes at every mount; FIL objects carry it
    WORD usRootEntries;  // FAT12/16: entries in the fixed root directory
    WORD usPad;
    DWORD ulVolBase;     // first sector of the volume
    DWORD ulVolSize;     // sectors in the volume
    DWORD ulFatBase;     // first sector of the first FAT in use
    DWORD ulFatSize;     // sectors per FAT
    DWORD ulDirBase;     // FAT12/16: first root sector; FAT32: root cluster
    DWORD ulDataBase;    // first sector of cluster 2
    DWORD ulMaxClust;    // clusters + 2: valid clusters are 2..ulMaxClust-1
    DWORD ulLastClust;   // where the search for a free cluster starts
    DWORD ulFreeClust;   // FAT32: free clusters, or 0xFFFFFFFF if unknown
    DWORD ulFsiSector;   // FAT32: the free-space record's sector, or 0
    DWORD ulWinSector;   // sector held in pucWin, or 0xFFFFFFFF
    BYTE pucWin[512];
} FATFS;

inline constexpr BYTE FS_FAT12 = 1;
inline constexpr BYTE FS_FAT16 = 2;
inline constexpr BYTE FS_FAT32 = 3;

//
// An open file. It refers to its volume by drive number and mount id (not
// by pointer), which keeps it small and lets a remount invalidate it. Its
// own sector buffer holds file data, so reading and writing a file does not
// disturb the volume's window.
//
typedef struct
{
    WORD usMountId;      // the mount this file was opened under
    BYTE ucDrive;
    BYTE ucFlags;        // FA_READ, FA_WRITE and the kit's state bits
    DWORD ulPos;         // read/write position
    DWORD ulSize;        // file size
    DWORD ulFirstClust;  // first cluster, 0 for an empty file
    DWORD ulCurClust;    // cluster of byte ulPos - 1 (0 when ulPos is 0)
    DWORD ulBufSector;   // sector held in pucBuf, or 0xFFFFFFFF
    DWORD ulDirSector;   // sector of the directory entry
    WORD usDirOffset;    // byte offset of the entry in that sector
    WORD usPad;
    BYTE pucBuf[512];
} FIL;

//
// The panel's single 1536-byte stack carries a FIL during a code change;
// keep it at one sector plus a few words.
//
static_assert(sizeof(FIL) <= 548, "FIL must stay within the stack budget");

//
// Registers (or, with a null pointer, withdraws) the work area of a drive.
// Touches no sector: the volume is mounted by the next f_open. Any file
// open on the drive becomes invalid.
//
FRESULT f_mount(BYTE ucDrive, FATFS *psFs);

//
// Opens pcPath ("/key.txt", "key.txt" or "0:/key.txt") in the root
// directory of drive 0. ucMode is FA_READ and/or FA_WRITE with at most one
// of the creation flags; the position starts at 0 (an existing file opened
// for writing keeps its content until it is written or cut). On failure no
// file is open.
//
FRESULT f_open(FIL *psFile, const char *pcPath, BYTE ucMode);

//
// Reads up to usToRead bytes at the position; *pusRead tells how many (fewer
// at the end of the file).
//
FRESULT f_read(FIL *psFile, void *pvBuffer, WORD usToRead, WORD *pusRead);

//
// Writes usToWrite bytes at the position, extending the file as needed.
// The data reaches the card at the latest by f_sync or f_close. A full
// volume gives FR_DENIED, with *pusWritten the bytes that did fit.
//
FRESULT f_write(FIL *psFile, const void *pvBuffer, WORD usToWrite,
                WORD *pusWritten);

//
// Moves the position to ulOffset, at most the file size.
//
FRESULT f_lseek(FIL *psFile, DWORD ulOffset);

//
// Cuts the file at the position: the size becomes the position and the
// clusters beyond it are freed. The data written so far goes to the card
// first, then the directory entry with the new size, and only then is the
// FAT changed (at the next f_sync or f_close), so a power loss in between
// leaves at worst lost clusters, never a file that claims data it lacks.
// Nothing is written when the position is already the size.
//
FRESULT f_truncate(FIL *psFile);

//
// Writes everything pending for the file: its data, the FAT (every copy),
// the directory entry (size, first cluster, get_fattime's stamp) and on
// FAT32 the free-space record; then flushes the card. A sector whose
// content has not changed is not written again.
//
FRESULT f_sync(FIL *psFile);

//
// f_sync for a file opened for writing, then the object is invalid.
//
FRESULT f_close(FIL *psFile);

#endif // KEYVANE_FATFS_FF_H
