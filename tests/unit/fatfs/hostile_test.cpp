// Damaged and hostile cards: each corruption gives an error result, never a
// hang, a crash or a request for a sector the card does not have.
#include <functional>

#include "tests/unit/fatfs/kit_fixture.h"

using fattools::bytes_of;
using fattools::le16;
using fattools::le32;
using fattools::random_bytes;

namespace {

void put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v.at(at) = uint8_t(x);
    v.at(at + 1) = uint8_t(x >> 8);
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    put16(v, at, x & 0xFFFF);
    put16(v, at + 2, x >> 16);
}

// Where things are on a card, read from its boot sector by the test itself.
struct Geometry {
    size_t boot;            // byte offset of the boot sector
    int bits;
    uint32_t fats, fat_size, reserved, clusters, cluster_bytes;
    size_t fat;             // byte offset of the first FAT
    size_t data;            // byte offset of cluster 2
    size_t root;            // byte offset of the fixed root (FAT12/16) or root cluster
};

Geometry geometry(const std::vector<uint8_t>& card, const fattools::Layout& layout)
{
    Geometry g{};
    g.boot = layout.partitioned ? size_t(fattools::kPartitionStart) * 512 : 0;
    g.bits = layout.fat_bits;
    g.reserved = le16(card, g.boot + 14);
    g.fats = card.at(g.boot + 16);
    g.fat_size = le16(card, g.boot + 22) ? le16(card, g.boot + 22) : le32(card, g.boot + 36);
    uint32_t root_sectors = (le16(card, g.boot + 17) * 32 + 511) / 512;
    uint32_t total = le16(card, g.boot + 19) ? le16(card, g.boot + 19) : le32(card, g.boot + 32);
    uint32_t meta = g.reserved + g.fats * g.fat_size + root_sectors;
    g.cluster_bytes = card.at(g.boot + 13) * 512u;
    g.clusters = (total - meta) / card.at(g.boot + 13);
    g.fat = g.boot + size_t(g.reserved) * 512;
    g.data = g.boot + size_t(meta) * 512;
    g.root = g.bits == 32 ? g.data + (le32(card, g.boot + 44) - 2) * size_t(g.cluster_bytes)
                          : g.fat + size_t(g.fats) * g.fat_size * 512;
    return g;
}

uint32_t end_of_chain(const Geometry& g)
{
    return g.bits == 12 ? 0xFFF : g.bits == 16 ? 0xFFFF : 0x0FFFFFFF;
}

uint32_t get_fat(const std::vector<uint8_t>& card, const Geometry& g, uint32_t cl)
{
    if (g.bits == 12) {
        size_t at = g.fat + cl + cl / 2;
        uint32_t pair = le16(card, at);
        return cl & 1 ? pair >> 4 : pair & 0xFFF;
    }
    if (g.bits == 16) return le16(card, g.fat + cl * 2);
    return le32(card, g.fat + cl * 4) & 0x0FFFFFFF;
}

// Sets a FAT entry in every copy.
void set_fat(std::vector<uint8_t>& card, const Geometry& g, uint32_t cl, uint32_t value)
{
    for (uint32_t copy = 0; copy < g.fats; ++copy) {
        size_t fat = g.fat + size_t(copy) * g.fat_size * 512;
        if (g.bits == 12) {
            size_t at = fat + cl + cl / 2;
            uint32_t pair = le16(card, at);
            pair = cl & 1 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0xFFF);
            put16(card, at, pair);
        } else if (g.bits == 16) {
            put16(card, fat + cl * 2, value);
        } else {
            put32(card, fat + cl * 4, value);
        }
    }
}

// Offset of the root entry with the 11-byte name.
size_t entry_of(const std::vector<uint8_t>& card, const Geometry& g, const char* name11)
{
    for (size_t at = g.root; at < g.root + 16 * 32; at += 32) {
        if (std::equal(name11, name11 + 11, card.begin() + long(at))) return at;
    }
    throw std::runtime_error("no entry");
}

