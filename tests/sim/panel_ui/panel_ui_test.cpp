// The virtual panel's HTTP interface, driven with httplib's client against a
// PanelUi whose sources are fakes, with poll() pumped by the test as the
// simulation's host poll would.
#include "sim/host/panel_ui/panel_ui.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using sim::from_ms;
using sim::PanelUi;
using sim::Picos;

// A panel whose screen, lamp and speaker the test sets directly.
struct FakePanel {
    // Panel time. It moves only where run_ms() or a test moves it, which makes the times in
    // touches exact.
    Picos now = 0;
    // The sign that the picture changed. Changing shade alone is not enough once a frame has been
    // taken; a test must raise this too.
    std::uint64_t lcd_version = 1;
    // Counts calls of lcd_frame, so that tests can tell how often poll() really fetched the
    // picture.
    int lcd_frames_taken = 0;
    std::uint8_t shade = 0;  // varies the test pattern
    bool relay = false;
    double tone = 0;
    std::vector<sim::PanelKey> keys;
    std::vector<std::string> touches;  // "down x,y" / "up", with the time

    // Red follows x, green follows y, blue is the shade.
    static std::array<std::uint8_t, 3> pattern(int x, int y, std::uint8_t shade)
    {
        // Coordinates wrap to a byte: x up to 239 fits, but y = 319 gives green 63.
        return {std::uint8_t(x), std::uint8_t(y), shade};
    }

    // The lambdas capture this, so the panel must stay at its address and outlive any PanelUi that
    // uses them.
    sim::PanelSources sources()
    {
        sim::PanelSources s;
        s.lcd_frame = [this](std::vector<std::uint8_t>& rgb) {
            ++lcd_frames_taken;
            // 230400 bytes, row by row with three per pixel; pixel (x, y) starts at (y * 240 + x)
            // * 3.
            rgb.resize(240 * 320 * 3);
            for (int y = 0; y < 320; ++y) {
                for (int x = 0; x < 240; ++x) {
                    auto p = pattern(x, y, shade);
                    std::copy(p.begin(), p.end(), rgb.begin() + (y * 240 + x) * 3);
                }
            }
        };
        s.lcd_version = [this] { return lcd_version; };
        s.relay_on = [this] { return relay; };
        s.tone_hz = [this] { return tone; };
        s.touch = [this](int x, int y) {
            touches.push_back(std::to_string(sim::to_ms(now)) + " down " + std::to_string(x) + "," + std::to_string(y));
        };
        s.release = [this] { touches.push_back(std::to_string(sim::to_ms(now)) + " up"); };
        s.keys = [this] { return keys; };
        s.now = [this] { return now; };
        s.mac = "02-4B-56-00-00-01";
        return s;
    }
};

class PanelUiTest : public ::testing::Test {
protected:
    // Relies on the members' order: fake exists before ui takes its sources, and the comma
    // operator starts ui before its port is read for client. Destruction runs backwards, so ui
    // goes before the panel its sources point to.
    PanelUiTest() : ui(0, fake.sources()), client("127.0.0.1", (ui.start(), ui.port()))
    {
        client.set_read_timeout(5, 0);
    }

    // As the simulation would: poll, then let 1 ms of panel time pass.
    void run_ms(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            ui.poll();
            fake.now += from_ms(1);
        }
        // The extra poll publishes the state at the end time, so run_ms(n) polls n + 1 times and
        // run_ms(0) is one poll with the clock standing still.
        ui.poll();
    }

    json state(const std::string& query = "")
    {
        auto response = client.Get(("/state" + query).c_str());
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. Without an
        // answer the caller gets a null json.
        EXPECT_TRUE(response);
        if (!response) {
            return json{};
        }
        EXPECT_EQ(response->status, 200);
        return json::parse(response->body);
    }

    // Returns the HTTP status, or -1 when no answer came.
    int post(const std::string& path, const std::string& body, const char* type = "application/json")
    {
        auto response = client.Post(path.c_str(), body, type);
        return response ? response->status : -1;
    }

    FakePanel fake;
    PanelUi ui;
    httplib::Client client;
};

