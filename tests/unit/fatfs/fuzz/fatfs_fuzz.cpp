// libFuzzer target over the FAT kit: the input is the start of a card image
// (the rest of a 40 MB card reads as zeros), and the kit mounts it, opens,
// reads, seeks, then writes and cuts files. Writes land in an overlay, so
// the input stays as it came. The disk layer traps any request for a sector
// the card does not have: after the mount checks, the kit must never make
// one.
//
// The card also fails, as a worn or half-seated one does: the input's third
// byte from the end picks a read and a write that fail, once or from then
// on. A failed read leaves a poison pattern in the buffer; a buffer that
// still claims a sector while holding that pattern, or a write that carries
// it back to the card, traps: the kit used a sector it never got.
#include <array>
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

// Which transfer fails first (0: none) and whether the card stays failed.
struct FailurePlan {
    unsigned read_at = 0, write_at = 0;
    bool lasting = false;
};
FailurePlan g_plan;
unsigned g_reads, g_writes;

FailurePlan plan_of(const uint8_t* data, size_t size)
{
    FailurePlan plan;
    if (size < 3) return plan;
    const uint8_t b = data[size - 3];
    plan.read_at = (b & 0x0F) * 6u;
    plan.write_at = ((b >> 4) & 0x07) * 3u;
    plan.lasting = b & 0x80;
    return plan;
}

bool fails(unsigned count, unsigned at)
{
    return at && (g_plan.lasting ? count >= at : count == at);
}

const std::array<uint8_t, 512>& poison()
{
    static const std::array<uint8_t, 512> pattern = [] {
        std::array<uint8_t, 512> p{};
        uint32_t x = 0x9E3779B9;
        for (auto& b : p) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
        return p;
    }();
    return pattern;
}

// Most of the sector still the poison: a few entries changed in a buffer
// that a failed read left behind.
bool carries_poison(const BYTE* sector)
{
    int same = 0;
    for (int i = 0; i < 512; ++i) same += sector[i] == poison()[i];
    return same >= 448;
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
    if (fails(++g_reads, g_plan.read_at)) {
        for (BYTE i = 0; i < count; ++i) std::memcpy(buff + 512 * i, poison().data(), 512);
        return RES_ERROR;
    }
    for (BYTE i = 0; i < count; ++i) read_sector(sector + i, buff + 512 * i);
    return RES_OK;
}

DRESULT disk_write(BYTE drv, const BYTE* buff, DWORD sector, BYTE count)
{
    if (drv || !count) return RES_PARERR;
    on_card(sector, count);
    for (BYTE i = 0; i < count; ++i)
        if (carries_poison(buff + 512 * i)) __builtin_trap();
    if (fails(++g_writes, g_plan.write_at)) return RES_ERROR;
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

namespace {

FATFS g_fs;

// After every call: a buffer that claims a sector holds what the card gave,
// never what a failed read left in it.
FRESULT held(const FIL* file, FRESULT result)
{
    if (g_fs.ulWinSector != 0xFFFFFFFF && carries_poison(g_fs.pucWin)) __builtin_trap();
    if (file && file->ulBufSector != 0xFFFFFFFF && carries_poison(file->pucBuf)) __builtin_trap();
    return result;
}

void read_some(const char* path, DWORD seek_to)
{
    static uint8_t buffer[4096];
    FIL file;
    if (held(nullptr, f_open(&file, path, FA_READ)) != FR_OK) return;
    // Bounded, so a huge (and legal) file does not make a slow input.
    WORD got = 0;
    for (int i = 0; i < 64; ++i) {
        if (held(&file, f_read(&file, buffer, 7 + i * 61, &got)) != FR_OK || got == 0) break;
    }
    if (held(&file, f_lseek(&file, seek_to)) == FR_OK) held(&file, f_read(&file, buffer, sizeof buffer, &got));
    held(&file, f_close(&file));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t payload[1500] = {'4', '2', '4', '2'};
    g_input = data;
    g_input_size = size;
    g_overlay.clear();
    g_initialized = false;
    g_plan = plan_of(data, size);
    g_reads = g_writes = 0;

    f_mount(0, &g_fs);
    DWORD seek_to = size >= 4 ? DWORD(data[size - 1]) << 16 | DWORD(data[size - 2]) << 8 : 0;
    read_some("/key.txt", seek_to);
    read_some("/data.bin", seek_to);

    // The code store's change in place, then a new file and a rewrite.
    FIL file;
    WORD done = 0;
    if (held(nullptr, f_open(&file, "/key.txt", FA_WRITE | FA_OPEN_EXISTING)) == FR_OK) {
        held(&file, f_write(&file, payload, 4, &done));
        held(&file, f_truncate(&file));
        held(&file, f_close(&file));
    }
    if (held(nullptr, f_open(&file, "/new.txt", FA_WRITE | FA_CREATE_ALWAYS)) == FR_OK) {
        held(&file, f_write(&file, payload, sizeof payload, &done));
        held(&file, f_close(&file));
    }
    if (held(nullptr, f_open(&file, "/data.bin", FA_WRITE | FA_CREATE_ALWAYS)) == FR_OK) {
        held(&file, f_write(&file, payload, 4, &done));
        held(&file, f_close(&file));
    }
    read_some("/new.txt", 700);
    f_mount(0, nullptr);
    return 0;
}
