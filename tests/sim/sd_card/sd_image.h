// A temporary SD card image whose every sector holds a pattern of its own,
// removed when the test ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/host/file_block_store.h"

namespace sd_test {

constexpr unsigned kSector = 512;

// Byte i of sector s in a fresh image.
inline std::uint8_t pattern(std::uint32_t sector, unsigned i)
{
    return static_cast<std::uint8_t>((sector * 7 + i * 13 + (i >> 8)) ^ (sector >> 8));
}

inline std::vector<std::uint8_t> pattern_sector(std::uint32_t sector)
{
    std::vector<std::uint8_t> data(kSector);
    for (unsigned i = 0; i < kSector; ++i) {
        data[i] = pattern(sector, i);
    }
    return data;
}

class ImageFile {
public:
    // sparse: a file of the size with no data (all zeros), for large cards.
    explicit ImageFile(std::uint64_t sectors, bool sparse = false)
    {
        char name[] = "/tmp/kv-sdcard-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        ::close(fd);
        m_path = name;
        if (sparse) {
            if (::truncate(m_path.c_str(), static_cast<off_t>(sectors * kSector)) != 0) {
                throw std::runtime_error("truncate failed");
            }
            return;
        }
        std::ofstream out(m_path, std::ios::binary);
        for (std::uint64_t s = 0; s < sectors; ++s) {
            const auto data = pattern_sector(static_cast<std::uint32_t>(s));
            out.write(reinterpret_cast<const char*>(data.data()), kSector);
        }
    }
    ~ImageFile() { ::unlink(m_path.c_str()); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    const std::string& path() const { return m_path; }

    std::vector<std::uint8_t> contents() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::vector<std::uint8_t> sector(std::uint32_t s) const
    {
        const auto all = contents();
        return {all.begin() + s * kSector, all.begin() + (s + 1) * kSector};
    }

private:
    std::string m_path;
};

inline std::unique_ptr<sim::BlockStore> file_store(const std::string& path)
{
    return std::make_unique<sim::FileBlockStore>(path);
}

}  // namespace sd_test
