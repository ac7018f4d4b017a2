// The sd_fault and sd control requests, through the control server with a
// scripted channel.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/sd_card.h"
#include "sim/board/tavrin_board.h"
#include "sim/control/control_server.h"
#include "tests/fakes/script_channel.h"
#include "sim/control/sd_commands.h"
#include "sim/core/stop.h"
#include "tests/sim/sd_card/sd_image.h"

namespace {

using Json = nlohmann::json;
using sim::SdCard;

// Sends JSON requests through a control server to the SD card of a whole board and checks both the
// replies and the card's own state. Each call of serve builds a new server on the same board, so a
// fault set in one call is still there in the next. The script's end stops the server with
// SimStop, after which the collected lines are parsed into replies.
struct Socket {
    // Serves the requests in order; the card's fault after each reply.
    std::vector<Json> serve(std::deque<std::string> requests)
    {
        // Declared before the server because the channel writes its replies here.
        std::vector<std::string> lines;
        sim::ControlServer server(board.cpu(), board.scheduler(),
                                  std::make_unique<fake::ScriptChannel>(std::move(requests), lines));
        sim::add_sd_commands(server, card);
        EXPECT_THROW(server.serve(), sim::SimStop);
        std::vector<Json> replies;
        for (const auto& line : lines) {
            replies.push_back(Json::parse(line));
        }
        return replies;
    }

    // The image comes first because the board's store opens its path, and `card` refers into the
    // board, so this order must stay.
    sd_test::ImageFile image{2048};
    sim::TavrinBoard board{sim::BoardConfig{}, sd_test::file_store(image.path())};
    SdCard& card = board.sd_card();
};

TEST(SdCommands, SetsEachFault)
{
    Socket socket;
    for (const char* kind : {"no_card", "busy", "write_refused", "none"}) {
        const auto replies = socket.serve({Json{{"cmd", "sd_fault"}, {"kind", kind}}.dump()});
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0]["ok"], true) << kind;
        EXPECT_EQ(replies[0]["kind"], kind);
        EXPECT_EQ(socket.card.fault(), sim::parse_sd_fault(kind));
    }
    // Both requests go through one server, so the second reply must report the fault that the
    // first has just set.
    const auto replies = socket.serve({R"({"cmd":"sd_fault","kind":"power_cut","after":3})", R"({"cmd":"sd"})"});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["after"], 3);
    EXPECT_EQ(socket.card.fault(), SdCard::Fault::power_cut);
    EXPECT_EQ(replies[1]["type"], "sdhc");
    EXPECT_EQ(replies[1]["sectors"], 2048);
    EXPECT_EQ(replies[1]["blocks_written"], 0);
    EXPECT_EQ(replies[1]["fault"], "power_cut");
}

TEST(SdCommands, RejectsBadRequests)
{
    Socket socket;
    // In turn: no kind, an unknown kind, a negative count, a count given as text, and a count with
    // a fault that takes none.
    const auto replies = socket.serve({R"({"cmd":"sd_fault"})", R"({"cmd":"sd_fault","kind":"flaky"})",
                                       R"({"cmd":"sd_fault","kind":"power_cut","after":-1})",
                                       R"({"cmd":"sd_fault","kind":"power_cut","after":"2"})",
                                       R"({"cmd":"sd_fault","kind":"busy","after":2})"});
    ASSERT_EQ(replies.size(), 5u);
    for (const auto& reply : replies) {
        EXPECT_EQ(reply["ok"], false);
        EXPECT_TRUE(reply.contains("error"));
    }
    // A refused request must leave the card as it was, even where the kind itself was valid.
    EXPECT_EQ(socket.card.fault(), SdCard::Fault::none);
}

}  // namespace
