// The display driver running in this process on the board model with the
// LCD attached: every register access of the driver goes through the GPIO
// models to the controller model.
#pragma once

#include <cstdint>

#include "platform/sysctl.h"
#include "sim/board/ili9320.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/cpu.h"
#include "sim/mcu/gpio.h"

namespace lcdtest {

// The clock word the application sets: 50 MHz from the PLL.
constexpr std::uint32_t kBoardClock = 0x01C00380;

struct LcdRig {
    explicit LcdRig(std::uint16_t id = sim::Ili9320::kIli9320Id)
        : board(sim::BoardConfig{.lcd_id = id}), lcd(board.lcd())
    {
        // The board keeps none; these tests read what reached the controller.
        lcd.set_trace_limit(sim::Ili9320::kDefaultTraceLimit);
        sim::set_firmware_cpu(&board.cpu());
        SysCtlClockSet(kBoardClock);
    }
    ~LcdRig() { sim::set_firmware_cpu(nullptr); }
    LcdRig(const LcdRig&) = delete;
    LcdRig& operator=(const LcdRig&) = delete;

    sim::TavrinBoard board;
    sim::Ili9320& lcd;
};

}  // namespace lcdtest
