#include "sim/host/file_block_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

FileBlockStore::FileBlockStore(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        m_read_only = m_fd >= 0;
    }
    if (m_fd < 0) {
        throw std::runtime_error("SD card image '" + path + "': " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        const int error = errno;
        ::close(m_fd);
        throw std::runtime_error("SD card image '" + path + "': " + std::strerror(error));
    }
    m_size = static_cast<std::uint64_t>(info.st_size);
}

FileBlockStore::~FileBlockStore() { ::close(m_fd); }

bool FileBlockStore::read(std::uint64_t offset, std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::pread(m_fd, data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool FileBlockStore::write(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    if (m_read_only) {
        return false;
    }
    while (size > 0) {
        const ssize_t put = ::pwrite(m_fd, data, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        offset += static_cast<std::uint64_t>(put);
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace sim
