/*
 * Serves a simulated card from a private memory mapping of an image file. The constructor opens,
 * measures and maps the file, or throws; from then on read and write are bounds-checked memory
 * copies, and the destructor unmaps.
 */
#include "tests/peers/support/mapped_card.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace peers {

MappedCard::MappedCard(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open the card image " + path + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        ::close(fd);
        throw std::runtime_error("the card image " + path + " is empty or unreadable");
    }
    m_size = static_cast<std::size_t>(info.st_size);
    // Written pages become private copies; the file itself never changes.
    void* bytes = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    // Saved before close, which may overwrite errno. The mapping outlives the descriptor, so
    // closing it here is right on success too.
    const int mapping_error = errno;
    ::close(fd);
    if (bytes == MAP_FAILED) {
        throw std::runtime_error("cannot map the card image " + path + ": " + std::strerror(mapping_error));
    }
    m_bytes = static_cast<std::uint8_t*>(bytes);
}

MappedCard::~MappedCard() { ::munmap(m_bytes, m_size); }

bool MappedCard::read(std::uint64_t offset, std::uint8_t* data, std::size_t size)
{
    if (!fits(offset, size)) {
        return false;
    }
    std::memcpy(data, m_bytes + offset, size);
    return true;
}

bool MappedCard::write(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    // A range that runs past the end is refused whole, with nothing copied; a write ending exactly
    // at m_size still fits.
    if (!fits(offset, size)) {
        return false;
    }
    std::memcpy(m_bytes + offset, data, size);
    return true;
}

}  // namespace peers
