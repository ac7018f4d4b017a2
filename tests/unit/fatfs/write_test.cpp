// Writing through the kit, judged by fsck.fat and read back with mtools, on
// every FAT type, with and without a partition table.
#include <algorithm>
#include <set>

#include "tests/unit/fatfs/kit_fixture.h"

using fattools::bytes_of;
using fattools::random_bytes;

namespace {

constexpr BYTE kCreateForWrite = FA_WRITE | FA_CREATE_ALWAYS;  // 0x0A
static_assert(kCreateForWrite == 0x0A);

}  // namespace

class FatfsWriteTest : public KitTest {
protected:
    // Sectors of the volume's FATs and of its fixed root region (FAT12/16),
    // from the boot sector, counted on the card.
    struct Regions {
        uint32_t fat_first, fat_end;
    };
    Regions regions()
    {
        auto v = fattools::read_file(volume().path());
        uint32_t base = GetParam().partitioned ? fattools::kPartitionStart : 0;
        uint32_t fat_size = fattools::le16(v, 22) ? fattools::le16(v, 22) : fattools::le32(v, 36);
        uint32_t first = base + fattools::le16(v, 14);
        return {first, first + v.at(16) * fat_size};
    }
};

TEST_P(FatfsWriteTest, CreatedFileIsSoundAndHoldsTheBytes)
{
    insert();
    auto data = random_bytes(volume().cluster_bytes() * 3 + 100, 7);
    ASSERT_EQ(write_all("/new.bin", kCreateForWrite, data, 700), FR_OK);

    expect_volume_sound();
    EXPECT_EQ(volume().get("new.bin"), data);
    // The stamp is the driver's: 2008-02-26 14:00.
    EXPECT_NE(volume().dir().output.find("2008-02-26  14:00"), std::string::npos) << volume().dir().output;
}

TEST_P(FatfsWriteTest, CreateAlwaysEmptiesAnExistingFile)
{
    volume().put("key.txt", random_bytes(volume().cluster_bytes() * 4, 8));
    insert();
    ASSERT_EQ(write_all("/KEY.TXT", kCreateForWrite, bytes_of("5678")), FR_OK);

    expect_volume_sound();
    fattools::CmdResult shown = volume().type("key.txt");
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.output, "5678");
}

// The code store's way of changing "/key.txt": overwrite the digits in
// place, then cut the file behind them.
TEST_P(FatfsWriteTest, OverwriteInPlaceThenTruncate)
{
    volume().put("key.txt", bytes_of("1234\r\nand more text"));
    insert();

    FIL file;
    ASSERT_EQ(f_open(&file, "/key.txt", FA_WRITE | FA_OPEN_EXISTING), FR_OK);
    WORD done = 0;
    ASSERT_EQ(f_write(&file, "9876", 4, &done), FR_OK);
    EXPECT_EQ(done, 4);
    ASSERT_EQ(f_truncate(&file), FR_OK);
    ASSERT_EQ(f_close(&file), FR_OK);

    expect_volume_sound();
    EXPECT_EQ(volume().type("key.txt").output, "9876");
}

TEST_P(FatfsWriteTest, RewritingAFourByteFileCostsOneDataSectorWrite)
{
    volume().put("key.txt", bytes_of("1234"));
    insert();
    auto change = [](const char* code) {
        FIL file;
        WORD done = 0;
        ASSERT_EQ(f_open(&file, "/key.txt", FA_WRITE), FR_OK);
        ASSERT_EQ(f_write(&file, code, 4, &done), FR_OK);
        ASSERT_EQ(f_truncate(&file), FR_OK);
        ASSERT_EQ(f_close(&file), FR_OK);
    };
    // The first change also stamps the entry with the driver's time.
    change("5555");
    ramdisk::disk().written.clear();
    change("6666");
    EXPECT_EQ(ramdisk::disk().written.size(), 1u);

    expect_volume_sound();
    EXPECT_EQ(volume().type("key.txt").output, "6666");
}

TEST_P(FatfsWriteTest, ShrinkingWritesTheEntryBeforeFreeingClusters)
{
    auto data = random_bytes(volume().cluster_bytes() * 6, 9);
    volume().put("data.bin", data);
    insert();
    Regions fat = regions();

    FIL file;
    ASSERT_EQ(f_open(&file, "/data.bin", FA_WRITE | FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&file, volume().cluster_bytes() + 10), FR_OK);
    ramdisk::disk().written.clear();
    ASSERT_EQ(f_truncate(&file), FR_OK);
    ASSERT_EQ(f_close(&file), FR_OK);

    const auto& w = ramdisk::disk().written;
    auto is_fat = [&](uint32_t s) { return s >= fat.fat_first && s < fat.fat_end; };
    auto first_fat = std::find_if(w.begin(), w.end(), is_fat);
    ASSERT_NE(first_fat, w.end());
    ASSERT_NE(first_fat, w.begin()) << "the entry must be written before the FAT";
    EXPECT_FALSE(is_fat(w.front()));

    expect_volume_sound();
    auto got = volume().get("data.bin");
    ASSERT_EQ(got.size(), volume().cluster_bytes() + 10);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
}

