/*
 * Turns the simulator's command line into a filled SimOptions, or into an exit status when the run
 * must end before it starts. parse_command_line registers the options with CLI11, which writes
 * plain values straight into SimOptions and puts texts that need more work into a Texts. convert
 * then runs the parsers, and those further down report bad input by throwing
 * std::invalid_argument, which is caught in one place, printed and turned into the usage status.
 * Network texts are stored as given, for parse_net and parse_forwards to turn into structures
 * under the same throwing rule.
 */
#include "sim/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "sim/board/sd_card.h"
#include "sim/control/display_commands.h"

#ifndef KEYVANE_SIM_VERSION
// Lets the code build without a version on the compile line; --version then prints "keyvane-sim
// unknown".
#define KEYVANE_SIM_VERSION "unknown"
#endif

namespace sim {

namespace {

// The statuses repeat the kExit constants and the units repeat those parse_duration accepts, so a
// change to either must be made here too.
constexpr const char* kFooter =
    "Durations: a number and a unit, us, ms, s, m (or min) or h; a bare number is seconds\n"
    "  (500ms, 1.5s, 2m, 1h). The panel's clock counts up to about 213 days.\n"
    "--lcd-id: 0x9320 is the ILI9320; any other 16-bit code (0x9325, say) is the other\n"
    "  controller the panel was built with, whose long axis is wired the other way round.\n"
    "Exit status:\n"
    "  0  after --run-for, quit, the end of control input, Ctrl-C or SIGTERM\n"
    "  1  a usage error, or an output file that cannot be written\n"
    "  2  a bus fault, a stuck interrupt, an unmodelled feature (the panel would hang),\n"
    "     or a guest error with --guest-errors fatal\n"
    "  3  the firmware handed the panel to its boot loader (firmware update)\n";

// The digit count is a minimum, padded with zeros: hex(0x2A, 4) gives 0x002A, and a wider value is
// printed in full. The buffer holds the longest case, 0x with eight digits and the NUL.
std::string hex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string mac_string(const std::array<std::uint8_t, 6>& mac)
{
    // Six pairs of digits and five dashes make 17 characters, plus the NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// The options' texts as given, checked and converted after parsing.
struct Texts {
    // Kept as text because "max" is accepted beside numbers. An empty run_for below means that no
    // time limit was asked for.
    std::string speed = "1";
    std::string run_for;
    std::string mac;
    std::string did0;
    std::string lcd_id;
};

// Stops at the first bad value by throwing, which leaves the options partly filled, so the caller
// must not run with them.
void convert(const Texts& texts, bool speed_given, SimOptions& options)
{
    options.speed_given = speed_given;
    options.board.mac = parse_mac(texts.mac);
    options.mac_text = texts.mac;
    options.board.did0 = parse_u32(texts.did0, "--did0");
    options.board.lcd_id = parse_lcd_id(texts.lcd_id);
    parse_sd_type(options.board.sd_type);
    options.speed = parse_speed(texts.speed);
    // A control client sets the pace, so the default of 1 becomes 0 (never wait). The text alone
    // cannot tell a default from a typed 1, hence the flag: "--control stdio" gives 0, "--speed 1
    // --control stdio" stays at 1.
    if (!options.control.empty() && !speed_given) {
        options.speed = 0;
    }
    if (!texts.run_for.empty()) {
        options.run_for = parse_duration(texts.run_for);
    }
    // Tests whether a duration was given, not its value: --run-for 0 conflicts with --control as
    // well.
    if (!options.control.empty() && options.run_for) {
        throw std::invalid_argument("--run-for and --control exclude each other: with --control, "
                                    "the client's run requests decide how long the panel runs");
    }
    // rfind with position 0 is a prefix test. A bare "unix:" passes it and is caught by the next
    // check, which has a clearer message.
    if (!options.control.empty() && options.control != "stdio" && options.control.rfind("unix:", 0) != 0) {
        throw std::invalid_argument("--control must be stdio or unix:PATH, not '" + options.control + "'");
    }
    if (options.control == "unix:") {
        throw std::invalid_argument("--control unix: needs a path, as in unix:/tmp/keyvane.sock");
    }
    // Found out now rather than after an hour of running.
    if (!options.screenshot.empty()) {
        check_output_path(options.screenshot, "--screenshot");
    }
    if (!options.audio.empty()) {
        check_output_path(options.audio, "--audio");
    }
}

}  // namespace

// Works in two stages: CLI11 checks syntax, ranges and fixed word lists, then convert checks what
// needs parsing or depends on two options together. When a status is returned, the options may
// hold only part of the values.
std::optional<int> parse_command_line(int argc, const char* const* argv, SimOptions& options)
{
    CLI::App app{"keyvane-sim: the Tavrin door-access panel on a simulated board"};
    app.get_formatter()->column_width(34);
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("keyvane-sim ") + KEYVANE_SIM_VERSION);

