// The access code store end to end: keyvane-sim runs the firmware on card
// images that mkfs.fat made and mcopy filled; mtype and fsck.fat judge what
// the firmware left on them, and a restart judges what the panel reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/support/fat_image.h"
#include "tests/system/support/sim_process.h"

using peers::CardImage;
using peers::Layout;
using peers::TempDir;
using systest::Json;
using systest::SimProcess;

namespace {

// The firmware's built-in code, in force until a valid file is read.
const std::string kDefaultCode = "2473";

// Past the splash: the file is read right after it, at about 5 s.
constexpr int kStartedMs = 6000;

Layout layout_named(const std::string& name)
{
    for (const Layout& layout : fattools::all_layouts()) {
        if (name == layout.name) {
            return layout;
        }
    }
    throw std::invalid_argument("no layout " + name);
}

// One run of the panel: keyvane-sim with the card in its socket (or none),
// started up to where the code is read.
class Panel {
public:
    explicit Panel(const CardImage* card, const std::string& type = "sdhc") : m_sim(arguments(card, type))
    {
        call({{"cmd", "run"}, {"ms", kStartedMs}});
    }

    // A request that must succeed.
    Json call(const Json& request)
    {
        Json reply = m_sim.request(request);
        if (!reply.value("ok", false)) {
            throw std::runtime_error(request.dump() + " failed: " + reply.dump());
        }
        return reply;
    }
    Json request(const Json& request) { return m_sim.request(request); }

    std::string code() { return call({{"cmd", "access_code"}})["code"].get<std::string>(); }
    std::uint64_t blocks_written() { return call({{"cmd", "sd"}})["blocks_written"].get<std::uint64_t>(); }
    void set_code(const std::string& code)
    {
        Json reply = call({{"cmd", "set_code"}, {"code", code}});
        if (reply["code"] != code) {
            throw std::runtime_error("set_code answered " + reply.dump());
        }
    }

    // Ends the run; the card file then holds every block the card took.
    int quit()
    {
        m_sim.request({{"cmd", "quit"}});
        return m_sim.finish();
    }

private:
    static std::vector<std::string> arguments(const CardImage* card, const std::string& type)
    {
        std::vector<std::string> args = {"--serial", "none", "--sd-type", type};
        if (card) {
            args.push_back("--sd");
            args.push_back(card->path());
        }
        return args;
    }