TEST_F(PanelUiTest, ServesThePageAndItsFiles)
{
    struct Case {
        const char* path;
        int status;
        const char* type;
        const char* contains;
    };
    // Both favicon paths give the same SVG. The 404 is in the table so that the framing headers
    // are checked on an error answer too.
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8", "<canvas id=\"lcd\""},
        {"/index.html", 200, "text/html; charset=utf-8", "Enable sound"},
        {"/panel.js", 200, "text/javascript; charset=utf-8", "keyvanePanel"},
        {"/panel.css", 200, "text/css; charset=utf-8", ".bezel"},
        {"/favicon.svg", 200, "image/svg+xml", "<svg"},
        {"/favicon.ico", 200, "image/svg+xml", "<svg"},
        {"/nothing.html", 404, "application/json", "no such page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = client.Get(c.path);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->get_header_value("Content-Type"), c.type);
        EXPECT_NE(response->body.find(c.contains), std::string::npos);
        // No other site may frame the page and pass a user's clicks through.
        EXPECT_EQ(response->get_header_value("X-Frame-Options"), "DENY");
        EXPECT_NE(response->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"),
                  std::string::npos);
    }
}

TEST_F(PanelUiTest, UrlNamesTheLoopbackPortBound)
{
    EXPECT_EQ(ui.url(), "http://127.0.0.1:" + std::to_string(ui.port()) + "/");
    EXPECT_GT(ui.port(), 0);
}

TEST_F(PanelUiTest, FrameIsThePublishedScreenAsPng)
{
    // Set before the first poll, so the first picture taken already has this shade and lcd_version
    // need not change.
    fake.shade = 0x5A;
    run_ms(1);
    auto response = client.Get("/frame");
    ASSERT_TRUE(response);
    ASSERT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "image/png");
    // No poll runs between the two requests, so both must name the same frame.
    EXPECT_EQ(response->get_header_value("X-Frame-Version"), std::to_string(state()["frame"].get<int>()));

    // Decoded by libpng's reader, not by anything of ours.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, response->body.data(), response->body.size()));
    ASSERT_EQ(image.width, 240u);
    ASSERT_EQ(image.height, 320u);
    // Has to come after the begin call, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    // The four corners and one inner point expose swapped axes or a wrong row length: (239, 0)
    // must be red 239 and green 0, (0, 319) red 0 and green 63.
    for (auto [x, y] : {std::pair{0, 0}, {239, 0}, {0, 319}, {239, 319}, {120, 200}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        auto expected = FakePanel::pattern(x, y, 0x5A);
        const std::uint8_t* got = &rgb[(y * 240 + x) * 3];
        EXPECT_EQ(got[0], expected[0]);
        EXPECT_EQ(got[1], expected[1]);
        EXPECT_EQ(got[2], expected[2]);
    }
}

TEST_F(PanelUiTest, StateCarriesLampSpeakerKeysClockAndMac)
{
    fake.keys = {{"7", 5, 25, 70, 60}, {"#", 165, 235, 70, 60}};
    fake.relay = true;
    fake.tone = 784;
    fake.now = from_ms(1500);
    // One poll publishes the values without moving the clock, so time_ms is exactly 1500.
    run_ms(0);
    json s = state();
    EXPECT_EQ(s["relay"], true);
    EXPECT_EQ(s["tone_hz"], 784);
    EXPECT_EQ(s["time_ms"], 1500);
    EXPECT_EQ(s["mac"], "02-4B-56-00-00-01");
    ASSERT_EQ(s["keys"].size(), 2u);
    EXPECT_EQ(s["keys"][1], (json{{"label", "#"}, {"x", 165}, {"y", 235}, {"width", 70}, {"height", 60}}));

    // The way back matters as well: lamp, tone and keys must be replaced in the published state,
    // not merely added to.
    fake.relay = false;
    fake.tone = 0;
    fake.keys.clear();
    run_ms(0);
    s = state();
    EXPECT_EQ(s["relay"], false);
    EXPECT_EQ(s["tone_hz"], 0);
    EXPECT_TRUE(s["keys"].empty());
}