    Texts texts;
    // Must come before the add_option calls, because capture_default_str copies the text as it
    // stands at that moment into the help.
    texts.mac = mac_string(options.board.mac);
    texts.did0 = hex(options.board.did0, 8);
    texts.lcd_id = hex(options.board.lcd_id, 4);

    // The option is kept so that its count can tell, after parsing, whether --speed was typed.
    auto* speed = app.add_option("--speed", texts.speed,
                                 "virtual time: 1 follows the wall clock, N runs N times faster, "
                                 "max never waits (default max with --control)")
                      ->type_name("1|N|max")
                      ->capture_default_str();
    app.add_option("--run-for", texts.run_for, "stop after this much virtual time (500ms, 10s, 2m, 1h)")
        ->type_name("DURATION");
    app.add_option("--serial", options.serial, "where the log port goes: stdout, none, file:PATH or pty")
        ->type_name("WHERE")
        ->capture_default_str();
    app.add_option("--mac", texts.mac, "MAC address in the flash user registers, XX-XX-XX-XX-XX-XX")
        ->type_name("MAC")
        ->capture_default_str();
    app.add_option("--did0", texts.did0, "device identification register 0 (chip class and revision)")
        ->type_name("VALUE")
        ->capture_default_str();
    app.add_option("--control", options.control,
                   "control protocol on stdio or unix:PATH (JSON lines; the panel waits for requests)")
        ->type_name("stdio|unix:PATH");
    app.add_option("--sd", options.board.sd_image, "SD card image (FAT); without it the socket is empty")
        ->type_name("PATH");
    app.add_option("--sd-type", options.board.sd_type, "the card the image is: sdhc, sdsc, sdv1, mmc or none")
        ->type_name("TYPE")
        ->capture_default_str();
    // The emptied description keeps the range check from adding its own text to the help, where
    // type_name already shows the limits.
    app.add_option("--sd-response-bytes", options.board.sd_response_bytes,
                   "filler bytes before each of the card's answers, as cards differ")
        ->type_name("1-8")
        ->check(CLI::Range(1u, SdCard::kMaxResponseBytes).description(""))
        ->capture_default_str();
    app.add_option("--lcd-id", texts.lcd_id, "the LCD controller: 0x9320, or another code for the other one")
        ->type_name("ID")
        ->capture_default_str();
    app.add_option("--screenshot", options.screenshot, "write a PNG of the screen here when the simulator stops")
        ->type_name("PATH");
    app.add_option("--audio", options.audio, "write the speaker's sound as a WAV file here when the simulator stops")
        ->type_name("PATH");
    // The range refuses -1, so that default can only mean the option was not given. It is not
    // captured for the help, where it would look like a port.
    app.add_option("--panel-ui", options.panel_port,
                   "serve the virtual panel page on http://127.0.0.1:PORT/ (make run: 8000)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535).description(""));
    app.add_option("--guest-errors", options.guest_errors,
                   "a register rule the firmware breaks: log it and go on, or fatal (stop, status 2)")
        ->type_name("log|fatal")
        ->check(CLI::IsMember({"log", "fatal"}))
        ->capture_default_str();
    add_network_options(app, options.network);
    app.add_option("--on-update", options.on_update,
                   "when the boot loader takes the panel: exit (status 3) or restart the same image")
        ->type_name("exit|restart")
        ->check(CLI::IsMember({"exit", "restart"}))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also reports --help and --version as parse errors, with code 0. Its exit call
        // prints the text or the message; its various nonzero codes are folded into the one usage
        // status.
        const int code = app.exit(error);
        return code == 0 ? kExitDone : kExitUsage;
    }
    try {
        convert(texts, speed->count() > 0, options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
        return kExitUsage;
    }
    return std::nullopt;
}

// Works in integers throughout, since a double cannot hold every picosecond count of this size.
// "1.5s" becomes whole 1, numerator 5 and denominator 10, then 10^12 + 5 * 10^11 picoseconds.
Picos parse_duration(const std::string& text)
{
    using Wide = unsigned __int128;
    constexpr Wide kLimit = ~Picos{0};
    const auto not_a_duration = [&text] {
        return std::invalid_argument("'" + text + "' is not a duration (try 500ms, 10s, 2m or 1h)");
    };

    std::size_t at = 0;
    Wide whole = 0;
    bool too_long = false;
    bool digits = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        digits = true;
        whole = whole * 10 + static_cast<unsigned>(text[at] - '0');
        too_long = too_long || whole > kLimit;
        // The remaining digits are still read, so a bad unit after an overlong number is reported
        // as a bad unit.
        if (too_long) {
            whole = kLimit + 1;  // stays beyond the limit without overflowing
        }
    }
    // The fraction as numerator / denominator; digits past the 18th cannot
    // change a picosecond count and are read but not kept.
    Wide numerator = 0;
    Wide denominator = 1;
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            digits = true;
            // Stops at 18 kept digits, so numerator times the largest scale, 3600 seconds in
            // picoseconds, fits in 128 bits.
            if (denominator < Wide{1'000'000'000'000'000'000ULL}) {
                numerator = numerator * 10 + static_cast<unsigned>(text[at] - '0');
                denominator *= 10;
            }
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, while ".", "-5s" and an
    // empty text stop here.
    if (!digits) {
        throw not_a_duration();
    }
    // Everything after the number is the unit, spaces included, so "10 s" is refused.
    const std::string unit = text.substr(at);
    Picos scale = 0;
    if (unit.empty() || unit == "s") {
        scale = kPicosPerSecond;
    } else if (unit == "ms") {
        scale = kPicosPerMs;
    } else if (unit == "us") {
        scale = kPicosPerUs;
    } else if (unit == "m" || unit == "min") {
        scale = 60 * kPicosPerSecond;
    } else if (unit == "h") {
        scale = 3600 * kPicosPerSecond;
    } else {
        throw std::invalid_argument("'" + text + "': unknown unit '" + unit + "' (use us, ms, s, m or h)");
    }
    // Adding half the denominator rounds to the nearest picosecond, halves upwards: 0.0000005us
    // gives (5 * 10^6 + 5 * 10^6) / 10^7 = 1, and 0.0000004us gives 0. An overlong number skips
    // the multiplication and goes straight to the limit check.
    const Wide total = too_long ? kLimit + 1 : whole * scale + (numerator * scale + denominator / 2) / denominator;
    if (total > kLimit) {
        throw std::invalid_argument("'" + text + "' is more than the panel's clock can count (about 213 days)");
    }
    return static_cast<Picos>(total);
}

double parse_speed(const std::string& text)
{
    if (text == "max") {
        return 0;
    }
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Comparing used with the length refuses trailing characters such as "2x". Writing !(value >
    // 0) also catches NaN, which a test for value <= 0 would let through; infinity needs the last
    // test.
    if (used != text.size() || !(value > 0) || !std::isfinite(value)) {
        throw std::invalid_argument("--speed must be a positive number or 'max', not '" + text + "'");
    }
    return value;
}

std::uint32_t parse_u32(const std::string& text, const char* what)
{
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        // Base 0 takes the base from the prefix: 0x10 is 16, 10 is ten and 010 is octal 8.
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoull accepts a minus sign and wraps the result into the unsigned range, so a leading sign
    // is tested separately from the 32-bit limit.
    if (used == 0 || used != text.size() || value > 0xFFFFFFFFull || text[0] == '-') {
        throw std::invalid_argument(std::string(what) + " must be a 32-bit number such as 0x10010002, not '" +
                                    text + "'");
    }
    return static_cast<std::uint32_t>(value);
}

void check_output_path(const std::string& path, const char* option)
{
    const auto refuse = [&](const std::string& why) {
        return std::invalid_argument(std::string(option) + " " + path + ": " + why);
    };
    const auto slash = path.find_last_of('/');
    // "shot.png" gives ".", "/shot.png" gives "/" and "out/shot.png" gives "out". Without the
    // middle case, a file in the root would yield an empty folder name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        throw refuse("folder " + folder + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        throw refuse(folder + " is not a folder");
    }
    // An existing file needs write permission on itself; a new one needs write and search
    // permission on its folder, so the two cases ask different questions.
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            throw refuse("is a folder");
        }
        if (access(path.c_str(), W_OK) != 0) {
            throw refuse(std::strerror(errno));
        }
    } else if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw refuse("folder " + folder + ": " + std::strerror(errno));
    }
}

