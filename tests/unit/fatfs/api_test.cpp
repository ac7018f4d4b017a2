// The results of the f_ calls for the caller's mistakes, the card's
// failures and the volume's rules.
#include "tests/unit/fatfs/kit_fixture.h"

using fattools::bytes_of;

// Calls the FatFs file functions on a RAM disk and checks their result codes for bad paths,
// unsuitable open modes, missing or failing cards and a full root directory. Tests that need files
// on the card put them into the volume image first and then insert it; faults are switched on in
// the RAM disk afterwards, some while a file is open. The suite is instantiated for a single
// layout, the third of the list.
class FatfsApiTest : public KitTest {};

TEST_P(FatfsApiTest, PathsThatAreNotARootShortName)
{
    volume().put("key.txt", bytes_of("1234"));
    insert();
    struct Case {
        const char* path;
        FRESULT result;
    };
    // Names must fit eight characters plus three. "/12345678.123" just fits, so it passes the name
    // check and fails only because no such file exists. A doubled leading slash is accepted.
    const Case cases[] = {
        {"", FR_INVALID_NAME},
        {"/", FR_INVALID_NAME},
        {"/.txt", FR_INVALID_NAME},
        {"/toolongname.txt", FR_INVALID_NAME},
        {"/key.text", FR_INVALID_NAME},
        {"/key.t.x", FR_INVALID_NAME},
        {"/k y.txt", FR_INVALID_NAME},
        {"/key*.txt", FR_INVALID_NAME},
        {"/key?.txt", FR_INVALID_NAME},
        {"/a+b.txt", FR_INVALID_NAME},
        {"/sub/key.txt", FR_NO_PATH},
        {"1:/key.txt", FR_INVALID_DRIVE},
        {"/12345678.123", FR_NO_FILE},
        {"/key.txt", FR_OK},
        {"//key.txt", FR_OK},
    };
    for (const Case& c : cases) {
        FIL file;
        EXPECT_EQ(f_open(&file, c.path, FA_READ), c.result) << '"' << c.path << '"';
        if (c.result == FR_OK) f_close(&file);
    }
    FIL file;
    EXPECT_EQ(f_open(&file, nullptr, FA_READ), FR_INVALID_NAME);
}

