// The 32-byte sliding-window code of the compressed images. Groups of a flag
// byte and up to eight items, flags read from bit 7 down: flag 0 = one
// literal byte; flag 1 = one match byte M copying (M & 7) + 2 bytes, each
// from 32 - (M >> 3) bytes before the byte being written. The history starts
// as 32 zero bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace imagegen {

// The fewest items that reproduce `data` exactly: no match runs past the end,
// and no byte is left over after the last item.
std::vector<std::uint8_t> window_compress(const std::vector<std::uint8_t> &data);

// Decodes until `size` bytes are out. Empty when the stream ends early or
// holds bytes that were not needed (every stored byte must count).
std::optional<std::vector<std::uint8_t>> window_decompress(const std::vector<std::uint8_t> &stream,
                                                           std::size_t size);

} // namespace imagegen