TEST_F(PanelUiTest, StateNamesTheRunAndWhetherItsTimeMoves)
{
    EXPECT_FALSE(state()["running"]) << "no poll yet";
    run_ms(1);
    json s = state();
    EXPECT_EQ(s["session"], ui.session());
    EXPECT_TRUE(s["running"]);
    // A control client that has not asked the panel to run.
    std::this_thread::sleep_for(PanelUi::kStoppedAfter + std::chrono::milliseconds(50));
    EXPECT_FALSE(state()["running"]);
    run_ms(1);
    EXPECT_TRUE(state()["running"]);
    // The next run of the simulator on the same port is told apart.
    EXPECT_NE(PanelUi(0, fake.sources()).session(), ui.session());
}

TEST_F(PanelUiTest, ToneChangesAreLoggedWithTheirVirtualTimes)
{
    run_ms(10);
    fake.tone = 1000;
    run_ms(30);
    fake.tone = 40000;  // a rest
    run_ms(5);
    fake.tone = 0;
    run_ms(1);
    // The silence before the first tone makes no entry. Each change carries the panel time of the
    // first poll that saw it: 10, then 10 + 30 = 40, then 40 + 5 = 45.
    json tones = state("?tones=0")["tones"];
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[0], (json{{"seq", 1}, {"t_ms", 10}, {"hz", 1000}}));
    EXPECT_EQ(tones[1], (json{{"seq", 2}, {"t_ms", 40}, {"hz", 40000}}));
    EXPECT_EQ(tones[2], (json{{"seq", 3}, {"t_ms", 45}, {"hz", 0}}));
    // The cursor returns only what the page has not seen.
    json newer = state("?tones=2")["tones"];
    // The cursor is the last seq already seen, so 2 leaves only entry 3.
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_EQ(newer[0]["seq"], 3);
}

TEST_F(PanelUiTest, SerialLinesFollowTheCursorAndSurviveBadUtf8)
{
    // No poll is pumped in this test: lines handed in here must appear in /state without one.
    ui.on_serial_line("Door unlocked", from_ms(1200));
    // The byte 0xFF can never occur in UTF-8, and JSON text must be valid UTF-8. It is expected
    // back as U+FFFD, the bytes EF BF BD, with the rest of the line kept.
    ui.on_serial_line("bad \xff byte", from_ms(1300));
    ui.on_serial_line("Door locked", from_ms(6200));
    json lines = state("?serial=0")["serial"];
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (json{{"seq", 1}, {"t_ms", 1200}, {"text", "Door unlocked"}}));
    EXPECT_EQ(lines[1]["text"], "bad \xEF\xBF\xBD byte");
    json newer = state("?serial=2")["serial"];
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_EQ(newer[0]["text"], "Door locked");
    EXPECT_TRUE(state("?serial=3")["serial"].empty());
}

TEST_F(PanelUiTest, LongPollAnswersAtTheChangeOrAfterItsTimeout)
{
    run_ms(1);
    const int seen = state()["version"];

    // Nothing changes: the answer comes after the wait, with the same version.
    auto start = std::chrono::steady_clock::now();
    // Passing the current version makes the server hold the request until something newer exists
    // or kLongPoll has passed; the check below allows 10 ms of timer slack.
    json idle = state("?since=" + std::to_string(seen));
    EXPECT_EQ(idle["version"], seen);
    EXPECT_GE(std::chrono::steady_clock::now() - start, PanelUi::kLongPoll - std::chrono::milliseconds(10));

    // The lamp lights while a request waits: it answers with the change.
    auto waiting = std::async(std::launch::async, [&] {
        // A client and thread of its own, because the request blocks while the test has to go on
        // to the poll that releases it.
        httplib::Client other("127.0.0.1", ui.port());
        auto response = other.Get(("/state?since=" + std::to_string(seen)).c_str());
        return response ? json::parse(response->body) : json{};
    });
    // Gives the request time to arrive and wait. Should it come later than the change, it is still
    // answered with a version above seen, so the checks hold either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fake.relay = true;
    run_ms(0);
    json changed = waiting.get();
    EXPECT_EQ(changed["relay"], true);
    EXPECT_GT(changed["version"], seen);
}

