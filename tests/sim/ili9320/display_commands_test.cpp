// The screenshot and pixel control requests, through the control server
// with a scripted channel.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/ili9320.h"
#include "sim/board/tavrin_board.h"
#include "sim/control/control_server.h"
#include "tests/fakes/script_channel.h"
#include "sim/control/display_commands.h"
#include "sim/core/stop.h"
#include "sim/mcu/gpio.h"

namespace {

using Json = nlohmann::json;

// A board whose LCD shows one orange pixel at (5, 7), set up through the
// pins as the driver would.
struct Panel {
    // Brings the panel up in the order the controller needs: port B's lock, pin setup, strobes
    // idle high, reset released, start-up time, backlight, registers. Bus writes made before the
    // start-up time has passed would be ignored.
    Panel()
    {
        auto& f = board.gpio('F');
        auto& g = board.gpio('G');
        auto& c = board.gpio('C');
        auto& b = board.gpio('B');
        // Pin 7 of port B carries a data bit but is locked to its alternate function, so the key,
        // the commit bit and the AFSEL write must come in this order.
        b.write(sim::Gpio::kLock, sim::Gpio::kUnlockKey, 4);
        b.write(sim::Gpio::kCr, 0x80, 4);
        b.write(sim::Gpio::kAfsel, 0, 4);
        for (char port : {'A', 'B', 'C', 'F', 'G'}) {
            board.gpio(port).write(sim::Gpio::kDen, 0xFF, 4);
            board.gpio(port).write(sim::Gpio::kDir, 0xFF, 4);
        }
        // The address bits above bit 1 are a pin mask: 0x03 << 2 touches PF0 and PF1 only. RD and
        // WR go high before reset is released, so no strobe is pending.
        f.write(0x03 << 2, 0x03, 4);
        g.write(0x01 << 2, 0x01, 4);
        board.scheduler().advance_to(board.scheduler().now() + sim::Ili9320::kStartUpTime);
        c.write(0x40 << 2, 0x40, 4);
        // Cursor registers 0x20 and 0x21 come before 0x22, because the pixel word lands where the
        // cursor stands at that moment.
        for (auto [index, value] : std::vector<std::pair<int, int>>{
                 {0x01, 0x0100}, {0x60, 0x2700}, {0x61, 0x0001}, {0x07, 0x0133}, {0x20, 5}, {0x21, 7}, {0x22, 0x053F}}) {
            write(static_cast<std::uint16_t>(index), false);
            write(static_cast<std::uint16_t>(value), true);
        }
    }
    // Puts one word on the bus, high byte on port A and low byte on port B, so 0x0133 becomes 0x01
    // and 0x33. RS is set before WR pulses, since the controller latches on WR's rising edge.
    void write(std::uint16_t word, bool data)
    {
        auto& f = board.gpio('F');
        board.gpio('A').write(0xFF << 2, word >> 8, 4);
        board.gpio('B').write(0xFF << 2, word & 0xFF, 4);
        f.write(0x04 << 2, data ? 0x04 : 0, 4);
        f.write(0x02 << 2, 0, 4);
        f.write(0x02 << 2, 0x02, 4);
    }

    // Serves the requests in order and returns the parsed replies.
    std::vector<Json> serve(std::deque<std::string> requests)
    {
        // Declared before the server so that it outlives the channel that fills it.
        std::vector<std::string> lines;
        sim::ControlServer server(board.cpu(), board.scheduler(),
                                  std::make_unique<fake::ScriptChannel>(std::move(requests), lines));
        sim::add_display_commands(server, lcd);
        // Serving ends with SimStop rather than a normal return, and the replies are parsed only
        // after that.
        EXPECT_THROW(server.serve(), sim::SimStop);
        std::vector<Json> replies;
        for (const auto& line : lines) {
            replies.push_back(Json::parse(line));
        }
        return replies;
    }

    // The board must stay above lcd, which is a reference taken from it during member
    // initialisation.
    sim::TavrinBoard board{sim::BoardConfig{}};
    sim::Ili9320& lcd = board.lcd();
};

TEST(DisplayCommands, PixelRepliesTheViewersColourAndTheGramWord)
{
    Panel panel;
    // 0x053F holds red 31, green 41 and blue 0. Green expands to (41 << 2) | (41 >> 4) = 166 =
    // 0xA6. The pixel next to it was not written and stays black.
    const auto replies = panel.serve({R"({"cmd":"pixel","x":5,"y":7})", R"({"cmd":"pixel","x":6,"y":7})"});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["ok"], true);
    EXPECT_EQ(replies[0]["rgb"], "#FFA600");
    EXPECT_EQ(replies[0]["word"], "0x053F");
    EXPECT_EQ(replies[1]["rgb"], "#000000");
}

TEST(DisplayCommands, PixelRejectsMissingAndOffScreenCoordinates)
{
    Panel panel;
    // The cases are a missing y, the first column past the right edge, a negative number and a
    // number given as a string. Each gets its own reply, so a bad request does not end the
    // session.
    const auto replies = panel.serve({R"({"cmd":"pixel","x":5})", R"({"cmd":"pixel","x":240,"y":0})",
                                      R"({"cmd":"pixel","x":-1,"y":0})", R"({"cmd":"pixel","x":"1","y":0})"});
    ASSERT_EQ(replies.size(), 4u);
    for (const auto& reply : replies) {
        EXPECT_EQ(reply["ok"], false);
        EXPECT_TRUE(reply.contains("error"));
    }
    EXPECT_NE(replies[1]["error"].get<std::string>().find("0 to 239"), std::string::npos);
}

TEST(DisplayCommands, ScreenshotWritesThePngOrSaysWhyNot)
{
    Panel panel;
    // The process id keeps test processes running at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("display_commands_" + std::to_string(::getpid()) + ".png");
    const auto replies = panel.serve({Json{{"cmd", "screenshot"}, {"path", path.string()}}.dump(),
                                      R"({"cmd":"screenshot"})",
                                      R"({"cmd":"screenshot","path":"/nonexistent-dir/s.png"})"});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]["ok"], true);
    EXPECT_EQ(replies[0]["path"], path.string());
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    std::filesystem::remove(path);
    EXPECT_EQ(replies[1]["ok"], false);
    EXPECT_EQ(replies[2]["ok"], false);
    EXPECT_NE(replies[2]["error"].get<std::string>().find("/nonexistent-dir/s.png"), std::string::npos);
}

}  // namespace
