// Running the asset generators from a test: into a fresh temporary directory,
// with their outputs, dumps of what they rendered, and the committed files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace assettest {

// A directory under the system's temporary area, removed with its contents
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }
    std::string sub(const std::string &name) const; // created on demand

private:
    std::string m_path;
};

// Runs `exe --out OUT --dump DUMP` and returns its exit status.
int RunGenerator(const std::string &exe, const std::string &out_dir, const std::string &dump_dir);

// Names of the regular files in a directory ending in `suffix`, sorted.
std::vector<std::string> FilesIn(const std::string &dir, const std::string &suffix);

std::string ReadFile(const std::string &path);

// A font dump: per character code its cell as rows of '#' and '.'.
struct DumpedGlyph {
    int width = 0;
    std::vector<std::string> rows;
};
std::map<int, DumpedGlyph> ReadFontDump(const std::string &path);

// An image dump: palette (0xRRGGBB) and the unpacked pixel-row bytes.
struct DumpedImage {
    std::vector<unsigned> palette;
    std::vector<unsigned char> rows;
};
DumpedImage ReadImageDump(const std::string &path);

} // namespace assettest