TEST_F(PanelUiTest, PollTakesTheScreenOnlyWhenItMoved)
{
    // Six polls see the same lcd_version, so the picture is taken once; the 101 polls after them
    // must not take it again.
    run_ms(5);
    EXPECT_EQ(fake.lcd_frames_taken, 1);
    run_ms(100);
    EXPECT_EQ(fake.lcd_frames_taken, 1);
    const int frame = state()["frame"];

    // A screen that changes at every poll is taken at most at the frame
    // rate of the wall clock, and the last picture always gets through.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200)) {
        ++fake.lcd_version;
        run_ms(1);
    }
    // The 1 is the picture taken before the loop; eight more in 200 ms would be one every 25 ms.
    EXPECT_LE(fake.lcd_frames_taken, 1 + 8);
    fake.shade = 0x77;
    ++fake.lcd_version;
    // Waits a little more than one frame period of real time, so that the next poll is free to
    // take the last picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / PanelUi::kFramesPerSecond + 5));
    run_ms(1);
    EXPECT_GT(state()["frame"].get<int>(), frame);
    auto response = client.Get("/frame");
    ASSERT_TRUE(response);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, response->body.data(), response->body.size()));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    // Byte 2 is the blue of pixel (0, 0), which is the shade, so this proves that the newest
    // picture is the one served.
    EXPECT_EQ(rgb[2], 0x77);
}

TEST_F(PanelUiTest, FlushPublishesTheScreenTheFrameRateHeldBack)
{
    run_ms(1);
    const int frame = state()["frame"];
    // Painted just after a publication, then time stops (a control client
    // is waited for): no later poll would take the picture.
    fake.shade = 0x33;
    // This change follows the first publication within a few milliseconds, too soon for the frame
    // rate to let an ordinary poll take it.
    ++fake.lcd_version;
    run_ms(1);
    ui.flush();
    json s = state();
    // Exactly one more: the polls and the flush together publish the new picture once.
    EXPECT_EQ(s["frame"].get<int>(), frame + 1);
    auto response = client.Get("/frame");
    ASSERT_TRUE(response);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, response->body.data(), response->body.size()));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(rgb[2], 0x33);
    // A flush does not pass for a running clock.
    std::this_thread::sleep_for(PanelUi::kStoppedAfter + std::chrono::milliseconds(50));
    // Only poll() may mark the run as moving, so after the pause a flush must leave running false.
    ui.flush();
    EXPECT_FALSE(state()["running"]);
}

TEST_F(PanelUiTest, TouchesReachTheSimulationClampedAndInOrder)
{
    run_ms(1);
    // 204 says only that the input was accepted; touches stays empty until the next poll hands it
    // on.
    EXPECT_EQ(post("/touch", R"({"x":10,"y":20,"down":true})"), 204);
    EXPECT_TRUE(fake.touches.empty()) << "input waits for the simulation's poll";
    run_ms(1);
    // Without "down" the request counts as a press. Coordinates are clamped to the 240 by 320
    // screen: (-5, 400) becomes (0, 319), and (250.7, -1) becomes (239, 0).
    EXPECT_EQ(post("/touch", R"({"x":-5,"y":400})"), 204);
    run_ms(1);
    EXPECT_EQ(post("/touch", R"({"x":250.7,"y":-1})"), 204);
    run_ms(100);
    EXPECT_EQ(post("/release", "{}"), 204);
    run_ms(1);
    // The times are those of the first poll after each post. The last press is delivered at 3 ms,
    // and the release posted after run_ms(100) at 103.
    EXPECT_EQ(fake.touches, (std::vector<std::string>{"1 down 10,20", "2 down 0,319", "3 down 239,0", "103 up"}));
}

