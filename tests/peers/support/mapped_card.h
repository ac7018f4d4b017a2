// A card image file mapped privately as an SD card's store: reads come from
// the file as the page cache holds it, writes stay in the process that made
// them. A test that forks thousands of children from one board keeps the
// card out of what each fork copies: pages nobody wrote are the file's, not
// the process's, and each child's writes are its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/board/block_store.h"

namespace peers {

class MappedCard final : public sim::BlockStore {
public:
    // Throws std::runtime_error when the file cannot be opened or mapped.
    explicit MappedCard(const std::string& path);
    ~MappedCard() override;
    MappedCard(const MappedCard&) = delete;
    MappedCard& operator=(const MappedCard&) = delete;

    std::uint64_t size() const override { return m_size; }
    bool read_only() const override { return false; }
    bool read(std::uint64_t offset, std::uint8_t* data, std::size_t size) override;
    bool write(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override;

private:
    bool fits(std::uint64_t offset, std::size_t size) const { return offset <= m_size && size <= m_size - offset; }

    std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
};

}  // namespace peers
