/*
 * Wraps mkdtemp in an object held as a function-local static: the first call of scratch_dir()
 * constructs it, later calls hand back the same string, and its destructor deletes the tree at
 * normal process exit.
 */
#include "tests/system/support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace systest {
namespace {

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "keyvane-systest-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy of the
        // pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) {
            throw std::runtime_error("cannot make a scratch directory from " + pattern);
        }
        m_path = buffer.data();
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

const std::string& scratch_dir()
{
    static const ScratchDir dir;
    return dir.path();
}

std::string scratch_path(const std::string& name)
{
    return scratch_dir() + "/" + name;
}

}  // namespace systest
