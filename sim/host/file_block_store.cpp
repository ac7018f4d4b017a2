/*
 * Serves block reads and writes from an image file through one descriptor, held open for the
 * object's lifetime. Each transfer passes its own offset to pread or pwrite, so calls do not
 * depend on a shared file position. An image that opens only for reading still serves reads, while
 * writes return false.
 */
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
        // close() may overwrite errno, so the fstat error is saved first. The destructor does not
        // run when a constructor throws, hence the explicit close.
        const int error = errno;
        ::close(m_fd);
        throw std::runtime_error("SD card image '" + path + "': " + std::strerror(error));
    }
    m_size = static_cast<std::uint64_t>(info.st_size);
}

FileBlockStore::~FileBlockStore() { ::close(m_fd); }

namespace {

// pread or pwrite until the whole range is done; false on an error or the
// end of the file.
template <typename Buffer, typename Op>
bool whole(Op op, int fd, Buffer* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t done = op(fd, data, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        // Zero from pread means end of file; by then part of the range may already have been
        // transferred.
        if (done <= 0) {
            return false;
        }
        data += done;
        offset += static_cast<std::uint64_t>(done);
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

bool FileBlockStore::read(std::uint64_t offset, std::uint8_t* data, std::size_t size)
{
    return whole(::pread, m_fd, data, size, offset);
}

bool FileBlockStore::write(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    return !m_read_only && whole(::pwrite, m_fd, data, size, offset);
}

}  // namespace sim
