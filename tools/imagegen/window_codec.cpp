#include "window_codec.h"

#include <algorithm>

namespace imagegen {

namespace {

constexpr int kWindow = 32;
constexpr int kMinMatch = 2;
constexpr int kMaxMatch = 9;

// The byte `back` positions before `i`, with the zero-filled history before
// the start.
std::uint8_t history(const std::vector<std::uint8_t> &data, std::size_t i, int back)
{
    return i >= static_cast<std::size_t>(back) ? data[i - back] : 0;
}

} // namespace

std::vector<std::uint8_t> window_compress(const std::vector<std::uint8_t> &data)
{
    const std::size_t n = data.size();
    // Longest match (and the nearest distance giving it) at every position.
    // A copy may overlap the bytes it produces, which is how runs of one
    // byte value cost one item per nine bytes.
    std::vector<int> match_len(n, 0), match_back(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (int back = 1; back <= kWindow; ++back) {
            int len = 0;
            while (len < kMaxMatch && i + len < n) {
                // The copy reads what it has just written, which equals the
                // input there, so comparing with the input is exact.
                if (history(data, i + len, back) != data[i + len])
                    break;
                ++len;
            }
            if (len > match_len[i]) {
                match_len[i] = len;
                match_back[i] = back;
            }
        }
    }
    // Every item, literal or match, costs one flag bit and one byte, so the
    // shortest stream is the one with the fewest items: a shortest path
    // from the end.
    std::vector<int> items(n + 1, 0), step(n + 1, 0);
    for (std::size_t i = n; i-- > 0;) {
        items[i] = 1 + items[i + 1];
        step[i] = 1;
        if (match_len[i] >= kMinMatch)
            for (int len = kMinMatch; len <= match_len[i]; ++len)
                if (1 + items[i + len] < items[i]) {
                    items[i] = 1 + items[i + len];
                    step[i] = len;
                }
    }

    std::vector<std::uint8_t> out;
    std::size_t flag_at = 0;
    int in_group = 8;
    for (std::size_t i = 0; i < n; i += step[i]) {
        if (in_group == 8) {
            flag_at = out.size();
            out.push_back(0);
            in_group = 0;
        }
        if (step[i] == 1) {
            out.push_back(data[i]);
        } else {
            out[flag_at] |= static_cast<std::uint8_t>(0x80 >> in_group);
            out.push_back(static_cast<std::uint8_t>(((kWindow - match_back[i]) << 3) | (step[i] - kMinMatch)));
        }
        ++in_group;
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> window_decompress(const std::vector<std::uint8_t> &stream,
                                                           std::size_t size)
{
    std::vector<std::uint8_t> out;
    std::uint8_t ring[kWindow] = {};
    std::size_t pos = 0;
    std::size_t at = 0;
    while (out.size() < size) {
        if (pos >= stream.size())
            return std::nullopt;
        const std::uint8_t flags = stream[pos++];
        for (int bit = 7; bit >= 0 && out.size() < size; --bit) {
            if (pos >= stream.size())
                return std::nullopt;
            const std::uint8_t item = stream[pos++];
            if (!(flags & (1 << bit))) {
                ring[at++ % kWindow] = item;
                out.push_back(item);
                continue;
            }
            const int back = kWindow - (item >> 3);
            for (int k = 0; k < (item & 7) + kMinMatch; ++k) {
                const std::uint8_t b = ring[(at + kWindow - back) % kWindow];
                ring[at++ % kWindow] = b;
                out.push_back(b);
            }
        }
    }
    if (pos != stream.size())
        return std::nullopt;
    out.resize(size);
    return out;
}

} // namespace imagegen
