// libFuzzer target over the FAT kit: the input is the start of a card image
// (the rest of a 40 MB card reads as zeros), and the kit mounts it, opens,
// reads, seeks, then writes and cuts files. Writes land in an overlay, so
// the input stays as it came. The disk layer traps any request for a sector
// the card does not have: after the mount checks, the kit must never make
// one. Two bytes of the input's tail make the card fail every read, or every
// write, from some point on, as a card pulled or worn out does.
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "fatfs/ff.h"

namespace {

constexpr DWORD kCardSectors = 80 * 1024;  // 40 MB: room for FAT32
constexpr size_t kMaxOverlay = 8192;       // sectors a run may write

const uint8_t* g_input;
size_t g_input_size;
std::map<DWORD, std::vector<uint8_t>> g_overlay;
bool g_initialized;
long g_reads_left;   // reads that still work; -1: all
long g_writes_left;  // writes that still work; -1: all

// A tail byte of 0 (as in every seed image) leaves the card sound; n fails
// the card's operations from the nth on.
long failing_after(uint8_t knob)
{
    return knob == 0 ? -1 : long(knob) - 1;
}

bool fails(long& left)
{
    if (left == 0) return true;
    if (left > 0) --left;
    return false;
}

bool on_card(DWORD sector, BYTE count)
{
    if (uint64_t(sector) + count > kCardSectors) __builtin_trap();
    return true;
}

void read_sector(DWORD sector, BYTE* out)
{
    auto it = g_overlay.find(sector);
    if (it != g_overlay.end()) {
        std::memcpy(out, it->second.data(), 512);
        return;
    }
    std::memset(out, 0, 512);
    size_t at = size_t(sector) * 512;
    if (at < g_input_size) std::memcpy(out, g_input + at, std::min<size_t>(512, g_input_size - at));
}

}  // namespace

DSTATUS disk_initialize(BYTE drv)
{
    if (drv) return STA_NOINIT;
    g_initialized = true;
    return 0;
}

DSTATUS disk_status(BYTE drv)
{
    return drv || !g_initialized ? STA_NOINIT : 0;
}

DRESULT disk_read(BYTE drv, BYTE* buff, DWORD sector, BYTE count)
{
    if (drv || !count) return RES_PARERR;
    on_card(sector, count);
    if (fails(g_reads_left)) return RES_ERROR;
    for (BYTE i = 0; i < count; ++i) read_sector(sector + i, buff + 512 * i);
    return RES_OK;
}

DRESULT disk_write(BYTE drv, const BYTE* buff, DWORD sector, BYTE count)
{
    if (drv || !count) return RES_PARERR;
    on_card(sector, count);
    if (fails(g_writes_left)) return RES_ERROR;
    for (BYTE i = 0; i < count; ++i) {
        auto& s = g_overlay[sector + i];
        if (g_overlay.size() > kMaxOverlay) return RES_ERROR;
        s.assign(buff + 512 * i, buff + 512 * (i + 1));
    }
    return RES_OK;
}

DRESULT disk_ioctl(BYTE drv, BYTE ctrl, void* buff)
{
    if (drv) return RES_PARERR;
    if (ctrl == GET_SECTOR_COUNT) {
        *static_cast<DWORD*>(buff) = kCardSectors;
        return RES_OK;
    }
    return ctrl == CTRL_SYNC ? RES_OK : RES_PARERR;
}

DWORD get_fattime(void)
{
    return 0x385A7000;
}

void disk_timerproc(void) {}

static void read_some(const char* path, DWORD seek_to)
{
    static uint8_t buffer[4096];
    FIL file;
    if (f_open(&file, path, FA_READ) != FR_OK) return;
    // Bounded, so a huge (and legal) file does not make a slow input.
    WORD got = 0;
    for (int i = 0; i < 64; ++i) {
        if (f_read(&file, buffer, 7 + i * 61, &got) != FR_OK || got == 0) break;
    }
    if (f_lseek(&file, seek_to) == FR_OK) f_read(&file, buffer, sizeof buffer, &got);
    f_close(&file);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FATFS fs;
    static const uint8_t payload[1500] = {'4', '2', '4', '2'};
    g_input = data;
    g_input_size = size;
    g_overlay.clear();
    g_initialized = false;
    g_reads_left = size >= 4 ? failing_after(data[size - 3]) : -1;
    g_writes_left = size >= 4 ? failing_after(data[size - 4]) : -1;

    f_mount(0, &fs);
    DWORD seek_to = size >= 4 ? DWORD(data[size - 1]) << 16 | DWORD(data[size - 2]) << 8 : 0;
    read_some("/key.txt", seek_to);
    read_some("/data.bin", seek_to);

    // The code store's change in place, then a new file and a rewrite.
    FIL file;
    WORD done = 0;
    if (f_open(&file, "/key.txt", FA_WRITE | FA_OPEN_EXISTING) == FR_OK) {
        f_write(&file, payload, 4, &done);
        f_truncate(&file);
        f_close(&file);
    }
    if (f_open(&file, "/new.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_write(&file, payload, sizeof payload, &done);
        f_close(&file);
    }
    if (f_open(&file, "/data.bin", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_write(&file, payload, 4, &done);
        f_close(&file);
    }
    read_some("/new.txt", 700);
    f_mount(0, nullptr);
    return 0;
}
