// A paint through the panel's driver, measured on the board model: bus
// accesses per pixel written to the GRAM, simulated CPU time and host time
// per paint.
//
// A paint is any callable that draws through g_sFormike240x320x16_ILI9320
// (directly or through the graphics library and widgets). Register one with
// register_paint from a static initialiser in any source of bench_display:
//
//     static const bool registered =
//         paintbench::register_paint("keypad_screen", [] { ...paint... });
#pragma once

#include <functional>
#include <string>

namespace paintbench {

bool register_paint(const std::string& name, std::function<void()> paint);

}  // namespace paintbench