uint32_t first_cluster(const std::vector<uint8_t>& card, size_t entry)
{
    return le16(card, entry + 26) | le16(card, entry + 20) << 16;
}

// The n-th cluster of a chain.
uint32_t nth_cluster(const std::vector<uint8_t>& card, const Geometry& g, uint32_t first, int n)
{
    while (n--) first = get_fat(card, g, first);
    return first;
}

constexpr const char* kData = "DATA    BIN";
constexpr int kDataClusters = 4;

}  // namespace

// -------------------------------------------------------------------------
// Boot sector and partition table: nothing that is not a consistent FAT
// volume on this card mounts.

struct BootCorruption {
    const char* name;
    std::function<bool(const Geometry&)> applies;
    std::function<void(std::vector<uint8_t>&, const Geometry&)> apply;
};

bool any(const Geometry&) { return true; }
bool fat32(const Geometry& g) { return g.bits == 32; }
bool fixed_root(const Geometry& g) { return g.bits != 32; }
bool small(const Geometry& g) { return g.bits == 12; }
bool partitioned(const Geometry& g) { return g.boot != 0; }

const BootCorruption kBootCorruptions[] = {
    {"no boot signature", any, [](auto& v, auto& g) { v[g.boot + 510] = 0; }},
    {"no jump instruction", any, [](auto& v, auto& g) { v[g.boot] = 0; }},
    {"1024-byte sectors", any, [](auto& v, auto& g) { put16(v, g.boot + 11, 1024); }},
    {"0-byte sectors", any, [](auto& v, auto& g) { put16(v, g.boot + 11, 0); }},
    {"0 sectors per cluster", any, [](auto& v, auto& g) { v[g.boot + 13] = 0; }},
    {"3 sectors per cluster", any, [](auto& v, auto& g) { v[g.boot + 13] = 3; }},
    {"no reserved sectors", any, [](auto& v, auto& g) { put16(v, g.boot + 14, 0); }},
    {"no FAT", any, [](auto& v, auto& g) { v[g.boot + 16] = 0; }},
    {"FAT of 0 sectors", any,
     [](auto& v, auto& g) { put16(v, g.boot + 22, 0); put32(v, g.boot + 36, 0); }},
    {"FAT too small for the clusters", any,
     [](auto& v, auto& g) {
         if (g.bits == 32) put32(v, g.boot + 36, 1); else put16(v, g.boot + 22, 1);
     }},
    {"3 FATs", any, [](auto& v, auto& g) { v[g.boot + 16] = 3; }},
    {"255 FATs", any, [](auto& v, auto& g) { v[g.boot + 16] = 255; }},
    {"volume smaller than its metadata", any,
     [](auto& v, auto& g) { put16(v, g.boot + 19, 0); put32(v, g.boot + 32, g.reserved + 1); }},
    {"volume larger than the card", any,
     [](auto& v, auto& g) {
         put16(v, g.boot + 19, 0);
         put32(v, g.boot + 32, uint32_t(v.size() / 512) + 1000);
     }},
    {"no root entries", fixed_root, [](auto& v, auto& g) { put16(v, g.boot + 17, 0); }},
    {"root larger than the volume", small, [](auto& v, auto& g) { put16(v, g.boot + 17, 0xFFF0); }},
    {"root cluster 0", fat32, [](auto& v, auto& g) { put32(v, g.boot + 44, 0); }},
    {"root cluster 1", fat32, [](auto& v, auto& g) { put32(v, g.boot + 44, 1); }},
    {"root cluster past the end", fat32,
     [](auto& v, auto& g) { put32(v, g.boot + 44, g.clusters + 2); }},
    {"fixed root on FAT32", fat32, [](auto& v, auto& g) { put16(v, g.boot + 17, 512); }},
    {"FAT32 version 1", fat32, [](auto& v, auto& g) { put16(v, g.boot + 42, 0x0100); }},
    {"active FAT that does not exist", fat32, [](auto& v, auto& g) { put16(v, g.boot + 40, 0x0083); }},
    {"partition past the card", partitioned,
     [](auto& v, auto&) { put32(v, 446 + 8, uint32_t(v.size() / 512)); }},
    {"partition longer than the card", partitioned,
     [](auto& v, auto&) { put32(v, 446 + 12, uint32_t(v.size() / 512)); }},
    {"partition at sector 0", partitioned, [](auto& v, auto&) { put32(v, 446 + 8, 0); }},
    {"partition of another type", partitioned, [](auto& v, auto&) { v[446 + 4] = 0x83; }},
    {"no partition table signature", partitioned, [](auto& v, auto&) { v[510] = 0; }},
};