    SimProcess m_sim;
};

// The code a fresh start reads from the card.
std::string code_at_start(const CardImage& card)
{
    Panel panel(&card);
    std::string code = panel.code();
    EXPECT_EQ(panel.quit(), 0);
    return code;
}

// ---------------------------------------------------------------------------
// Reading "/key.txt"

struct ReadCase {
    const char* name;
    std::optional<std::string> content;  // none: the card has no key.txt
    std::string code;                    // what the panel then uses
};

class CodeStoreRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CodeStoreRead, StartUpTakesTheFilesCodeOnlyWhenItStartsWithFourDigits)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    CardImage card(layout_named("fat16"), dir.file("card.img"));
    if (c.content) {
        card.put("key.txt", *c.content);
    } else {
        card.put("other.txt", std::string("1234"));
    }
    EXPECT_EQ(code_at_start(card), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CodeStoreRead,
    ::testing::Values(ReadCase{"four_digits", "1234", "1234"},
                      ReadCase{"zeros", "0000", "0000"},
                      ReadCase{"nines", "9999", "9999"},
                      ReadCase{"six_digits", "123456", "1234"},
                      ReadCase{"seven_digits", "8765432", "8765"},
                      ReadCase{"longer_than_read", "5678 and a long tail past the seven bytes read", "5678"},
                      ReadCase{"crlf", "1234\r\n", "1234"},
                      ReadCase{"lf", "1234\n", "1234"},
                      ReadCase{"leading_space", " 1234", kDefaultCode},
                      ReadCase{"plus_sign", "+123", kDefaultCode},
                      ReadCase{"minus_sign", "-123", kDefaultCode},
                      ReadCase{"byte_order_mark", "\xEF\xBB\xBF" "1234", kDefaultCode},
                      ReadCase{"letter_fourth", "123x", kDefaultCode},
                      ReadCase{"space_fourth", "123 ", kDefaultCode},
                      ReadCase{"colon_fourth", "123:", kDefaultCode},  // '9' + 1
                      ReadCase{"slash_first", "/123", kDefaultCode},   // '0' - 1
                      ReadCase{"nul_fourth", std::string("123\0", 4), kDefaultCode},
                      ReadCase{"line_end_third", "123\n", kDefaultCode},
                      ReadCase{"three_digits", "123", kDefaultCode},
                      ReadCase{"two_digits", "12", kDefaultCode},
                      ReadCase{"empty", "", kDefaultCode},
                      ReadCase{"no_file", std::nullopt, kDefaultCode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodeStoreNoCard, EmptySocketKeepsTheDefault)
{
    Panel panel(nullptr);
    EXPECT_EQ(panel.code(), kDefaultCode);
    EXPECT_EQ(panel.quit(), 0);
}

TEST(CodeStoreNoCard, CardTypeNoneIgnoresTheImage)
{
    TempDir dir;
    CardImage card(layout_named("fat16"), dir.file("card.img"));
    card.put("key.txt", std::string("1234"));
    Panel panel(&card, "none");
    EXPECT_EQ(panel.code(), kDefaultCode);
    EXPECT_EQ(panel.quit(), 0);
}

// ---------------------------------------------------------------------------
// Every layout: read, write, read back

struct LayoutFile {
    const char* name;
    std::optional<std::string> content;
    std::string code;
};

const LayoutFile kLayoutFiles[] = {
    {"four_bytes", "8642", "8642"},
    {"seven_bytes", "123456\n", "1234"},
    {"no_file", std::nullopt, kDefaultCode},
};

class CodeStoreLayout : public ::testing::TestWithParam<std::tuple<Layout, LayoutFile>> {};

// What the firmware writes is a sound volume to fsck.fat, holds exactly the
// four digits to mtype, and is what the next start reads.
TEST_P(CodeStoreLayout, SetCodeLeavesExactlyFourDigitsOnASoundVolume)
{
    const auto& [layout, file] = GetParam();
    TempDir dir;
    CardImage card(layout, dir.file("card.img"));
    if (file.content) {
        card.put("key.txt", *file.content);
    }

    {
        Panel panel(&card);
        EXPECT_EQ(panel.code(), file.code);
        panel.set_code("1357");
        EXPECT_EQ(panel.code(), "1357");
        EXPECT_GT(panel.blocks_written(), 0u);
        ASSERT_EQ(panel.quit(), 0);
    }

    fattools::CmdResult fsck = card.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    fattools::CmdResult typed = card.type("key.txt");
    EXPECT_EQ(typed.status, 0) << typed.output;
    EXPECT_EQ(typed.output, "1357");
    EXPECT_EQ(code_at_start(card), "1357");
}

INSTANTIATE_TEST_SUITE_P(Layouts, CodeStoreLayout,
                         ::testing::Combine(::testing::ValuesIn(fattools::all_layouts()),
                                            ::testing::ValuesIn(kLayoutFiles)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A second change of a four-byte file the panel wrote itself touches only
// the file's data sector: its directory entry already says everything.
TEST(CodeStoreWrite, RewritingThePanelsOwnFileIsOneSectorWrite)
{
    TempDir dir;
    CardImage card(layout_named("fat16"), dir.file("card.img"));
    card.put("key.txt", std::string("1111"));

    Panel panel(&card);
    panel.set_code("2222");
    const std::uint64_t before = panel.blocks_written();
    panel.set_code("3333");
    EXPECT_EQ(panel.blocks_written() - before, 1u);
    ASSERT_EQ(panel.quit(), 0);
    EXPECT_EQ(card.type("key.txt").output, "3333");
    EXPECT_EQ(card.fsck().status, 0);
}

TEST(CodeStoreWrite, SetCodeRefusesAnythingButFourDigits)
{
    TempDir dir;
    CardImage card(layout_named("fat16"), dir.file("card.img"));
    card.put("key.txt", std::string("1234"));

    Panel panel(&card);
    const Json bad[] = {
        {{"cmd", "set_code"}},
        {{"cmd", "set_code"}, {"code", 1234}},
        {{"cmd", "set_code"}, {"code", "123"}},
        {{"cmd", "set_code"}, {"code", "12345"}},
        {{"cmd", "set_code"}, {"code", "12a4"}},
        {{"cmd", "set_code"}, {"code", " 123"}},
        {{"cmd", "set_code"}, {"code", "+123"}},
        {{"cmd", "set_code"}, {"code", "12:4"}},
        {{"cmd", "set_code"}, {"code", ""}},
    };
    for (const Json& request : bad) {
        Json reply = panel.request(request);
        EXPECT_FALSE(reply["ok"].get<bool>()) << request.dump();
        EXPECT_TRUE(reply.contains("error")) << request.dump();
    }
    EXPECT_EQ(panel.code(), "1234");
    EXPECT_EQ(panel.blocks_written(), 0u);
    ASSERT_EQ(panel.quit(), 0);
    EXPECT_EQ(card.type("key.txt").output, "1234");
}

// Start-up reads the card just as the first log line goes out: a change
// asked for then waits for the main loop to come to rest, and once it is
// done the panel and the card both hold it.
TEST(CodeStoreWrite, SetCodeDuringStartUpsCardReadWaitsForIt)
{
    TempDir dir;
    CardImage card(layout_named("fat16"), dir.file("card.img"));
    card.put("key.txt", std::string("1234"));
    {
        SimProcess sim({"--serial", "none", "--sd", card.path()});
        Json started = sim.request({{"cmd", "run_until"}, {"serial", "Application started"}, {"timeout_ms", 8000}});
        ASSERT_TRUE(started["ok"].get<bool>()) << started.dump();
        Json reply = sim.request({{"cmd", "set_code"}, {"code", "4321"}});
        ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
        EXPECT_EQ(reply["code"], "4321");
        EXPECT_GT(reply["time_ms"].get<double>(), started["time_ms"].get<double>())
            << "the code was taken where the request arrived";
        EXPECT_EQ(sim.request({{"cmd", "access_code"}})["code"], "4321");
        sim.request({{"cmd", "run"}, {"ms", 1000}});
        EXPECT_EQ(sim.request({{"cmd", "access_code"}})["code"], "4321");
        sim.request({{"cmd", "quit"}});
        ASSERT_EQ(sim.finish(), 0);
    }
    EXPECT_EQ(card.type("key.txt").output, "4321");
    EXPECT_EQ(card.fsck().status, 0);
    EXPECT_EQ(code_at_start(card), "4321");
}

// A card that refuses the write: the new code is in force until the next
// start, the file keeps the old one, and the log still tells of the change.
TEST(CodeStoreWrite, RefusedWriteKeepsTheFileAndTheNewCodeUntilRestart)
{
    TempDir dir;
    CardImage card(layout_named("fat16"), dir.file("card.img"));
    card.put("key.txt", std::string("1234\r\n"));
    {
        Panel panel(&card);
        panel.call({{"cmd", "sd_fault"}, {"kind", "write_refused"}});
        panel.set_code("8080");
        EXPECT_EQ(panel.code(), "8080");
        Json logged = panel.request(
            {{"cmd", "run_until"}, {"serial", "=> Access code changed$"}, {"timeout_ms", 2000}});
        EXPECT_TRUE(logged["ok"].get<bool>()) << logged.dump();
        ASSERT_EQ(panel.quit(), 0);
    }
    EXPECT_EQ(card.type("key.txt").output, "1234\r\n");
    EXPECT_EQ(card.fsck().status, 0);
    EXPECT_EQ(code_at_start(card), "1234");
}

TEST(CodeStoreNoCard, SetCodeWithoutACardStillChangesTheCode)
{
    Panel panel(nullptr);
    panel.set_code("6060");
    EXPECT_EQ(panel.code(), "6060");
    Json logged =
        panel.request({{"cmd", "run_until"}, {"serial", "=> Access code changed$"}, {"timeout_ms", 2000}});
    EXPECT_TRUE(logged["ok"].get<bool>()) << logged.dump();
    EXPECT_EQ(panel.quit(), 0);
}

// ---------------------------------------------------------------------------
// The code read is the one that opens the door

// Shows the keypad, enters the digits and "#", and reports whether the relay closed.
bool door_opens(Panel& panel, const std::string& code)
{
    panel.call({{"cmd", "tap"}, {"x", 120}, {"y", 200}});
    panel.call({{"cmd", "run"}, {"ms", 300}});
    const bool before = panel.call({{"cmd", "relay"}})["on"].get<bool>();
    if (before) {
        throw std::runtime_error("the relay was on before the code was entered");
    }
    for (char digit : code) {
        panel.call({{"cmd", "press"}, {"label", std::string(1, digit)}});
    }
    panel.call({{"cmd", "press"}, {"label", "#"}});
    panel.call({{"cmd", "run"}, {"ms", 200}});
    return panel.call({{"cmd", "relay"}})["on"].get<bool>();
}

TEST(CodeStoreKeypad, TheCardsCodeOpensTheDoorAndTheDefaultDoesNot)
{
    TempDir dir;
    CardImage card(layout_named("fat12"), dir.file("card.img"));
    card.put("key.txt", std::string("1234\r\n"));
    {
        Panel panel(&card);
        EXPECT_FALSE(door_opens(panel, kDefaultCode));
        EXPECT_EQ(panel.quit(), 0);
    }
    {
        Panel panel(&card);
        EXPECT_TRUE(door_opens(panel, "1234"));
        EXPECT_EQ(panel.quit(), 0);
    }
}

TEST(CodeStoreKeypad, ASetCodeOpensTheDoorAtOnce)
{
    TempDir dir;
    CardImage card(layout_named("fat12"), dir.file("card.img"));
    card.put("key.txt", std::string("1234"));
    Panel panel(&card);
    panel.set_code("5580");
    EXPECT_TRUE(door_opens(panel, "5580"));
    EXPECT_EQ(panel.quit(), 0);
}

// ---------------------------------------------------------------------------
// Power cuts during a code change

struct CutCase {
    const char* name;
    const char* layout;
    std::optional<std::string> content;  // key.txt as mcopy writes it
    bool panel_written;                  // changed once by the panel before the test
    std::string old_code;
    // The file fits in one cluster: a change touches no FAT, so no cut can
    // leave fsck.fat anything to complain about.
    bool one_cluster;
};

class CodeStorePowerCut : public ::testing::TestWithParam<CutCase> {};

// The card loses power after N sector writes of a change, for every N in
// turn until the change completes before the cut. The next start must find
// the old code or the new one: never the default, never garbage.
TEST_P(CodeStorePowerCut, RestartFindsTheOldOrTheNewCode)
{
    const CutCase& c = GetParam();
    const std::string new_code = "5678";
    TempDir dir;
    CardImage base(layout_named(c.layout), dir.file("base.img"));
    if (c.content) {
        base.put("key.txt", *c.content);
    }
    if (c.panel_written) {
        Panel panel(&base);
        panel.set_code(c.old_code);
        ASSERT_EQ(panel.quit(), 0);
    }
    ASSERT_EQ(code_at_start(base), c.old_code);

    std::optional<std::uint64_t> writes;  // of a whole change, once known
    for (unsigned cut = 0; !writes; ++cut) {
        ASSERT_LE(cut, 16u) << "a code change should not take this many sector writes";
        SCOPED_TRACE("power cut after " + std::to_string(cut) + " sector writes");
        CardImage card = base.copy_to(dir.file("cut" + std::to_string(cut) + ".img"));
        {
            Panel panel(&card);
            const std::uint64_t before = panel.blocks_written();
            panel.call({{"cmd", "sd_fault"}, {"kind", "power_cut"}, {"after", cut}});
            panel.set_code(new_code);
            // The new code is in force whatever became of the card.
            EXPECT_EQ(panel.code(), new_code);
            const std::uint64_t done = panel.blocks_written() - before;
            EXPECT_LE(done, cut);
            if (done < cut) {
                writes = done;  // the change finished before the cut
            }
            ASSERT_EQ(panel.quit(), 0);
        }

        const std::string code = code_at_start(card);
        EXPECT_TRUE(code == c.old_code || code == new_code) << "read " << code;
        if (writes) {
            EXPECT_EQ(code, new_code);
        }
        // The file keeps a code: its first four bytes are the old or the new
        // digits, whatever fsck.fat thinks of the rest of the volume.
        fattools::CmdResult typed = card.type("key.txt");
        if (c.content || code != c.old_code) {
            ASSERT_EQ(typed.status, 0) << typed.output;
            const std::string head = typed.output.substr(0, 4);
            EXPECT_TRUE(head == c.old_code || head == new_code) << "key.txt holds '" << typed.output << "'";
        }
        // A cut may leave a change half done for fsck.fat: an entry already
        // cut while the FAT still holds the longer chain, FAT copies that
        // differ, a cluster taken that nothing uses. Its repair must keep
        // the code the panel read.
        fattools::CmdResult fsck = card.fsck();
        if (c.one_cluster) {
            EXPECT_EQ(fsck.status, 0) << fsck.output;
        }
        if (fsck.status != 0) {
            std::printf("[ fsck.fat ] %s, cut after %u: %s\n", c.name, cut, fsck.output.c_str());
            CardImage repaired = card.copy_to(dir.file("repaired" + std::to_string(cut) + ".img"));
            fattools::CmdResult repair = repaired.repair();
            EXPECT_LE(repair.status, 1) << repair.output;
            EXPECT_EQ(repaired.fsck().status, 0) << repair.output;
            EXPECT_EQ(code_at_start(repaired), code) << repair.output;
        }
    }
    std::printf("[ writes   ] %s: a code change takes %llu sector writes\n", c.name,
                static_cast<unsigned long long>(*writes));
    RecordProperty("sector_writes", static_cast<int>(*writes));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CodeStorePowerCut,
    ::testing::Values(CutCase{"fat16_four_bytes", "fat16", "9999", false, "9999", true},
                      CutCase{"fat16_crlf", "fat16", "9999\r\n", false, "9999", true},
                      CutCase{"fat16_panel_written", "fat16", "1111", true, "9999", true},
                      CutCase{"fat16_new_file", "fat16", std::nullopt, false, kDefaultCode, false},
                      CutCase{"fat32_mbr_four_bytes", "fat32_mbr", "9999", false, "9999", true},
                      CutCase{"fat32_mbr_crlf", "fat32_mbr", "9999\r\n", false, "9999", true},
                      CutCase{"fat32_mbr_new_file", "fat32_mbr", std::nullopt, false, kDefaultCode, false},
                      CutCase{"fat12_three_clusters", "fat12", std::string(3000, '7'), false, "7777", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
