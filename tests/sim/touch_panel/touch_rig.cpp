/*
 * Runs the touch driver on the simulated board and logs what its callback reports. Building a Rig
 * connects the handler, CPU, clock and driver; run_us then advances simulated time, during which
 * the driver's reports reach Record. Record finds the rig through a file-wide pointer, so only one
 * Rig may exist at a time.
 */
#include "tests/sim/touch_panel/touch_rig.h"

#include <algorithm>

#include "drivers/formike240x320x16_ili9320.h"
#include "drivers/touchscreen.h"
#include "platform/sysctl.h"
#include "sim/board/ili9320.h"
#include "sim/mcu/adc.h"
#include "sim/mcu/gptimer.h"
#include "sim/mcu/sysctl.h"

// Answers the driver's controller query from a variable, so a test can choose the module.
uint16_t Formike240x320x16_ILI9320ControllerIdGet(void) { return touch_test::g_usLcdId; }

namespace touch_test {

std::uint16_t g_usLcdId = 0x9320;

namespace {

// The board's clock word: 8 MHz crystal, PLL divided by 4, 50 MHz.
constexpr std::uint32_t kBoardClock = 0x01C00380;

Rig* g_rig = nullptr;

int32_t Record(uint32_t ulMessage, int32_t lX, int32_t lY)
{
    // Both lists grow together: times[i] belongs to events[i].
    g_rig->events.push_back({ulMessage, lX, lY});
    g_rig->times.push_back(g_rig->now());
    return 1;
}

}  // namespace

void PrintTo(const Event& e, std::ostream* os)
{
    const char* names[] = {"?", "?", "down", "move", "up"};
    *os << (e.message < 5 ? names[e.message] : "?") << "(" << e.x << ", " << e.y << ")";
}

// The module with the other controller has its long axis wired the other
// way round.
Rig::Rig(bool long_axis_reversed)
    : board(sim::BoardConfig{.lcd_id = long_axis_reversed ? kOtherLcdId : sim::Ili9320::kIli9320Id}),
      panel(board.touch_panel())
{
    g_rig = this;
    m_vectors[33] = TouchScreenIntHandler;
    board.cpu().set_vector_table(m_vectors);
    // Set before the firmware calls below, which act on this CPU.
    sim::set_firmware_cpu(&board.cpu());
    SysCtlClockSet(kBoardClock);
    TouchScreenInit();
    TouchScreenCallbackSet(Record);
}

Rig::~Rig()
{
    sim::set_firmware_cpu(nullptr);
    g_rig = nullptr;
}

void Rig::run_us(std::uint64_t us)
{
    const sim::Picos end = now() + sim::from_us(us);
    while (now() < end) {
        const std::uint64_t cycles = sim::picos_to_cycles(end - now(), board.sysctl().system_hz());
        // A remainder under one cycle (20 ns at 50 MHz) can convert to 0; burning at least one
        // keeps the loop advancing, so the run may end slightly late.
        board.cpu().burn_cycles(std::max<std::uint64_t>(cycles, 1));
    }
}

}  // namespace touch_test