TEST_P(FatfsWriteTest, AppendingExtendsTheChain)
{
    auto head = random_bytes(volume().cluster_bytes() + 300, 10);
    auto tail = random_bytes(volume().cluster_bytes() * 2, 11);
    volume().put("log.bin", head);
    insert();

    FIL file;
    ASSERT_EQ(f_open(&file, "/log.bin", FA_WRITE | FA_OPEN_ALWAYS), FR_OK);
    ASSERT_EQ(f_lseek(&file, 0xFFFFFFFF), FR_OK);  // clamps to the end
    WORD done = 0;
    ASSERT_EQ(f_write(&file, tail.data(), WORD(tail.size()), &done), FR_OK);
    ASSERT_EQ(done, tail.size());
    ASSERT_EQ(f_close(&file), FR_OK);

    expect_volume_sound();
    head.insert(head.end(), tail.begin(), tail.end());
    EXPECT_EQ(volume().get("log.bin"), head);
}

TEST_P(FatfsWriteTest, ManyNewFilesFillTheRootDirectory)
{
    insert();
    // More entries than one root cluster (or a few root sectors) holds.
    std::set<std::string> names;
    for (int i = 0; i < 40; ++i) {
        std::string name = "/f" + std::to_string(i) + ".txt";
        ASSERT_EQ(write_all(name.c_str(), kCreateForWrite, bytes_of(name)), FR_OK) << name;
        names.insert(name);
    }
    expect_volume_sound();
    for (const auto& name : names) EXPECT_EQ(volume().type(name.substr(1)).output, name);
}

TEST_P(FatfsWriteTest, FullVolumeIsDeniedAndStaysSound)
{
    // Fill nearly all the volume with one file first, through mtools.
    insert();
    FIL file;
    ASSERT_EQ(f_open(&file, "/big.bin", kCreateForWrite), FR_OK);
    std::vector<uint8_t> chunk = random_bytes(65535, 12);
    std::vector<uint8_t> written;
    FRESULT r = FR_OK;
    WORD done = 0;
    while (r == FR_OK && written.size() < GetParam().kib * 1024u) {
        r = f_write(&file, chunk.data(), WORD(chunk.size()), &done);
        written.insert(written.end(), chunk.begin(), chunk.begin() + done);
    }
    EXPECT_EQ(r, FR_DENIED);
    EXPECT_EQ(f_close(&file), FR_OK);

    expect_volume_sound();
    EXPECT_EQ(volume().get("big.bin"), written);
}

// The search for a free cluster starts after the last one taken and wraps
// to the start of the volume: with the kit's last cluster at the end of the
// volume, the only free cluster is the first one a file can own.
TEST_P(FatfsWriteTest, FreeClusterSearchWrapsToTheFirstCluster)
{
    volume().put("first.bin", bytes_of("first"));
    insert();
    FIL file;
    ASSERT_EQ(f_open(&file, "/big.bin", kCreateForWrite), FR_OK);
    std::vector<uint8_t> chunk = random_bytes(65535, 14);
    FRESULT r = FR_OK;
    WORD done = 0;
    for (size_t total = 0; r == FR_OK && total < GetParam().kib * 1024u; total += done)
        r = f_write(&file, chunk.data(), WORD(chunk.size()), &done);
    ASSERT_EQ(r, FR_DENIED);
    ASSERT_EQ(f_close(&file), FR_OK);

    // first.bin lets go of its one cluster, the lowest a file can have.
    ASSERT_EQ(f_open(&file, "/first.bin", FA_WRITE | FA_OPEN_EXISTING), FR_OK);
    ASSERT_EQ(f_truncate(&file), FR_OK);
    ASSERT_EQ(f_close(&file), FR_OK);

    ASSERT_EQ(write_all("/key.txt", kCreateForWrite, bytes_of("6802")), FR_OK);
    expect_volume_sound();
    EXPECT_EQ(volume().get("key.txt"), bytes_of("6802"));
    fattools::CmdResult chain = volume().showfat("key.txt");
    EXPECT_NE(chain.output.find(GetParam().fat_bits == 32 ? "<3>" : "<2>"), std::string::npos) << chain.output;
}

INSTANTIATE_TEST_SUITE_P(Fatfs, FatfsWriteTest, ::testing::ValuesIn(fattools::all_layouts()), layout_name);
