/*
 * Carries out the accesses that the inline read() and write() pass on: both paths reject a span
 * crossing a word, then work on the containing word through the model's register functions.
 */
#include "sim/core/register_device.h"

#include "sim/core/diag.h"

namespace sim {

namespace {

// Offset 2 with size 2 gives 4 and fits; offset 3 with size 2 gives 5 and does not.
bool inside_one_word(std::uint32_t offset, unsigned size) { return (offset & 3u) + size <= 4; }

}  // namespace

std::uint32_t RegisterDevice::read_narrow(std::uint32_t offset, unsigned size)
{
    if (!inside_one_word(offset, size)) {
        guest_error(name(), std::to_string(size) + "-byte read at " + hex(offset) +
                                " is not inside one register; read as 0");
        return 0;
    }
    const std::uint32_t word = read_register(offset & ~3u);
    const std::uint32_t shifted = word >> (8 * (offset & 3u));
    return size == 4 ? shifted : shifted & narrow_mask(size);
}

void RegisterDevice::write_narrow(std::uint32_t offset, std::uint32_t value, unsigned size)
{
    if (!inside_one_word(offset, size)) {
        guest_error(name(), std::to_string(size) + "-byte write at " + hex(offset) +
                                " is not inside one register; ignored");
        return;
    }
    const std::uint32_t word_offset = offset & ~3u;
    if (!byte_fields(word_offset)) {
        guest_error(name(), "narrow write inside register at " + hex(offset) + " ignored");
        return;
    }
    const unsigned shift = 8 * (offset & 3u);
    const std::uint32_t lanes = narrow_mask(size) << shift;
    // The merge needs the other lanes, so the model sees a read before the write; a byte at offset
    // 2 replaces only bits 16 to 23.
    const std::uint32_t word = read_register(word_offset);
    write_register(word_offset, (word & ~lanes) | ((value << shift) & lanes));
}

}  // namespace sim
