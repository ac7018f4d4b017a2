// What an SD card keeps its data in: a run of bytes that the card reads and
// writes a block at a time.
//
// The card model owns the protocol; the store only holds bytes. The
// simulator backs the card with an image file (sim/host/file_block_store.h);
// tests use a store in memory (RamBlockStore), which a forked test process
// can also change without touching its parent's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class BlockStore {
public:
    virtual ~BlockStore() = default;
    // Bytes held.
    virtual std::uint64_t size() const = 0;
    // A read-only store refuses every write.
    virtual bool read_only() const = 0;
    // False if the range cannot be read or written (beyond the end, or the
    // host failed); a failed write may have changed part of the range.
    virtual bool read(std::uint64_t offset, std::uint8_t* data, std::size_t size) = 0;
    virtual bool write(std::uint64_t offset, const std::uint8_t* data, std::size_t size) = 0;
};

class RamBlockStore final : public BlockStore {
public:
    explicit RamBlockStore(std::vector<std::uint8_t> bytes, bool read_only = false)
        : m_bytes(std::move(bytes)), m_read_only(read_only)
    {
    }

    std::uint64_t size() const override { return m_bytes.size(); }
    bool read_only() const override { return m_read_only; }
    bool read(std::uint64_t offset, std::uint8_t* data, std::size_t size) override;
    bool write(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override;

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    bool fits(std::uint64_t offset, std::size_t size) const
    {
        return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
    }

    std::vector<std::uint8_t> m_bytes;
    bool m_read_only;
};

}  // namespace sim
