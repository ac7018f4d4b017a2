// A FAT volume made by the real tools, inserted as the card of the RAM disk
// layer, with the kit's work area registered for drive 0.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fatfs/ff.h"
#include "tests/unit/fatfs/fat_tools.h"
#include "tests/unit/fatfs/ram_disk.h"

class KitTest : public ::testing::TestWithParam<fattools::Layout> {
protected:
    void SetUp() override { make_volume(""); }
    // The work area dies with the fixture.
    void TearDown() override { f_mount(0, nullptr); }

    void make_volume(const std::string& mkfs_args)
    {
        m_volume = std::make_unique<fattools::Volume>(GetParam(), mkfs_args);
    }

    fattools::Volume& volume() { return *m_volume; }

    // The volume goes onto the card and the work area is registered.
    void insert()
    {
        ramdisk::insert(m_volume->card());
        ASSERT_EQ(f_mount(0, &m_fs), FR_OK);
    }

    // The card comes back into the volume file for the tools.
    void eject() { m_volume->take_card(ramdisk::disk().image); }

    // Reads the whole file through the kit in chunks of `chunk` bytes.
    FRESULT read_all(const char* path, std::vector<uint8_t>& out, WORD chunk = 512)
    {
        FIL file;
        out.clear();
        FRESULT r = f_open(&file, path, FA_READ);
        if (r != FR_OK) return r;
        std::vector<uint8_t> buf(chunk);
        for (;;) {
            WORD got = 0;
            r = f_read(&file, buf.data(), chunk, &got);
            if (r != FR_OK) break;
            out.insert(out.end(), buf.begin(), buf.begin() + got);
            if (got < chunk) break;
        }
        f_close(&file);
        return r;
    }

    // Writes a whole file through the kit.
    FRESULT write_all(const char* path, BYTE mode, const std::vector<uint8_t>& data, WORD chunk = 1000)
    {
        FIL file;
        FRESULT r = f_open(&file, path, mode);
        if (r != FR_OK) return r;
        for (size_t at = 0; at < data.size() && r == FR_OK; at += chunk) {
            WORD n = WORD(std::min<size_t>(chunk, data.size() - at));
            WORD done = 0;
            r = f_write(&file, data.data() + at, n, &done);
            if (r == FR_OK && done != n) r = FR_INT_ERR;
        }
        FRESULT c = f_close(&file);
        return r != FR_OK ? r : c;
    }

    // The tools find the volume sound and its FAT copies equal.
    void expect_volume_sound()
    {
        eject();
        fattools::CmdResult fsck = volume().fsck();
        EXPECT_EQ(fsck.status, 0) << fsck.output;
        EXPECT_EQ(fsck.output.find("\n  "), std::string::npos) << fsck.output;
        EXPECT_TRUE(volume().fat_copies_equal());
    }

    FATFS m_fs{};
    std::unique_ptr<fattools::Volume> m_volume;
};

inline std::string layout_name(const ::testing::TestParamInfo<fattools::Layout>& info)
{
    return info.param.name;
}