TEST_P(FatfsApiTest, OpenModesFollowTheFileAndItsAttributes)
{
    volume().put("key.txt", bytes_of("1234"));
    volume().put("locked.txt", bytes_of("1234"));
    volume().make_read_only("locked.txt");
    volume().mkdir("sub");
    insert();

    FIL file;
    EXPECT_EQ(f_open(&file, "/missing.txt", FA_WRITE), FR_NO_FILE);
    EXPECT_EQ(f_open(&file, "/key.txt", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    EXPECT_EQ(f_open(&file, "/locked.txt", FA_WRITE), FR_DENIED);
    // Creating over an existing entry would discard its contents, so it is refused for a read-only
    // file and for a directory.
    EXPECT_EQ(f_open(&file, "/locked.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_open(&file, "/sub", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);

    // A failed open leaves no file open.
    WORD n = 1;
    uint8_t buf[4];
    // n starts at 1, so reading back 0 proves that the failed call set the count itself.
    EXPECT_EQ(f_read(&file, buf, 4, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(n, 0);

    // Reading needs FA_READ, writing FA_WRITE.
    ASSERT_EQ(f_open(&file, "/locked.txt", FA_READ), FR_OK);
    EXPECT_EQ(f_write(&file, "x", 1, &n), FR_DENIED);
    EXPECT_EQ(f_truncate(&file), FR_DENIED);
    EXPECT_EQ(f_close(&file), FR_OK);
    ASSERT_EQ(f_open(&file, "/key.txt", FA_WRITE), FR_OK);
    EXPECT_EQ(f_read(&file, buf, 4, &n), FR_DENIED);
    EXPECT_EQ(f_close(&file), FR_OK);
    // Closed is closed.
    EXPECT_EQ(f_close(&file), FR_INVALID_OBJECT);

    // Creating a new file; the created name keeps its lower case for others.
    ASSERT_EQ(f_open(&file, "/new.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
    EXPECT_EQ(f_close(&file), FR_OK);
    expect_volume_sound();
    // The listing must show the name in lower case with size 0, as nothing was written before the
    // close.
    EXPECT_NE(volume().dir().output.find("new      txt         0 2008-02-26"), std::string::npos)
        << volume().dir().output;
}

TEST_P(FatfsApiTest, NoWorkAreaNoCardNoVolume)
{
    FIL file;
    ramdisk::insert(volume().card());
    // A card is present here, so the error below can only come from the missing work area.
    ASSERT_EQ(f_mount(0, nullptr), FR_OK);
    EXPECT_EQ(f_open(&file, "/key.txt", FA_READ), FR_NOT_ENABLED);
    EXPECT_EQ(f_mount(1, &m_fs), FR_INVALID_DRIVE);

    ramdisk::insert({});
    // Mounting succeeds even with no card: it only registers the work area, and the card is first
    // accessed by the open.
    ASSERT_EQ(f_mount(0, &m_fs), FR_OK);
    EXPECT_EQ(f_open(&file, "/key.txt", FA_READ), FR_NOT_READY);

    // A megabyte of zeros is a readable card without a file system, unlike the empty vector above,
    // which means no card.
    ramdisk::insert(std::vector<uint8_t>(1024 * 1024, 0));
    EXPECT_EQ(f_open(&file, "/key.txt", FA_READ), FR_NO_FILESYSTEM);
    EXPECT_EQ(ramdisk::disk().outside_card, 0u);
}

TEST_P(FatfsApiTest, WriteProtectedCardReadsButDoesNotWrite)
{
    volume().put("key.txt", bytes_of("1234"));
    insert();
    ramdisk::disk().write_protected = true;

    FIL file;
    EXPECT_EQ(f_open(&file, "/key.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    std::vector<uint8_t> got;
    ASSERT_EQ(read_all("/key.txt", got), FR_OK);
    EXPECT_EQ(got, bytes_of("1234"));
    EXPECT_TRUE(ramdisk::disk().written.empty());
}

TEST_P(FatfsApiTest, CardFailuresAreReported)
{
    volume().put("key.txt", std::vector<uint8_t>(3000, '7'));
    insert();
    FIL file;

    // A read that fails half-way through a file, then works again.
    ASSERT_EQ(f_open(&file, "/key.txt", FA_READ), FR_OK);
    std::vector<uint8_t> buf(3000);
    WORD n = 0;
    // Two sector reads succeed before the fault, so 2 x 512 = 1024 bytes arrive and n reports them
    // despite the error.
    ramdisk::disk().fail_read_after = 2;
    EXPECT_EQ(f_read(&file, buf.data(), 3000, &n), FR_RW_ERROR);
    EXPECT_EQ(n, 1024);
    ramdisk::disk().fail_read_after = -1;
    // The file position stayed at 1024, so the call continues there with the remaining 1976 bytes.
    // Here n supplies the offset and length before f_read stores the new count in it.
    ASSERT_EQ(f_read(&file, buf.data() + n, WORD(3000 - n), &n), FR_OK);
    EXPECT_EQ(n, 3000 - 1024);
    EXPECT_EQ(buf, std::vector<uint8_t>(3000, '7'));
    f_close(&file);

    // A write that the card refuses is not reported as done.
    ASSERT_EQ(f_open(&file, "/key.txt", FA_WRITE), FR_OK);
    // Four bytes fit in the sector buffer, so the write succeeds without the card. The refusal
    // shows when f_sync flushes the buffer, and again in f_close, which flushes too.
    ASSERT_EQ(f_write(&file, "1234", 4, &n), FR_OK);
    ramdisk::disk().fail_write_after = 0;
    EXPECT_EQ(f_sync(&file), FR_RW_ERROR);
    EXPECT_EQ(f_close(&file), FR_RW_ERROR);

    // A card that fails to start.
    ramdisk::disk().fail_write_after = -1;
    // The write fault is lifted first, leaving reads that fail from the very first one. The new
    // mount then makes the open read the volume's structure again.
    ramdisk::disk().fail_read_after = 0;
    ASSERT_EQ(f_mount(0, &m_fs), FR_OK);
    EXPECT_EQ(f_open(&file, "/key.txt", FA_READ), FR_RW_ERROR);
}

TEST_P(FatfsApiTest, RemountingInvalidatesOpenFiles)
{
    volume().put("key.txt", bytes_of("1234"));
    insert();
    FIL file;
    ASSERT_EQ(f_open(&file, "/key.txt", FA_READ), FR_OK);
    // Registering the same work area again is enough to make the earlier file object invalid.
    ASSERT_EQ(f_mount(0, &m_fs), FR_OK);
    uint8_t buf[4];
    WORD n = 0;
    EXPECT_EQ(f_read(&file, buf, 4, &n), FR_INVALID_OBJECT);

    // A card that lost its initialisation is mounted again by the next open.
    ASSERT_EQ(f_open(&file, "/key.txt", FA_READ), FR_OK);
    unsigned before = ramdisk::disk().initialize_calls;
    ramdisk::disk().initialized = false;
    // Reading only reports the lost initialisation; it is the next open that initialises the card,
    // once, as the counter shows.
    EXPECT_EQ(f_read(&file, buf, 4, &n), FR_NOT_READY);
    ASSERT_EQ(f_open(&file, "/key.txt", FA_READ), FR_OK);
    EXPECT_EQ(ramdisk::disk().initialize_calls, before + 1);
    ASSERT_EQ(f_read(&file, buf, 4, &n), FR_OK);
    EXPECT_EQ(n, 4);
}

TEST_P(FatfsApiTest, FixedRootDirectoryThatIsFullDeniesCreation)
{
    make_volume("-r 16");
    // Bytes 17 and 18 of the boot sector hold the number of root directory entries.
    uint32_t entries = fattools::le16(fattools::read_file(volume().path()), 17);
    ASSERT_LT(entries, 100u);
    insert();
    // One entry holds the volume label.
    for (uint32_t i = 0; i + 1 < entries; ++i) {
        std::string name = "/f" + std::to_string(i);
        FIL file;
        ASSERT_EQ(f_open(&file, name.c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK) << name;
        ASSERT_EQ(f_close(&file), FR_OK);
    }
    FIL file;
    EXPECT_EQ(f_open(&file, "/one.too", FA_WRITE | FA_CREATE_NEW), FR_DENIED);
    // The refused creation must leave the full volume consistent.
    expect_volume_sound();
}

INSTANTIATE_TEST_SUITE_P(Fatfs, FatfsApiTest, ::testing::Values(fattools::all_layouts()[2]), layout_name);
