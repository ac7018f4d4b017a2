// The LCD's control requests and the screenshot at exit.
//
//   {"cmd":"screenshot","path":P}  writes the picture as the viewer sees it
//                                  to the PNG file P; replies "path"
//   {"cmd":"pixel","x":X,"y":Y}    replies "rgb":"#RRGGBB" as the viewer
//                                  sees it, and "word", the GRAM word as the
//                                  controller holds it ("0xBBGR" form)
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class ControlServer;
class Ili9320;

void add_display_commands(ControlServer& server, Ili9320& lcd);

// The picture as the viewer sees it (black with the backlight or display
// off) as a 240 x 320 PNG. Throws std::runtime_error with a readable
// message when the file cannot be written.
void save_screenshot(const Ili9320& lcd, const std::string& path);

// "0x9320", "9320" (hexadecimal either way) into a controller code; throws
// std::invalid_argument with a readable message.
std::uint16_t parse_lcd_id(const std::string& text);

}  // namespace sim
