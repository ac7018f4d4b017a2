// The committed fonts, images and web files are exactly what the generators produce
// today: any difference means a tool changed without regenerating (run the
// regenerate-assets target), or someone edited generated data by hand.

#include "asset_decoders.h"
#include "generator_run.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace assettest;

// Runs a generator into a temporary directory and holds its output against a committed source
// directory, first by the set of .cpp names, then byte for byte. The three tests differ only in
// the executable and directory they pass. A generator that fails or writes no .cpp file ends the
// check at once, while later differences are recorded and the remaining files still compared.
void ExpectRegeneratesIdentically(const std::string &exe, const std::string &committed_dir)
{
    TempDir tmp;
    const std::string out = tmp.sub("out"), dump = tmp.sub("dump");
    ASSERT_EQ(RunGenerator(exe, out, dump), 0) << exe << " failed";

    const std::vector<std::string> fresh = FilesIn(out, ".cpp");
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(FilesIn(committed_dir, ".cpp"), fresh)
        << "the committed files in " << committed_dir << " are not the set the generator writes";
    for (const std::string &name : fresh) {
        const std::string want = ReadFile(out + "/" + name), have = ReadFile(committed_dir + "/" + name);
        if (want == have)
            continue;
        std::size_t at = 0;
        while (at < want.size() && at < have.size() && want[at] == have[at])
            ++at;
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(want.begin(), want.begin() + static_cast<long>(at), '\n'));
        ADD_FAILURE() << committed_dir << "/" << name << " differs from a fresh run from line " << line
                      << "; rebuild the regenerate-assets target";
    }
}

TEST(AssetRegeneration, FontsMatchTheCommittedSources)
{
    ExpectRegeneratesIdentically(KV_FONTGEN_EXE, SourceDir() + "/graphics/fonts");
}

TEST(AssetRegeneration, ImagesMatchTheCommittedSources)
{
    ExpectRegeneratesIdentically(KV_IMAGEGEN_EXE, SourceDir() + "/graphics/images");
}

TEST(AssetRegeneration, WebFilesMatchTheCommittedSources)
{
    ExpectRegeneratesIdentically(KV_WEBGEN_EXE, SourceDir() + "/net/webfiles");
}

} // namespace
