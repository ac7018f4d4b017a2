/*
 * Turns reports from the device models into lines of text and passes each to one sink, stderr
 * until another is set. Guest errors are first reduced to a kind and checked against the set of
 * kinds already seen; notices skip that check. The sink, the set and the mode are shared by the
 * whole process.
 */
#include "sim/core/diag.h"

#include <cctype>
#include <cstdio>
#include <set>

namespace sim {

namespace {

void stderr_sink(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

void (*g_sink)(const std::string&) = stderr_sink;
std::set<std::string> g_seen;
GuestErrorMode g_mode = GuestErrorMode::log;

// The message with every number (decimal, or hexadecimal after 0x) left
// out: "write to unknown register #".
std::string kind_of(std::string_view device, std::string_view message)
{
    std::string kind(device);
    // The newline marks where the device name ends, so a name and a message cannot run together
    // into another pair's kind.
    kind += '\n';
    for (std::size_t i = 0; i < message.size();) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (!std::isdigit(c)) {
            kind += message[i++];
            continue;
        }
        // Prefix and digits go as one number: "register 0x02C" and "register 0x104" both become
        // "register #".
        const bool hex = c == '0' && i + 1 < message.size() && (message[i + 1] == 'x' || message[i + 1] == 'X');
        i += hex ? 2 : 0;
        while (i < message.size() && (hex ? std::isxdigit(static_cast<unsigned char>(message[i]))
                                          : std::isdigit(static_cast<unsigned char>(message[i])))) {
            ++i;
        }
        kind += '#';
    }
    return kind;
}

}  // namespace

std::string hex(std::uint32_t value, unsigned digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", static_cast<int>(digits), static_cast<unsigned>(value));
    return text;
}

void guest_error(std::string_view device, std::string_view message)
{
    // The kind is recorded before the sink runs or anything is thrown, so a repeat returns quietly
    // even in fatal mode.
    if (!g_seen.insert(kind_of(device, message)).second) {
        return;
    }
    std::string line = "guest error: ";
    line.append(device).append(": ").append(message);
    g_sink(line);
    if (g_mode == GuestErrorMode::fatal) {
        throw GuestErrorStop(line);
    }
}

void set_guest_error_mode(GuestErrorMode mode) { g_mode = mode; }

GuestErrorMode guest_error_mode() { return g_mode; }

GuestErrorStop::GuestErrorStop(const std::string& line) : std::runtime_error(line) {}

void notice(std::string_view device, std::string_view message)
{
    std::string line(device);
    line.append(": ").append(message);
    g_sink(line);
}

Unmodelled::Unmodelled(std::string_view device, std::string_view feature)
    : std::runtime_error("unmodelled: " + std::string(device) + ": " + std::string(feature))
{
}

void set_guest_error_sink(void (*sink)(const std::string& line))
{
    g_sink = sink ? sink : stderr_sink;
    // A newly set sink therefore receives the first error of each kind again.
    g_seen.clear();
}

}  // namespace sim
