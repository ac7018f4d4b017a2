/*
 * Gives asset tests a scratch directory, starts a generator through the shell and parses the text
 * dumps it leaves. Both dump readers load the whole file with ReadFile and then go line by line,
 * skipping lines they don't recognise. A file that cannot be opened reads as an empty string, so
 * its dump comes back empty instead of raising an error.
 */
#include "generator_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace assettest {

TempDir::TempDir()
{
    std::string tmpl = (fs::temp_directory_path() / "kv-assets-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and tmpl then holds the
    // real name.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a temporary directory");
    m_path = tmpl;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string TempDir::sub(const std::string &name) const
{
    const fs::path p = fs::path(m_path) / name;
    fs::create_directories(p);
    return p.string();
}

int RunGenerator(const std::string &exe, const std::string &out_dir, const std::string &dump_dir)
{
    const std::string cmd = "'" + exe + "' --out '" + out_dir + "' --dump '" + dump_dir + "' >/dev/null";
    // Zero means success; the generator's stderr still reaches the test log.
    return std::system(cmd.c_str());
}

std::vector<std::string> FilesIn(const std::string &dir, const std::string &suffix)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        // The size check comes first because the unsigned subtraction below would wrap for names
        // shorter than the suffix.
        if (e.is_regular_file() && n.size() >= suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::map<int, DumpedGlyph> ReadFontDump(const std::string &path)
{
    std::istringstream in(ReadFile(path));
    std::map<int, DumpedGlyph> glyphs;
    std::string line;
    DumpedGlyph *current = nullptr;
    while (std::getline(in, line)) {
        unsigned code = 0;
        int width = 0;
        if (std::sscanf(line.c_str(), "glyph 0x%x width %d", &code, &width) == 2) {
            // The pointer stays valid as more glyphs are added, since std::map never moves its
            // elements. "glyph 0x41 width 7" selects key 65, and the rows that follow go to it.
            current = &glyphs[static_cast<int>(code)];
            current->width = width;
        } else if (current && !line.empty() && (line[0] == '#' || line[0] == '.')) {
            current->rows.push_back(line);
        }
    }
    return glyphs;
}

DumpedImage ReadImageDump(const std::string &path)
{
    std::istringstream in(ReadFile(path));
    DumpedImage img;
    std::string line;
    while (std::getline(in, line)) {
        // Values are hexadecimal and rows are joined end to end: "row 0f a0" appends 15 and 160. A
        // word that isn't a number makes stoul throw.
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        std::string w;
        if (tag == "palette")
            while (words >> w)
                img.palette.push_back(static_cast<unsigned>(std::stoul(w, nullptr, 16)));
        else if (tag == "row")
            while (words >> w)
                img.rows.push_back(static_cast<unsigned char>(std::stoul(w, nullptr, 16)));
    }
    return img;
}

} // namespace assettest