// ---------------------------------------------------------------------------
// Network: --net, --forward, --pcap, --cable

void add_network_options(CLI::App& app, NetworkOptions& options)
{
    // No check is attached to --net or --forward, so a bad text passes CLI11 and is refused by
    // parse_net or parse_forwards.
    app.add_option("--net", options.net, "the far end of the network cable: slirp, tap:IFNAME, vde:PATH or none")
        ->capture_default_str();
    app.add_option("--forward", options.forward,
                   "with slirp: host loopback port to panel port, tcp:8080:80,udp:2323:23 (repeatable)")
        ->delimiter(',');
    app.add_option("--pcap", options.pcap, "capture every frame on the cable into this file (panel time stamps)");
    app.add_option("--cable", options.cable, "straight, crossed (links only once the PHY swaps its pairs) or none")
        ->capture_default_str();
}

NetChoice parse_net(const std::string& text)
{
    auto after = [&](const std::string& prefix) { return text.substr(prefix.size()); };
    NetChoice choice;
    if (text == "none") {
        choice.kind = NetChoice::Kind::none;
    } else if (text == "slirp") {
        // The length test demands something after the four-character prefix, so a bare "tap:" or
        // "vde:" falls through to the error.
        choice.kind = NetChoice::Kind::slirp;
    } else if (text.rfind("tap:", 0) == 0 && text.size() > 4) {
        choice.kind = NetChoice::Kind::tap;
        choice.where = after("tap:");
    } else if (text.rfind("vde:", 0) == 0 && text.size() > 4) {
        choice.kind = NetChoice::Kind::vde;
        choice.where = after("vde:");
    } else {
        throw std::invalid_argument("--net must be slirp, tap:IFNAME, vde:PATH or none, not '" + text + "'");
    }
    return choice;
}

