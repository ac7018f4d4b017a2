#include "tests/peers/support/fat_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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

// Copies `from` from byte `skip` on into `to` at byte `seek`, keeping what
// `to` holds around it (a fresh file when `to` does not exist).
void copy_bytes(const std::string& from, std::uint64_t skip, const std::string& to, std::uint64_t seek)
{
    std::ifstream in(from, std::ios::binary);
    if (!std::filesystem::exists(to)) {
        std::ofstream(to, std::ios::binary).flush();
    }
    std::fstream out(to, std::ios::binary | std::ios::in | std::ios::out);
    if (!in || !out) {
        throw std::runtime_error("cannot copy " + from + " into " + to);
    }
    in.seekg(static_cast<std::streamoff>(skip));
    out.seekp(static_cast<std::streamoff>(seek));
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        out.write(buffer.data(), in.gcount());
    }
    if (!out) {
        throw std::runtime_error("writing " + to + " failed");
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
    std::filesystem::copy_file(m_path, path, std::filesystem::copy_options::overwrite_existing);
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
