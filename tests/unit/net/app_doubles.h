// The application around the web server, as the tests see it: the code
// store records every code the web page sets, the log records its lines,
// and the clock stands still until a test moves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nettest {

extern std::vector<std::uint32_t> g_codes_set;
extern std::vector<std::string> g_log_lines;

// Moves the application clock on by this many milliseconds (steps of 10).
void clock_advance(std::uint32_t ms);

} // namespace nettest
