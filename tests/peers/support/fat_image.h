// SD card images for the simulated panel, made and judged by the real
// tools: mkfs.fat formats (through the FAT kit tests' fattools::Volume),
// the partition table is written here, mtools puts files in and reads them
// back, fsck.fat checks the volume. The card file is what keyvane-sim gets
// with --sd; every tool works on it in place (mtools through its
// "image@@offset" form, fsck.fat on a copy of the partition, since it takes
// no offset).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/fatfs/fat_tools.h"

namespace peers {

using fattools::CmdResult;
using fattools::Layout;

// A fresh folder under the test temporary directory, removed with
// everything in it when the object goes. Tests never share files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

class CardImage {
public:
    // An empty volume of `layout` made by mkfs.fat, at `path`: the volume
    // alone ("superfloppy"), or behind a partition table with one entry when
    // the layout is partitioned.
    CardImage(const Layout& layout, std::string path);

    // A byte-for-byte copy of this card at `path`.
    CardImage copy_to(const std::string& path) const;

    const Layout& layout() const { return m_layout; }
    const std::string& path() const { return m_path; }

    // mcopy: the file `name` in the root directory, created or replaced.
    void put(const std::string& name, const std::vector<std::uint8_t>& content);
    void put(const std::string& name, const std::string& content);
    // mtype: the file's bytes in output, status 0 if it was there.
    CmdResult type(const std::string& name) const;
    // mdir of the root directory.
    CmdResult dir() const;
    // fsck.fat -n (no repair): status 0 when it found nothing wrong.
    CmdResult fsck() const;
    // fsck.fat -a: repairs the volume in place the way fsck.fat would at
    // boot; status 0 or 1 when it found nothing or repaired what it found.
    CmdResult repair();

    // Where the volume starts in the card file, in bytes.
    std::uint64_t volume_offset() const;

private:
    CardImage(const Layout& layout, std::string path, bool);
    CmdResult run_fsck(const std::string& mode, bool write_back) const;
    // The image argument of an mtools command.
    std::string mtools_image() const;

    Layout m_layout;
    std::string m_path;
};

}  // namespace peers
