#include "sim/core/diag.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace sim {

namespace {

void stderr_sink(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

void (*g_sink)(const std::string&) = stderr_sink;
std::set<std::string> g_seen;

}  // namespace

void guest_error(std::string_view device, std::string_view message)
{
    std::string line = "guest error: ";
    line.append(device).append(": ").append(message);
    // Firmware in a loop would otherwise flood the log with one mistake.
    if (g_seen.insert(line).second) {
        g_sink(line);
    }
}

Unmodelled::Unmodelled(std::string_view device, std::string_view feature)
    : std::runtime_error("unmodelled: " + std::string(device) + ": " + std::string(feature))
{
}

void set_guest_error_sink(void (*sink)(const std::string& line))
{
    g_sink = sink ? sink : stderr_sink;
    g_seen.clear();
}

}  // namespace sim