std::vector<NetForward> parse_forwards(const std::vector<std::string>& texts)
{
    std::vector<NetForward> forwards;
    for (const std::string& text : texts) {
        const auto bad = [&text]() {
            return std::invalid_argument("--forward takes tcp:HOSTPORT:PANELPORT or udp:HOSTPORT:PANELPORT "
                                         "with ports 1 to 65535 (host port 0: any free one), not '" + text + "'");
        };
        const std::size_t first = text.find(':');
        // A missing first colon is passed on as npos, so the one test below covers both. In
        // "tcp:8080:80" the colons are at 3 and 8, giving "8080" and "80".
        const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
        if (second == std::string::npos) {
            throw bad();
        }
        const std::string protocol = text.substr(0, first);
        if (protocol != "tcp" && protocol != "udp") {
            throw bad();
        }
        auto port = [&](const std::string& digits, bool zero_allowed) {
            // Five digits at most keeps stoul from overflowing. The digit test also refuses signs,
            // spaces and a third colon, which would end up in the panel port's text.
            if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
                throw bad();
            }
            const unsigned long value = std::stoul(digits);
            if ((value == 0 && !zero_allowed) || value > 65535) {
                throw bad();
            }
            return static_cast<std::uint16_t>(value);
        };
        NetForward forward;
        forward.udp = protocol == "udp";
        forward.host_port = port(text.substr(first + 1, second - first - 1), true);
        forward.panel_port = port(text.substr(second + 1), false);
        for (const NetForward& other : forwards) {
            // TCP and UDP have separate port spaces, so tcp:8080:80 and udp:8080:80 can stand
            // together. Host port 0 may repeat, as each asks for its own free port.
            if (forward.host_port != 0 && other.udp == forward.udp && other.host_port == forward.host_port) {
                throw std::invalid_argument("--forward " + text + ": host port " + std::to_string(forward.host_port) +
                                            " is forwarded twice");
            }
        }
        forwards.push_back(forward);
    }
    return forwards;
}

}  // namespace sim