TEST_F(PanelUiTest, QuickClicksAreHeldLongEnoughForTheDebouncer)
{
    run_ms(1);
    // Down, up, down, up all at once, as a fast double click arrives.
    EXPECT_EQ(post("/touch", R"({"x":100,"y":100})"), 204);
    EXPECT_EQ(post("/release", "{}"), 204);
    EXPECT_EQ(post("/touch", R"({"x":120,"y":130})"), 204);
    EXPECT_EQ(post("/touch", R"({"x":0,"y":0,"down":false})"), 204);
    // All four events are queued before this first poll, which must not deliver them at once. The
    // press at 1 ms is held for 60 ms, a gap of 40 follows until 101, and the second press lasts
    // until 161, well within the 300 ms run.
    run_ms(300);
    EXPECT_EQ(fake.touches, (std::vector<std::string>{"1 down 100,100", "61 up", "101 down 120,130", "161 up"}));
}

TEST_F(PanelUiTest, BadRequestsAreRefusedWithAReason)
{
    struct Case {
        const char* path;
        const char* body;
        const char* type;
        int status;
    };
    const Case cases[] = {
        {"/touch", "not json", "application/json", 400},
        {"/touch", R"({"x":1})", "application/json", 400},
        {"/touch", R"({"x":"1","y":2})", "application/json", 400},
        {"/touch", R"({"x":1,"y":2,"down":"yes"})", "application/json", 400},
        // A foreign page can post text/plain without asking first.
        {"/touch", R"({"x":1,"y":2})", "text/plain", 415},
        {"/release", "", "application/x-www-form-urlencoded", 415},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body + " " + c.type);
        EXPECT_EQ(post(c.path, c.body, c.type), c.status);
    }
    // Queued input is only delivered by a poll, so one is needed before an empty touches proves
    // that the refused requests left nothing behind.
    run_ms(1);
    EXPECT_TRUE(fake.touches.empty());

    auto response = client.Get("/state?serial=x");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
}

TEST_F(PanelUiTest, OtherHostNamesAreRefused)
{
    // A DNS name rebound to 127.0.0.1 reaches the port but names its own host.
    auto response = client.Get("/state", {{"Host", "evil.example:" + std::to_string(ui.port())}});
    // The connection goes to the same loopback port as before; only the Host header differs, so
    // the 403 must come from checking that name.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
    response = client.Get("/state", {{"Host", "localhost:" + std::to_string(ui.port())}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
}

TEST_F(PanelUiTest, StopReleasesAWaitingRequest)
{
    run_ms(1);
    const int seen = state()["version"];
    auto waiting = std::async(std::launch::async, [&] {
        httplib::Client other("127.0.0.1", ui.port());
        // Longer than the two seconds allowed to stop(), so the client giving up cannot be what
        // ends the wait.
        other.set_read_timeout(5, 0);
        return other.Get(("/state?since=" + std::to_string(seen)).c_str());
    });
    // Lets the request reach the server and start waiting, so that stop() meets a held long poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    ui.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    waiting.get();  // answered or cut off, but not left hanging
    EXPECT_FALSE(client.Get("/state")) << "nothing listens after stop";
}

TEST(PanelUiPort, APortInUseIsAReadableError)
{
    FakePanel fake;
    PanelUi first(0, fake.sources());
    first.start();
    // Constructing with a taken port succeeds; the port is claimed in start(), so only that call
    // stands inside the try.
    PanelUi second(first.port(), fake.sources());
    try {
        second.start();
        FAIL() << "a second server bound the same port";
    } catch (const std::runtime_error& error) {
        // The message must name the port, so that the user can see which one is in use.
        EXPECT_NE(std::string(error.what()).find(std::to_string(first.port())), std::string::npos);
    }
    // 70000 is above 65535, the highest TCP port, and is refused by the constructor before any
    // socket is involved.
    EXPECT_THROW(PanelUi(70000, fake.sources()), std::invalid_argument);
}

}  // namespace
