// Stand-ins for the code store, the event log and the application clock,
// linked in place of the firmware's own (which need the SD card, the UART
// and the tick).
#include "app_doubles.h"

#include "app/clock.h"
#include "app/codestore.h"
#include "support/log.h"

volatile uint32_t g_ulAccessCode = 0x2473;
volatile uint32_t g_ulTime = 1700000000;
volatile uint32_t g_ulTimeCount = 0;

namespace nettest {
std::vector<std::uint32_t> g_codes_set;
std::vector<std::string> g_log_lines;

void clock_advance(std::uint32_t ms)
{
    std::uint32_t count = g_ulTimeCount + ms;
    g_ulTime = g_ulTime + count / 1000;
    g_ulTimeCount = count % 1000;
}
} // namespace nettest

void SetAccessCode(uint32_t ulCode)
{
    g_ulAccessCode = ulCode & 0xFFFF;
    nettest::g_codes_set.push_back(ulCode);
}

void LogWrite(const char *pcPtr) { nettest::g_log_lines.emplace_back(pcPtr); }
