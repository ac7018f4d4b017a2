// An SD card image file on the host as the card's store.
//
// The file is opened read/write, or read-only if the host refuses writing
// (the card then fails every write). Each write goes to the file at once
// with pwrite, so the file holds exactly the blocks the card accepted, even
// if the simulator dies.
#pragma once

#include <string>

#include "sim/board/block_store.h"

namespace sim {

class FileBlockStore final : public BlockStore {
public:
    // Throws std::runtime_error naming the file if it cannot be opened.
    explicit FileBlockStore(const std::string& path);
    ~FileBlockStore() override;
    FileBlockStore(const FileBlockStore&) = delete;
    FileBlockStore& operator=(const FileBlockStore&) = delete;

    std::uint64_t size() const override { return m_size; }
    bool read_only() const override { return m_read_only; }
    bool read(std::uint64_t offset, std::uint8_t* data, std::size_t size) override;
    bool write(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override;

private:
    int m_fd = -1;
    bool m_read_only = false;
    std::uint64_t m_size = 0;
};

}  // namespace sim
