#include "tests/peers/support/fat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace peers {

namespace {

std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The tools live in sbin, which a plain user's PATH may lack; mtools
// refuses images that are not a whole number of tracks unless told not to
// check.
void prepare_environment()
{
    static const bool done = [] {
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (path + ":/usr/sbin:/sbin").c_str(), 1);
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        return true;
    }();
    (void)done;
}

// Copies `from` from byte `skip` on into `to` from byte `seek` on, and
// makes `to` long enough to hold it. Only the data is copied: a hole of
// `from` is never written, so it stays a hole in a new file. A card image
// is mostly zeros that were never written, and copying them out in full
// was most of the CPU time of a power-cut case. (A hole over data that
// `to` already holds would leave that data: the copies back into a card
// come from a copy of the same card, whose holes the card shares.)
void copy_bytes(const std::string& from, std::uint64_t skip, const std::string& to, std::uint64_t seek)
{
    const int in = ::open(from.c_str(), O_RDONLY);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0) {
        const std::string reason = std::strerror(errno);
        if (in >= 0) {
            ::close(in);
        }
        throw std::runtime_error("cannot read " + from + ": " + reason);
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT, 0644);
    const auto start = static_cast<off_t>(skip);
    const auto shift = static_cast<off_t>(seek) - start;
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 20);
    for (off_t at = start; ok && at < st.st_size;) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            ok = errno == ENXIO;  // only a hole up to the end
            break;
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0) {
            hole = st.st_size;
        }
        for (off_t pos = data; ok && pos < hole;) {
            const auto want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(buffer.size()), hole - pos));
            const ssize_t got = ::pread(in, buffer.data(), want, pos);
            ok = got > 0 && ::pwrite(out, buffer.data(), static_cast<std::size_t>(got), pos + shift) == got;
            pos += got > 0 ? got : 0;
        }
        at = hole;
    }
    struct stat written {};
    const off_t end = st.st_size > start ? st.st_size + shift : static_cast<off_t>(seek);
    ok = ok && ::fstat(out, &written) == 0 && (written.st_size >= end || ::ftruncate(out, end) == 0);
    const std::string reason = ok ? "" : std::strerror(errno);
    ::close(in);
    if (out >= 0 && ::close(out) != 0) {
        ok = false;
    }
    if (!ok) {
        throw std::runtime_error("cannot copy " + from + " into " + to + ": " + reason);
    }
}

}  // namespace

TempDir::TempDir()
{
    std::string base = ::testing::TempDir();
    if (base.empty()) {
        base = "/tmp/";
    }
    if (base.back() != '/') {
        base += '/';
    }
    std::string templ = base + "kv-peers-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        throw std::runtime_error("mkdtemp failed under " + base);
    }
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

CardImage::CardImage(const Layout& layout, std::string path, bool) : m_layout(layout), m_path(std::move(path)) {}

CardImage::CardImage(const Layout& layout, std::string path) : m_layout(layout), m_path(std::move(path))
{
    prepare_environment();
    // Volume formats in a folder of its own and writes the partition table
    // in front of the volume when the layout asks for one.
    fattools::Volume volume(layout);
    fattools::write_file(m_path, volume.card());
}

CardImage CardImage::copy_to(const std::string& path) const
{
    std::filesystem::remove(path);
    copy_bytes(m_path, 0, path, 0);
    return CardImage(m_layout, path, true);
}

std::uint64_t CardImage::volume_offset() const
{
    return m_layout.partitioned ? std::uint64_t{fattools::kPartitionStart} * 512 : 0;
}

std::string CardImage::mtools_image() const
{
    std::string image = m_path;
    if (m_layout.partitioned) {
        image += "@@" + std::to_string(volume_offset());
    }
    return quote(image);
}

void CardImage::put(const std::string& name, const std::vector<std::uint8_t>& content)
{
    prepare_environment();
    const std::string host = m_path + ".put";
    fattools::write_file(host, content);
    CmdResult result = fattools::run("mcopy -o -i " + mtools_image() + " " + quote(host) + " " + quote("::" + name));
    std::filesystem::remove(host);
    if (result.status != 0) {
        throw std::runtime_error("mcopy of " + name + " failed: " + result.output);
    }
}

void CardImage::put(const std::string& name, const std::string& content)
{
    put(name, fattools::bytes_of(content));
}

CmdResult CardImage::type(const std::string& name) const
{
    prepare_environment();
    return fattools::run("mtype -i " + mtools_image() + " " + quote("::" + name));
}

CmdResult CardImage::dir() const
{
    prepare_environment();
    return fattools::run("mdir -i " + mtools_image() + " ::");
}

CmdResult CardImage::fsck() const
{
    return run_fsck("-n", false);
}

CmdResult CardImage::repair()
{
    return run_fsck("-a", true);
}

CmdResult CardImage::run_fsck(const std::string& mode, bool write_back) const
{
    prepare_environment();
    if (!m_layout.partitioned) {
        return fattools::run("fsck.fat " + mode + " " + quote(m_path));
    }
    // fsck.fat takes a whole device or file: work on a copy of the
    // partition (and put it back when it may have changed).
    const std::string volume = m_path + ".volume";
    std::filesystem::remove(volume);
    copy_bytes(m_path, volume_offset(), volume, 0);
    CmdResult result = fattools::run("fsck.fat " + mode + " " + quote(volume));
    if (write_back) {
        copy_bytes(volume, 0, m_path, volume_offset());
    }
    std::filesystem::remove(volume);
    return result;
}

}  // namespace peers
