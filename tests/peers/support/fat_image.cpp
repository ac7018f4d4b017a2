#include "tests/peers/support/fat_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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

CmdResult must(const std::string& cmd)
{
    CmdResult result = fattools::run(cmd);
    if (result.status != 0) {
        throw std::runtime_error(cmd + " failed (" + std::to_string(result.status) + "): " + result.output);
    }
    return result;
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
    const std::string start = std::to_string(fattools::kPartitionStart);
    must("dd status=none bs=512 skip=" + start + " if=" + quote(m_path) + " of=" + quote(volume));
    CmdResult result = fattools::run("fsck.fat " + mode + " " + quote(volume));
    if (write_back) {
        must("dd status=none bs=512 conv=notrunc seek=" + start + " if=" + quote(volume) + " of=" + quote(m_path));
    }
    std::filesystem::remove(volume);
    return result;
}

}  // namespace peers
