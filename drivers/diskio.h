//*****************************************************************************
//
// diskio.h - The disk layer between the FAT file-system kit and the storage
// device: the integer types both sides use, the status and result codes,
// the control codes of disk_ioctl and the six calls.
//
// Drive 0 is the SD card (drivers/sdcard.cpp); there is no other drive.
// Sectors are 512 bytes.
//
//*****************************************************************************

#ifndef KEYVANE_DRIVERS_DISKIO_H
#define KEYVANE_DRIVERS_DISKIO_H

#include <stdint.h>

//
// The kit's integer names, fixed-width so that host and panel agree.
//
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef unsigned char BOOL;

//
// Disk status: a set of STA_ bits.
//
typedef BYTE DSTATUS;

inline constexpr DSTATUS STA_NOINIT = 0x01;  // not initialised
inline constexpr DSTATUS STA_NODISK = 0x02;  // no medium
inline constexpr DSTATUS STA_PROTECT = 0x04; // write-protected

//
// Result of disk_read, disk_write and disk_ioctl.
//
typedef enum
{
    RES_OK = 0,     // done
    RES_ERROR = 1,  // the card failed or did not answer
    RES_WRPRT = 2,  // write-protected
    RES_NOTRDY = 3, // not initialised
    RES_PARERR = 4  // bad drive, count or control code
} DRESULT;

//
// Control codes of disk_ioctl. The kit itself only flushes (CTRL_SYNC).
//
inline constexpr BYTE GET_SECTOR_COUNT = 1; // DWORD: sectors on the card
inline constexpr BYTE GET_SECTOR_SIZE = 2;  // WORD: always 512
inline constexpr BYTE CTRL_SYNC = 3;        // wait until the card is idle
inline constexpr BYTE CTRL_POWER = 4;       // BYTE[2]: sub-code, state
inline constexpr BYTE MMC_GET_CSD = 10;     // BYTE[16]: the CSD register
inline constexpr BYTE MMC_GET_CID = 11;     // BYTE[16]: the CID register
inline constexpr BYTE MMC_GET_OCR = 12;     // BYTE[4]: the OCR register

//
// Sub-codes of CTRL_POWER, in the first byte of the buffer.
//
inline constexpr BYTE CTRL_POWER_OFF = 0;
inline constexpr BYTE CTRL_POWER_ON = 1;
inline constexpr BYTE CTRL_POWER_GET = 2; // state into the second byte

//
// Bytes per sector.
//
inline constexpr UINT DISK_SECTOR_SIZE = 512;

DSTATUS disk_initialize(BYTE drv);
DSTATUS disk_status(BYTE drv);
DRESULT disk_read(BYTE drv, BYTE *buff, DWORD sector, BYTE count);
DRESULT disk_write(BYTE drv, const BYTE *buff, DWORD sector, BYTE count);
DRESULT disk_ioctl(BYTE drv, BYTE ctrl, void *buff);

//
// The FAT time stamp given to files the kit creates or writes: year - 1980
// in bits 31-25, month 24-21, day 20-16, hour 15-11, minute 10-5 and
// seconds / 2 in 4-0.
//
DWORD get_fattime(void);

//
// Counts down the driver's time limits; called by the system tick every
// 10 ms.
//
void disk_timerproc(void);

#endif // KEYVANE_DRIVERS_DISKIO_H