class FatfsHostileBootTest : public KitTest {};

TEST_P(FatfsHostileBootTest, EveryCorruptionIsNoFileSystem)
{
    volume().put("key.txt", bytes_of("1234"));
    const std::vector<uint8_t> good = volume().card();
    const Geometry g = geometry(good, GetParam());

    // The unharmed card mounts, also when the disk layer cannot tell its size.
    ramdisk::insert(good);
    ramdisk::disk().report_size = false;
    ASSERT_EQ(f_mount(0, &m_fs), FR_OK);
    std::vector<uint8_t> got;
    ASSERT_EQ(read_all("/key.txt", got), FR_OK);

    // One card, put right again after each case: copying a 40 MiB card
    // afresh for each cost more than the mounts.
    std::vector<uint8_t> card;
    int tried = 0;
    for (const BootCorruption& c : kBootCorruptions) {
        if (!c.applies(g)) continue;
        ++tried;
        card.assign(good.begin(), good.end());
        c.apply(card, g);
        ramdisk::insert(std::move(card));
        ASSERT_EQ(f_mount(0, &m_fs), FR_OK);
        FIL file;
        EXPECT_EQ(f_open(&file, "/key.txt", FA_READ), FR_NO_FILESYSTEM) << c.name;
        EXPECT_EQ(f_open(&file, "/new.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_NO_FILESYSTEM) << c.name;
        EXPECT_EQ(ramdisk::disk().outside_card, 0u) << c.name;
        EXPECT_TRUE(ramdisk::disk().written.empty()) << c.name;
        card = std::move(ramdisk::disk().image);
    }
    EXPECT_GE(tried, 13);
}

INSTANTIATE_TEST_SUITE_P(Fatfs, FatfsHostileBootTest, ::testing::ValuesIn(fattools::all_layouts()), layout_name);

// -------------------------------------------------------------------------
// Cluster chains and directory entries.

class FatfsHostileChainTest : public KitTest {
public:
    void SetUp() override
    {
        KitTest::SetUp();
        m_data = random_bytes(volume().cluster_bytes() * kDataClusters, 13);
        volume().put("data.bin", m_data);
        m_card = volume().card();
        m_geo = geometry(m_card, GetParam());
        m_entry = entry_of(m_card, m_geo, kData);
        m_first = first_cluster(m_card, m_entry);
    }

    uint32_t cluster(int n) { return nth_cluster(m_card, m_geo, m_first, n); }

    // Inserts the damaged card and reads data.bin through.
    FRESULT read_damaged(std::vector<uint8_t>& got, WORD chunk = 4096)
    {
        ramdisk::insert(m_card);
        EXPECT_EQ(f_mount(0, &m_fs), FR_OK);
        FRESULT r = read_all("/data.bin", got, chunk);
        EXPECT_EQ(ramdisk::disk().outside_card, 0u);
        return r;
    }

    std::vector<uint8_t> m_data;
    std::vector<uint8_t> m_card;
    Geometry m_geo{};
    size_t m_entry = 0;
    uint32_t m_first = 0;
};

TEST_P(FatfsHostileChainTest, BrokenLinksAreInternalErrors)
{
    struct Case {
        const char* name;
        std::function<void(FatfsHostileChainTest&)> apply;
    };
    const Case cases[] = {
        {"first cluster past the end",
         [](FatfsHostileChainTest& t) { put16(t.m_card, t.m_entry + 26, (t.m_geo.clusters + 2) & 0xFFFF);
                                   put16(t.m_card, t.m_entry + 20, (t.m_geo.clusters + 2) >> 16); }},
        {"first cluster 1", [](FatfsHostileChainTest& t) { put16(t.m_card, t.m_entry + 26, 1);
                                                     put16(t.m_card, t.m_entry + 20, 0); }},
        {"no first cluster for a non-empty file",
         [](FatfsHostileChainTest& t) { put16(t.m_card, t.m_entry + 26, 0); put16(t.m_card, t.m_entry + 20, 0); }},
        {"size larger than the volume",
         [](FatfsHostileChainTest& t) { put32(t.m_card, t.m_entry + 28, 0xFFFFFFF0); }},
        {"link to a free cluster", [](FatfsHostileChainTest& t) { set_fat(t.m_card, t.m_geo, t.cluster(1), 0); }},
        {"link to cluster 1", [](FatfsHostileChainTest& t) { set_fat(t.m_card, t.m_geo, t.cluster(1), 1); }},
        {"link past the end",
         [](FatfsHostileChainTest& t) { set_fat(t.m_card, t.m_geo, t.cluster(1), t.m_geo.clusters + 2); }},
        {"link to a bad cluster",
         [](FatfsHostileChainTest& t) { set_fat(t.m_card, t.m_geo, t.cluster(1), end_of_chain(t.m_geo) - 8); }},
        {"chain shorter than the file",
         [](FatfsHostileChainTest& t) { set_fat(t.m_card, t.m_geo, t.cluster(1), end_of_chain(t.m_geo)); }},
    };
    const std::vector<uint8_t> good = m_card;
    for (const Case& c : cases) {
        m_card = good;
        c.apply(*this);
        std::vector<uint8_t> got;
        EXPECT_EQ(read_damaged(got), FR_INT_ERR) << c.name;
        // Emptying such a file does not fail any worse.
        FIL file;
        FRESULT r = f_open(&file, "/data.bin", FA_WRITE | FA_CREATE_ALWAYS);
        EXPECT_TRUE(r == FR_OK || r == FR_INT_ERR) << c.name << ": " << r;
        if (r == FR_OK) f_close(&file);
        EXPECT_EQ(ramdisk::disk().outside_card, 0u) << c.name;
    }
}

// The bad-cluster mark is one below the end-of-chain range: a chain whose
// last link is that mark is broken, not ended. Reading to the file's size
// never follows the last link; growing or freeing the chain must.
TEST_P(FatfsHostileChainTest, ChainEndingInTheBadMarkIsBroken)
{
    set_fat(m_card, m_geo, cluster(kDataClusters - 1), end_of_chain(m_geo) - 8);
    const std::vector<uint8_t> damaged = m_card;
    std::vector<uint8_t> got;
    ASSERT_EQ(read_damaged(got), FR_OK);
    EXPECT_EQ(got, m_data);

    FIL file;
    WORD done = 0;
    const uint8_t more[16] = {1, 2, 3};
    ASSERT_EQ(f_open(&file, "/data.bin", FA_WRITE | FA_OPEN_EXISTING), FR_OK);
    ASSERT_EQ(f_lseek(&file, DWORD(m_data.size())), FR_OK);
    EXPECT_EQ(f_write(&file, more, sizeof more, &done), FR_INT_ERR);
    f_close(&file);

    m_card = damaged;
    ASSERT_EQ(read_damaged(got), FR_OK);
    EXPECT_EQ(f_open(&file, "/data.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_INT_ERR);
    EXPECT_EQ(ramdisk::disk().outside_card, 0u);
    // The marked cluster was not handed out or freed as if it were the end.
    EXPECT_EQ(get_fat(ramdisk::disk().image, m_geo, cluster(kDataClusters - 1)), end_of_chain(m_geo) - 8);
}

TEST_P(FatfsHostileChainTest, LoopingChainsEnd)
{
    // The last cluster links back to the first: the chain is as long as the
    // file says, so the file reads to its size.
    set_fat(m_card, m_geo, cluster(kDataClusters - 1), m_first);
    std::vector<uint8_t> got;
    ASSERT_EQ(read_damaged(got), FR_OK);
    EXPECT_EQ(got, m_data);

    // A file that claims more than its looping chain: read to its size, or
    // an error, never a hang.
    put32(m_card, m_entry + 28, m_geo.cluster_bytes * 40);
    FRESULT r = read_damaged(got, 65535);
    EXPECT_TRUE(r == FR_OK ? got.size() == m_geo.cluster_bytes * 40u : r == FR_INT_ERR) << r;

    // Seeking, cutting and emptying walk the chain; each ends.
    FIL file;
    ASSERT_EQ(f_open(&file, "/data.bin", FA_READ | FA_WRITE), FR_OK);
    EXPECT_EQ(f_lseek(&file, m_geo.cluster_bytes * 39 + 5), FR_OK);
    EXPECT_EQ(f_lseek(&file, m_geo.cluster_bytes * 2 + 5), FR_OK);
    r = f_truncate(&file);
    EXPECT_TRUE(r == FR_OK || r == FR_INT_ERR) << r;
    f_close(&file);

    ramdisk::insert(m_card);
    ASSERT_EQ(f_mount(0, &m_fs), FR_OK);
    EXPECT_EQ(f_open(&file, "/data.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_INT_ERR);

    // A cluster that links to itself, in a file as large as the volume.
    m_card = volume().card();
    set_fat(m_card, m_geo, m_first, m_first);
    put32(m_card, m_entry + 28, m_geo.clusters * m_geo.cluster_bytes);
    ramdisk::insert(m_card);
    ASSERT_EQ(f_mount(0, &m_fs), FR_OK);
    r = read_all("/data.bin", got, 65535);
    EXPECT_TRUE(r == FR_OK || r == FR_INT_ERR) << r;
    EXPECT_EQ(ramdisk::disk().outside_card, 0u);
}

TEST_P(FatfsHostileChainTest, RootDirectoryWithoutEndMarkIsWalkedToItsLimit)
{
    // Every entry after data.bin deleted rather than unused, so the walk
    // cannot stop at an end mark; a FAT32 root chain also loops on itself.
    size_t root_bytes = m_geo.bits == 32 ? m_geo.cluster_bytes : le16(m_card, m_geo.boot + 17) * 32u;
    for (size_t at = m_entry + 32; at < m_geo.root + root_bytes; at += 32) m_card[at] = 0xE5;
    if (m_geo.bits == 32) set_fat(m_card, m_geo, le32(m_card, m_geo.boot + 44), le32(m_card, m_geo.boot + 44));
    ramdisk::insert(m_card);
    ASSERT_EQ(f_mount(0, &m_fs), FR_OK);

    FIL file;
    EXPECT_EQ(f_open(&file, "/missing.txt", FA_READ), FR_NO_FILE);
    ASSERT_EQ(f_open(&file, "/new.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
    EXPECT_EQ(f_close(&file), FR_OK);
    std::vector<uint8_t> got;
    ASSERT_EQ(read_all("/data.bin", got), FR_OK);
    EXPECT_EQ(got, m_data);
    EXPECT_EQ(ramdisk::disk().outside_card, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fatfs, FatfsHostileChainTest,
                         ::testing::Values(fattools::all_layouts()[0], fattools::all_layouts()[2],
                                           fattools::all_layouts()[4]),
                         layout_name);
