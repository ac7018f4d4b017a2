// Text of generated sources: byte arrays laid out the same way every run, and
// writing a file only when its bytes differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetkit {

// Bytes as "0x12, 0x34, ..." lines of at most `per_line` values, each line
// indented by `indent` spaces and ending in a comma.
std::string format_bytes(const std::vector<std::uint8_t> &bytes, int per_line = 12, int indent = 4);

// Writes `text` to `path`; throws std::runtime_error on failure.
void write_text_file(const std::string &path, const std::string &text);

} // namespace assetkit
