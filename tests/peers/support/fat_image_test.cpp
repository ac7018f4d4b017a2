// Card images: a copy holds the same bytes without writing out the zeros
// that were never written, and fsck.fat's repair of a partitioned card
// lands back inside its partition.
#include "tests/peers/support/fat_image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t allocated(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

fattools::Layout layout_named(const std::string& name)
{
    for (const fattools::Layout& layout : fattools::all_layouts()) {
        if (name == layout.name) {
            return layout;
        }
    }
    throw std::invalid_argument("no layout " + name);
}

TEST(CardImage, ACopyHoldsTheSameBytesAndLeavesTheZerosUnwritten)
{
    peers::TempDir dir;
    peers::CardImage card(layout_named("fat16_mbr"), dir.file("card.img"));
    card.put("key.txt", std::string("1234"));
    {
        // Data past a long run of never-written zeros, up to the last byte.
        std::fstream end(card.path(), std::ios::binary | std::ios::in | std::ios::out);
        end.seekp(-3, std::ios::end);
        end.write("END", 3);
    }
    const std::string original = file_bytes(card.path());

    const peers::CardImage copy = card.copy_to(dir.file("copy.img"));
    EXPECT_EQ(file_bytes(copy.path()), original);
    EXPECT_LT(allocated(copy.path()), original.size() / 4) << "the copy wrote out the card's zeros";
    // Copied over an older, longer file, it is still the card.
    peers::CardImage(layout_named("fat32"), dir.file("again.img"));
    EXPECT_EQ(file_bytes(card.copy_to(dir.file("again.img")).path()), original);
}

TEST(CardImage, RepairOfAPartitionedCardStaysInsideItsPartition)
{
    peers::TempDir dir;
    peers::CardImage card(layout_named("fat16_mbr"), dir.file("card.img"));
    card.put("key.txt", std::string("1234"));
    ASSERT_EQ(card.fsck().status, 0) << card.fsck().output;
    const std::string before = file_bytes(card.path());
    // Make the two FATs differ (an entry of the second copy marked used),
    // which fsck.fat -a puts right by writing the first over the second.
    const std::uint64_t volume = card.volume_offset();
    auto le16 = [&before](std::uint64_t at) {
        return static_cast<unsigned char>(before[at]) | static_cast<unsigned char>(before[at + 1]) << 8;
    };
    const std::uint64_t second_fat = volume + 512 * (le16(volume + 14) + le16(volume + 22));
    {
        std::fstream image(card.path(), std::ios::binary | std::ios::in | std::ios::out);
        image.seekp(static_cast<std::streamoff>(second_fat + 2 * 100));
        image.write("\xFF\xFF", 2);
    }
    EXPECT_NE(card.fsck().status, 0) << "the volume should need repair";
    const peers::CmdResult repair = card.repair();
    EXPECT_LE(repair.status, 1) << repair.output;
    EXPECT_EQ(card.fsck().status, 0) << card.fsck().output;
    const std::string after = file_bytes(card.path());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, card.volume_offset()), before.substr(0, card.volume_offset()))
        << "the repair wrote into the partition table's sectors";
    EXPECT_EQ(card.type("key.txt").output, "1234");
}

}  // namespace
