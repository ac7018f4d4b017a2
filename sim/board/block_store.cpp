/*
 * Copies byte ranges into and out of a vector, refusing a range that does not fit as a whole
 * before any byte moves.
 */
#include "sim/board/block_store.h"

#include <algorithm>

namespace sim {

bool RamBlockStore::read(std::uint64_t offset, std::uint8_t* data, std::size_t size)
{
    if (!fits(offset, size)) {
        return false;
    }
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, data);
    return true;
}

bool RamBlockStore::write(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    // Both checks come before the copy, so a refused write leaves the contents unchanged.
    if (m_read_only || !fits(offset, size)) {
        return false;
    }
    std::copy_n(data, size, m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

}  // namespace sim
