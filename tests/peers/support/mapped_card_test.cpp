// The mapped card: the file's bytes, writes that stay in the process that
// made them (a fork's do not reach its parent), and a file left as it was.
#include "tests/peers/support/mapped_card.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MappedCard, ReadsTheFileKeepsItsWritesAndLeavesTheFileAlone)
{
    char path[] = "/tmp/mapped-card-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Three blocks of 4096 bytes: zeros, then the marker at the start of the second, then a third
    // left zero for the writes below.
    std::string bytes(4096 * 3, '\0');
    bytes.replace(4096, 5, "FAT16");
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);

    {
        peers::MappedCard card(path);
        EXPECT_EQ(card.size(), bytes.size());
        std::array<std::uint8_t, 5> got{};
        ASSERT_TRUE(card.read(4096, got.data(), got.size()));
        EXPECT_EQ(std::string(got.begin(), got.end()), "FAT16");
        // Offset 12286 leaves 2 of the 12288 bytes, so a read of 5 has to fail.
        EXPECT_FALSE(card.read(bytes.size() - 2, got.data(), got.size())) << "beyond the end";

        const pid_t child = fork();
        if (child == 0) {
            const std::uint8_t mark[] = {'C'};
            // The child reports through its exit status, and _exit keeps it from running the rest
            // of the test or the parent's cleanup.
            _exit(card.write(8192, mark, 1) ? 0 : 1);
        }
        // Starts nonzero so that a waitpid that fails cannot pass for a child that succeeded.
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_EQ(status, 0);
        std::array<std::uint8_t, 1> at{};
        ASSERT_TRUE(card.read(8192, at.data(), 1));
        EXPECT_EQ(at[0], 0) << "a child's write reached its parent";

        const std::uint8_t mine[] = {'P'};
        ASSERT_TRUE(card.write(8192, mine, 1));
        ASSERT_TRUE(card.read(8192, at.data(), 1));
        EXPECT_EQ(at[0], 'P');
        // The offset equals the size, which alone is within bounds; the one byte asked for is what
        // exceeds the zero left.
        EXPECT_FALSE(card.write(bytes.size(), mine, 1)) << "beyond the end";
    }
    // Compared after the card is unmapped, so neither the writes nor the teardown may have reached
    // the file.
    EXPECT_EQ(file_text(path), bytes) << "the image file changed";
    std::remove(path);
    EXPECT_THROW(peers::MappedCard("/nonexistent/card.img"), std::runtime_error);
}

}  // namespace
