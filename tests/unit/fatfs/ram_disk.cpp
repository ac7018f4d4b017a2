/*
 * Serves the FAT kit's disk calls for drive 0 from a byte vector inside one static Disk that the
 * tests also read and change. A test inserts an image, then disk_initialize has to mark it ready;
 * until then transfers and ioctls return RES_NOTRDY. A transfer passes its argument, readiness,
 * range and failure checks before it copies, so a refused one changes neither the image nor the
 * write log.
 */
#include "tests/unit/fatfs/ram_disk.h"

#include <cstring>

namespace ramdisk {

Disk& disk()
{
    static Disk d;
    return d;
}

void insert(std::vector<uint8_t> image)
{
    // Also puts the failure switches back to their defaults, so a test sets them after inserting.
    disk() = Disk{};
    disk().image = std::move(image);
}

}  // namespace ramdisk

using ramdisk::disk;

static DSTATUS current_status()
{
    DSTATUS status = disk().initialized ? 0 : STA_NOINIT;
    if (disk().write_protected) status |= STA_PROTECT;
    return status;
}

static bool in_card(DWORD sector, BYTE count)
{
    // Widened before the sum: sector 0xFFFFFFFF with count 1 must not wrap to 0 and pass as inside
    // the card.
    uint64_t end = (uint64_t(sector) + count) * DISK_SECTOR_SIZE;
    if (end > disk().image.size()) {
        ++disk().outside_card;
        return false;
    }
    return true;
}

DSTATUS disk_initialize(BYTE drv)
{
    if (drv != 0) return STA_NOINIT;
    ++disk().initialize_calls;
    // With an empty image the drive stays uninitialised, and the status returned keeps STA_NOINIT.
    disk().initialized = !disk().image.empty();
    return current_status();
}

DSTATUS disk_status(BYTE drv)
{
    return drv != 0 ? STA_NOINIT : current_status();
}

DRESULT disk_read(BYTE drv, BYTE* buff, DWORD sector, BYTE count)
{
    if (drv != 0 || count == 0) return RES_PARERR;
    if (!disk().initialized) return RES_NOTRDY;
    if (!in_card(sector, count)) return RES_ERROR;
    // Counts calls, not sectors: with 2, two reads pass and the third fails; a negative value
    // skips both tests.
    if (disk().fail_read_after == 0) return RES_ERROR;
    if (disk().fail_read_after > 0) --disk().fail_read_after;
    ++disk().reads;
    std::memcpy(buff, &disk().image[size_t(sector) * DISK_SECTOR_SIZE], size_t(count) * DISK_SECTOR_SIZE);
    return RES_OK;
}

DRESULT disk_write(BYTE drv, const BYTE* buff, DWORD sector, BYTE count)
{
    if (drv != 0 || count == 0) return RES_PARERR;
    if (!disk().initialized) return RES_NOTRDY;
    if (disk().write_protected) return RES_WRPRT;
    if (!in_card(sector, count)) return RES_ERROR;
    if (disk().fail_write_after == 0) return RES_ERROR;
    if (disk().fail_write_after > 0) --disk().fail_write_after;
    std::memcpy(&disk().image[size_t(sector) * DISK_SECTOR_SIZE], buff, size_t(count) * DISK_SECTOR_SIZE);
    // One entry per sector: a write of 3 at sector 10 logs 10, 11, 12.
    for (BYTE i = 0; i < count; ++i) disk().written.push_back(sector + i);
    return RES_OK;
}

DRESULT disk_ioctl(BYTE drv, BYTE ctrl, void* buff)
{
    if (drv != 0) return RES_PARERR;
    if (!disk().initialized) return RES_NOTRDY;
    switch (ctrl) {
    case CTRL_SYNC:
        ++disk().sync_calls;
        return RES_OK;
    case GET_SECTOR_COUNT:
        if (!disk().report_size) return RES_ERROR;
        *static_cast<DWORD*>(buff) = DWORD(disk().image.size() / DISK_SECTOR_SIZE);
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<WORD*>(buff) = WORD(DISK_SECTOR_SIZE);
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

// The stamp the panel's driver gives every file: 26 February 2008, 14:00:00.
DWORD get_fattime(void)
{
    // FAT packing: year 28 since 1980, month 2, day 26 in the upper half, hour 14 in the lower.
    return 0x385A7000;
}

void disk_timerproc(void) {}
