// The keyvane-sim command line: every option, its default and its check.
//
// Defaults come from the board's own configuration (BoardConfig), so that
// what --help shows is what the board is built with. Each option is one
// entry in add_options(); its value is checked once all are parsed, and a
// bad one is a usage error (exit status 1) with a message that says what
// the option takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/tavrin_board.h"
#include "sim/core/time.h"

namespace CLI {
class App;
}

namespace sim {

// ---------------------------------------------------------------------------
// Network: --net, --forward, --pcap, --cable

struct NetworkOptions {
    std::string net = "none";          // slirp, tap:IFNAME, vde:PATH or none
    std::vector<std::string> forward;  // tcp:HOSTPORT:PANELPORT or udp:...
    std::string pcap;                  // capture file, or none when empty
    std::string cable = "straight";    // straight, crossed or none
};

void add_network_options(CLI::App& app, NetworkOptions& options);

// The far end of the cable, from --net.
struct NetChoice {
    enum class Kind { none, slirp, tap, vde };
    Kind kind = Kind::none;
    std::string where;  // the TAP device's name or the VDE switch's path
};
NetChoice parse_net(const std::string& text);

// A host loopback port mapped to a port of the panel; host port 0 asks for
// any free one.
struct NetForward {
    bool udp = false;
    std::uint16_t host_port = 0;
    std::uint16_t panel_port = 0;
};
// Each text is one forward (the option splits at commas); throws
// std::invalid_argument naming the bad one.
std::vector<NetForward> parse_forwards(const std::vector<std::string>& texts);

// ---------------------------------------------------------------------------

struct SimOptions {
    BoardConfig board;
    std::string mac_text;  // as the user wrote it (the panel page shows it)
    double speed = 1;      // 0: never wait
    std::optional<Picos> run_for;
    std::string serial = "stdout";
    std::string control;  // empty, "stdio" or "unix:PATH"
    std::string screenshot;
    std::string audio;
    int panel_port = -1;  // -1: no panel page
    bool speed_given = false;  // --speed was on the command line
    std::string on_update = "exit";  // exit or restart when the boot loader takes the panel
    std::string guest_errors = "log";  // log, or fatal: the first one stops the panel (status 2)
    NetworkOptions network;
};

// Exit statuses of keyvane-sim.
inline constexpr int kExitDone = 0;       // --run-for, quit, end of control input, Ctrl-C or SIGTERM
inline constexpr int kExitUsage = 1;      // a usage error, or an output file that could not be written
inline constexpr int kExitPanelFault = 2; // a bus fault, a stuck interrupt, an unmodelled feature
inline constexpr int kExitBootLoader = 3; // the firmware handed the panel to its boot loader

// Parses argv into `options`. Returns nullopt to go on, or the status to
// exit with at once: 0 after --help or --version (printed to stdout), 1
// after a usage error (the message printed to stderr).
std::optional<int> parse_command_line(int argc, const char* const* argv, SimOptions& options);

// "3600s", "500ms", "2m", "1h", "90us"; a bare number is seconds. Exact to
// the picosecond; throws std::invalid_argument for anything the clock
// cannot count (negative, beyond about 213 days, not a number).
Picos parse_duration(const std::string& text);

// "1", "10", "0.5" or "max" (0 = never sleep).
double parse_speed(const std::string& text);

// "0x10010002" or decimal.
std::uint32_t parse_u32(const std::string& text, const char* what);

// Whether a file can be written at `path` later (its folder exists and is
// writable, and it is not a folder itself); throws std::invalid_argument
// naming `option` when not. Nothing is created.
void check_output_path(const std::string& path, const char* option);

}  // namespace sim
