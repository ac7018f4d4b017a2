/*
 * Formats a FAT volume as an image file in a temporary directory of its own, then changes and
 * inspects it by running command-line tools through the shell. The image at m_path is the only
 * state that matters: nothing of its content is cached, so each call sees what the last one left
 * on disk. card() lifts the image into memory, and changes made to that copy reach the tools only
 * through take_card(), which also overwrites whatever was put in the volume in between. The
 * destructor deletes the directory with everything in it.
 */
#include "tests/unit/fatfs/fat_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fattools {

namespace {

// A case holds card images of up to 40 MiB in vectors, and makes, copies
// and drops several of them. Above glibc's mapping threshold each one is a
// fresh mapping whose every page faults in zeroed and is unmapped again:
// half the CPU time of a FAT32 case. In the heap, the next image takes the
// pages the last one left.
const bool g_images_in_heap = [] {
    mallopt(M_MMAP_THRESHOLD, 128 << 20);
    // Without this, freeing an image at the top of the heap would give its pages back to the
    // kernel, and the next one would fault them in again.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

}  // namespace

std::vector<Layout> all_layouts()
{
    // The cluster count decides the FAT type: under 4085 is FAT12, under 65525 FAT16. 1024 KiB in
    // 1 KiB clusters gives about 1000, 8192 KiB about 8000, and 40960 KiB in 512-byte clusters
    // about 80,000. Order matters too: the chain tests pick the bare layouts by index 0, 2 and 4.
    return {
        {"fat12", 12, 1024, 2, false},
        {"fat12_mbr", 12, 1024, 2, true},
        {"fat16", 16, 8192, 2, false},
        {"fat16_mbr", 16, 8192, 2, true},
        {"fat32", 32, 40960, 1, false},
        {"fat32_mbr", 32, 40960, 1, true},
    };
}

// Status -1 means the pipe could not be opened or the shell did not exit normally; otherwise it is
// the shell's exit code. Output is drained to its end before pclose, so a command that prints a
// lot cannot block on a full pipe.
CmdResult run(const std::string& cmd)
{
    CmdResult result{-1, {}};
    FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Makes one shell word of any text: a quote inside closes the string, adds an escaped quote and
// opens it again, so a'b becomes 'a'\''b'.
static std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

static void must(const std::string& cmd)
{
    CmdResult r = run(cmd);
    if (r.status != 0) throw std::runtime_error(cmd + " failed: " + r.output);
}

std::vector<uint8_t> read_file(const std::string& path)
{
    // Opened at the end, so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<uint8_t> bytes(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// Blocks of zeros are left as holes: a freshly made 40 MiB volume is almost
// all zeros, and copying them into the page cache cost most of the time of
// the tests that write one. The file reads back the same.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    constexpr size_t kBlock = 4096;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0;
    for (size_t at = 0; ok && at < bytes.size(); at += kBlock) {
        const size_t n = std::min(kBlock, bytes.size() - at);
        const uint8_t* block = bytes.data() + at;
        if (std::all_of(block, block + n, [](uint8_t b) { return b == 0; })) continue;
        ok = pwrite(fd, block, n, off_t(at)) == ssize_t(n);
    }
    // Skipped blocks at the end leave the file short: 10000 bytes whose last 1808 are zeros would
    // stop at 8192. This sets the full length.
    ok = ok && ftruncate(fd, off_t(bytes.size())) == 0;
    // close stands first so that it runs even after a failed write.
    if (fd >= 0) ok = close(fd) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(count);
    for (auto& b : v) b = uint8_t(gen());
    return v;
}

// Bytes 55 AA read as 0xAA55. Reading past the end throws std::out_of_range.
uint32_t le16(const std::vector<uint8_t>& v, size_t at)
{
    return uint32_t(v.at(at)) | uint32_t(v.at(at + 1)) << 8;
}

uint32_t le32(const std::vector<uint8_t>& v, size_t at)
{
    return le16(v, at) | le16(v, at + 2) << 16;
}

Volume::Volume(const Layout& layout, const std::string& extra_mkfs_args) : m_layout(layout)
{
    // mtools refuses images whose size is not a whole number of tracks.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-fatfs-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_dir = buf.data();
    m_path = m_dir + "/volume.img";
    std::string cmd = "mkfs.fat -C --invariant -n KEYVANE -F " + std::to_string(layout.fat_bits) +
                      " -s " + std::to_string(layout.cluster_sectors) + " " + extra_mkfs_args;
    // Records in the boot sector how many sectors precede the volume, to match where card() places
    // it.
    if (layout.partitioned) cmd += " -h " + std::to_string(kPartitionStart);
    must(cmd + " " + quote(m_path) + " " + std::to_string(layout.kib));
}

Volume::~Volume()
{
    // Uses run, not must: an exception leaving a destructor would end the test program.
    run("rm -rf " + quote(m_dir));
}

void Volume::put(const std::string& name, const std::vector<uint8_t>& content)
{
    std::string host = m_dir + "/put.bin";
    write_file(host, content);
    must("mcopy -o -i " + quote(m_path) + " " + quote(host) + " " + quote("::" + name));
}

void Volume::remove(const std::string& name)
{
    must("mdel -i " + quote(m_path) + " " + quote("::" + name));
}

void Volume::mkdir(const std::string& name)
{
    must("mmd -i " + quote(m_path) + " " + quote("::" + name));
}

void Volume::make_read_only(const std::string& name)
{
    must("mattrib -i " + quote(m_path) + " +r " + quote("::" + name));
}

std::vector<uint8_t> Volume::get(const std::string& name)
{
    std::string host = m_dir + "/get.bin";
    // A copy left by an earlier call must not pass for this one's result.
    run("rm -f " + quote(host));
    must("mcopy -o -i " + quote(m_path) + " " + quote("::" + name) + " " + quote(host));
    return read_file(host);
}

CmdResult Volume::type(const std::string& name)
{
    return run("mtype -i " + quote(m_path) + " " + quote("::" + name));
}

CmdResult Volume::showfat(const std::string& name)
{
    return run("mshowfat -i " + quote(m_path) + " " + quote("::" + name));
}

CmdResult Volume::dir()
{
    return run("mdir -i " + quote(m_path) + " ::");
}

CmdResult Volume::fsck()
{
    return run("fsck.fat -n " + quote(m_path));
}

bool Volume::fat_copies_equal()
{
    std::vector<uint8_t> v = read_file(m_path);
    uint32_t reserved = le16(v, 14);
    uint32_t fats = v.at(16);
    // The 16-bit FAT size is zero on FAT32, which keeps a 32-bit one at offset 36.
    uint32_t fat_size = le16(v, 22) ? le16(v, 22) : le32(v, 36);
    size_t first = size_t(reserved) * 512, bytes = size_t(fat_size) * 512;
    for (uint32_t i = 1; i < fats; ++i) {
        if (!std::equal(v.begin() + long(first), v.begin() + long(first + bytes),
                        v.begin() + long(first + i * bytes)))
            return false;
    }
    // A single FAT has nothing to be compared with, and counts as a failure.
    return fats >= 2;
}

std::vector<uint8_t> Volume::card()
{
    std::vector<uint8_t> volume = read_file(m_path);
    if (!m_layout.partitioned) return volume;

    std::vector<uint8_t> card(size_t(kPartitionStart) * 512, 0);
    uint8_t* entry = &card[446];
    // Byte 4 of the first partition entry is the type: FAT12, FAT16, or FAT32 addressed by sector
    // number.
    entry[4] = m_layout.fat_bits == 12 ? 0x01 : m_layout.fat_bits == 16 ? 0x06 : 0x0C;
    uint32_t sectors = uint32_t(volume.size() / 512);
    for (int i = 0; i < 4; ++i) {
        // Start and length are little-endian sector numbers: 2048 is stored as 00 08 00 00.
        entry[8 + i] = uint8_t(kPartitionStart >> (8 * i));
        entry[12 + i] = uint8_t(sectors >> (8 * i));
    }
    card[510] = 0x55;
    card[511] = 0xAA;
    card.insert(card.end(), volume.begin(), volume.end());
    return card;
}

// Only the blocks that differ are written back: writing a 40 MiB volume
// whole costs more than the test that used it.
void Volume::take_card(const std::vector<uint8_t>& card)
{
    size_t skip = m_layout.partitioned ? size_t(kPartitionStart) * 512 : 0;
    const uint8_t* data = card.data() + skip;
    const size_t size = card.size() - skip;
    int fd = open(m_path.c_str(), O_RDWR);
    struct stat st {};
    // The block loop below can neither create nor resize the file, so a missing image or one of
    // another size is written whole.
    if (fd < 0 || fstat(fd, &st) != 0 || size_t(st.st_size) != size) {
        if (fd >= 0) close(fd);
        write_file(m_path, std::vector<uint8_t>(card.begin() + long(skip), card.end()));
        return;
    }
    std::vector<uint8_t> block(64 * 1024);
    for (size_t at = 0; at < size; at += block.size()) {
        const size_t n = std::min(block.size(), size - at);
        // A failed or short read counts as a difference, and the block is written.
        if (pread(fd, block.data(), n, off_t(at)) == ssize_t(n) && std::memcmp(block.data(), data + at, n) == 0)
            continue;
        if (pwrite(fd, data + at, n, off_t(at)) != ssize_t(n)) {
            close(fd);
            throw std::runtime_error("cannot write " + m_path);
        }
    }
    close(fd);
}

void Volume::forget_next_free()
{
    if (m_layout.fat_bits != 32) return;
    std::vector<uint8_t> v = read_file(m_path);
    // Boot sector offset 48 holds the sector number of the free-space record; in sector 1, the
    // hint lies at byte 512 + 492 = 1004.
    size_t fsinfo = size_t(le16(v, 48)) * 512;
    for (int i = 0; i < 4; ++i) v.at(fsinfo + 492 + i) = 0xFF;
    write_file(m_path, v);
}

}  // namespace fattools
