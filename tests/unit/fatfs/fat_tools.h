// Volumes for the FAT kit's tests, made and checked by the real tools:
// mkfs.fat formats, mtools puts files in and takes them out, fsck.fat
// judges what the kit wrote. A volume is a file on the host; the card the
// kit sees is that volume, behind a partition table when the layout asks.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace fattools {

struct Layout {
    const char* name;
    int fat_bits;           // 12, 16, 32
    unsigned kib;           // volume size
    int cluster_sectors;
    bool partitioned;       // behind a partition table, starting at kPartitionStart
};

inline std::ostream& operator<<(std::ostream& os, const Layout& l) { return os << l.name; }

// FAT12, FAT16 and FAT32, each bare and partitioned.
std::vector<Layout> all_layouts();

constexpr uint32_t kPartitionStart = 2048;

struct CmdResult {
    int status;
    std::string output;
};

// Runs a shell command, output and errors together.
CmdResult run(const std::string& cmd);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> bytes_of(const std::string& text);
std::vector<uint8_t> random_bytes(size_t count, uint32_t seed);

class Volume {
public:
    explicit Volume(const Layout& layout, const std::string& extra_mkfs_args = "");
    ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    const Layout& layout() const { return m_layout; }
    const std::string& path() const { return m_path; }
    uint32_t cluster_bytes() const { return uint32_t(m_layout.cluster_sectors) * 512; }

    // mtools, on the volume file.
    void put(const std::string& name, const std::vector<uint8_t>& content);
    void remove(const std::string& name);
    void mkdir(const std::string& name);
    void make_read_only(const std::string& name);
    std::vector<uint8_t> get(const std::string& name);
    CmdResult type(const std::string& name);
    CmdResult showfat(const std::string& name);
    CmdResult dir();
    CmdResult fsck();

    // Every FAT copy of the volume file holds the same bytes.
    bool fat_copies_equal();

    // The card: the volume, behind a partition table if partitioned.
    std::vector<uint8_t> card();
    // Takes back the volume from a card that the kit has written.
    void take_card(const std::vector<uint8_t>& card);

    // The FAT32 free-space record's next-free hint set to "unknown", which
    // makes mtools fill holes from the start, as it does on FAT12/16.
    void forget_next_free();

private:
    Layout m_layout;
    std::string m_dir;
    std::string m_path;
};

// Little-endian fields of a volume image.
uint32_t le16(const std::vector<uint8_t>& v, size_t at);
uint32_t le32(const std::vector<uint8_t>& v, size_t at);

}  // namespace fattools
