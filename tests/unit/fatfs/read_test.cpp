// Reading files that mtools wrote, on every FAT type, with and without a
// partition table.
#include <algorithm>

#include "tests/unit/fatfs/kit_fixture.h"

using fattools::bytes_of;
using fattools::random_bytes;

class FatfsReadTest : public KitTest {};

TEST_P(FatfsReadTest, ShortFileReadsAsWritten)
{
    volume().put("key.txt", bytes_of("2473\r\n"));
    insert();

    FIL file;
    ASSERT_EQ(f_open(&file, "/key.txt", FA_READ), FR_OK);
    uint8_t buf[8] = {};
    WORD got = 0;
    ASSERT_EQ(f_read(&file, buf, 7, &got), FR_OK);
    EXPECT_EQ(got, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "2473\r\n");
    // At the end of the file a read gives nothing, successfully.
    ASSERT_EQ(f_read(&file, buf, 7, &got), FR_OK);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(f_close(&file), FR_OK);
    EXPECT_EQ(ramdisk::disk().outside_card, 0u);
}

TEST_P(FatfsReadTest, FileOfManyClustersReadsInAnyChunkSize)
{
    auto data = random_bytes(volume().cluster_bytes() * 7 + 123, 1);
    volume().put("DATA.BIN", data);
    insert();

    for (WORD chunk : {WORD(1), WORD(7), WORD(512), WORD(777), WORD(65535)}) {
        std::vector<uint8_t> got;
        ASSERT_EQ(read_all("/data.bin", got, chunk), FR_OK) << chunk;
        EXPECT_EQ(got, data) << "chunk " << chunk;
    }
}

TEST_P(FatfsReadTest, NamesMatchWithoutRegardToCase)
{
    volume().put("key.txt", bytes_of("1111"));
    volume().put("MIXED.TXT", bytes_of("2222"));
    insert();

    std::vector<uint8_t> got;
    for (const char* path : {"/key.txt", "/KEY.TXT", "key.TxT", "\\Key.txt", "0:/key.txt"}) {
        ASSERT_EQ(read_all(path, got), FR_OK) << path;
        EXPECT_EQ(got, bytes_of("1111")) << path;
    }
    ASSERT_EQ(read_all("/mixed.txt", got), FR_OK);
    EXPECT_EQ(got, bytes_of("2222"));
}

TEST_P(FatfsReadTest, FragmentedChainIsFollowed)
{
    uint32_t cl = volume().cluster_bytes();
    volume().put("a.bin", random_bytes(cl * 3, 2));
    volume().put("b.bin", random_bytes(cl * 3, 3));
    volume().put("c.bin", random_bytes(cl * 3, 4));
    volume().remove("b.bin");
    volume().forget_next_free();
    auto data = random_bytes(cl * 8 + 5, 5);
    volume().put("d.bin", data);
    // mtools filled the hole first: the chain has more than one run.
    fattools::CmdResult runs = volume().showfat("d.bin");
    ASSERT_EQ(runs.status, 0);
    ASSERT_NE(runs.output.find("> <"), std::string::npos) << runs.output;
    insert();

    std::vector<uint8_t> got;
    ASSERT_EQ(read_all("/d.bin", got, 1000), FR_OK);
    EXPECT_EQ(got, data);
}

TEST_P(FatfsReadTest, SkipsWhatIsNotAShortNameFile)
{
    volume().put("key.txt", bytes_of("1234"));
    volume().put("gone.txt", bytes_of("5678"));
    volume().remove("gone.txt");
    volume().put("A long name.text", bytes_of("9999"));
    volume().mkdir("sub");
    insert();

    std::vector<uint8_t> got;
    EXPECT_EQ(read_all("/missing.txt", got), FR_NO_FILE);
    EXPECT_EQ(read_all("/gone.txt", got), FR_NO_FILE);
    // The volume label is an entry too, but not a file.
    EXPECT_EQ(read_all("/keyvane", got), FR_NO_FILE);
    EXPECT_EQ(read_all("/sub", got), FR_NO_FILE);
    // A long name is not matched; its short alias is.
    EXPECT_EQ(read_all("/A long name.text", got), FR_INVALID_NAME);
    ASSERT_EQ(read_all("/alongn~1.tex", got), FR_OK);
    EXPECT_EQ(got, bytes_of("9999"));
    ASSERT_EQ(read_all("/key.txt", got), FR_OK);
    EXPECT_EQ(got, bytes_of("1234"));
}

// mtools marks a deleted entry 0xE5 and leaves it in place: a file made
// after it sits behind it in the directory, and only an unused (0x00) entry
// ends the search.
TEST_P(FatfsReadTest, FileBehindADeletedEntryIsFound)
{
    volume().put("old.txt", bytes_of("0000"));
    volume().put("key.txt", bytes_of("8051"));
    volume().remove("old.txt");
    const std::vector<uint8_t> card = volume().card();
    const std::string name = "KEY     TXT";
    auto at = std::search(card.begin(), card.end(), name.begin(), name.end());
    ASSERT_NE(at, card.end());
    ASSERT_EQ((at - card.begin()) % 32, 0);
    ASSERT_EQ(*(at - 32), 0xE5) << "the entry before key.txt is not the deleted one";
    insert();

    std::vector<uint8_t> got;
    ASSERT_EQ(read_all("/key.txt", got), FR_OK);
    EXPECT_EQ(got, bytes_of("8051"));
    EXPECT_EQ(read_all("/old.txt", got), FR_NO_FILE);
}

TEST_P(FatfsReadTest, SeekMovesTheReadPosition)
{
    uint32_t cl = volume().cluster_bytes();
    auto data = random_bytes(cl * 5 + 17, 6);
    volume().put("data.bin", data);
    insert();

    FIL file;
    ASSERT_EQ(f_open(&file, "/data.bin", FA_READ), FR_OK);
    // Forward across clusters, back to the start, onto a boundary, past the end.
    for (DWORD at : {DWORD(3 * cl + 100), DWORD(10), DWORD(2 * cl), DWORD(cl - 1), DWORD(data.size() + 50)}) {
        ASSERT_EQ(f_lseek(&file, at), FR_OK);
        uint8_t buf[300];
        WORD got = 0;
        ASSERT_EQ(f_read(&file, buf, sizeof buf, &got), FR_OK);
        size_t from = std::min<size_t>(at, data.size());
        size_t want = std::min<size_t>(sizeof buf, data.size() - from);
        ASSERT_EQ(got, want) << at;
        EXPECT_TRUE(std::equal(buf, buf + got, data.begin() + long(from))) << at;
    }
    f_close(&file);
}

INSTANTIATE_TEST_SUITE_P(Fatfs, FatfsReadTest, ::testing::ValuesIn(fattools::all_layouts()), layout_name);
