/*
 * Formats bytes as indented hexadecimal text and writes text to disk, turning stream failures into
 * exceptions.
 */
#include "source_text.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace assetkit {

std::string format_bytes(const std::vector<std::uint8_t> &bytes, int per_line, int indent)
{
    std::string out;
    char buf[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % per_line == 0)
            out.append(indent, ' ');
        std::snprintf(buf, sizeof buf, "0x%02X,", bytes[i]);
        out += buf;
        // With 12 per line, 14 bytes give lines of 12 and 2; the last byte ends its line even when
        // that line is short.
        if (i % per_line == static_cast<std::size_t>(per_line - 1) || i + 1 == bytes.size())
            out += '\n';
        else
            out += ' ';
    }
    return out;
}

void write_text_file(const std::string &path, const std::string &text)
{
    // Binary mode keeps line endings unchanged on every platform.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw std::runtime_error("cannot open " + path + " for writing");
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

} // namespace assetkit
