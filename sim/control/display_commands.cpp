// screenshot and pixel: what the panel's glass shows.
#include "sim/control/display_commands.h"

#include <cstdio>
#include <stdexcept>

#include "sim/board/ili9320.h"
#include "sim/control/control_server.h"
#include "sim/control/request_fields.h"
#include "sim/host/png_writer.h"

namespace sim {

namespace {

// The limit itself is excluded: a width of 240 admits 0 to 239. A missing, fractional or
// out-of-range value throws inside int_field, so the cast to unsigned never meets a negative
// number.
unsigned coordinate(const ControlServer::Json& request, const char* key, unsigned limit)
{
    return static_cast<unsigned>(int_field(request, key, 0, limit - 1));
}

}  // namespace

void save_screenshot(const Ili9320& lcd, const std::string& path)
{
    write_png(path, Ili9320::kWidth, Ili9320::kHeight, lcd.view_rgb888());
}

void add_display_commands(ControlServer& server, Ili9320& lcd)
{
    server.add_command("screenshot", [&server, &lcd](const ControlServer::Json& request) {
        if (!request.contains("path")) {
            throw RequestError("screenshot needs a \"path\" for the PNG file");
        }
        const std::string path = text_field(request, "path");
        // Written before the reply goes out, so a client that gets "path" back can open the file;
        // when the write throws, the reply is skipped.
        save_screenshot(lcd, path);
        server.reply({{"path", path}});
    });

    server.add_command("pixel", [&server, &lcd](const ControlServer::Json& request) {
        const unsigned x = coordinate(request, "x", Ili9320::kWidth);
        const unsigned y = coordinate(request, "y", Ili9320::kHeight);
        char rgb[8];
        // The mask leaves 24 bits, so "#", six digits and the terminating NUL fill the eight bytes
        // of rgb exactly. A wider value would be cut short.
        std::snprintf(rgb, sizeof rgb, "#%06X", lcd.view_rgb(x, y) & 0xFFFFFF);
        char word[8];
        std::snprintf(word, sizeof word, "0x%04X", lcd.gram(x, y));
        server.reply({{"rgb", rgb}, {"word", word}});
    });
}

std::uint16_t parse_lcd_id(const std::string& text)
{
    auto bad = [&text] {
        return std::invalid_argument("--lcd-id must be a 16-bit hexadecimal controller code as in 0x9320, not '" +
                                     text + "'");
    };
    // The prefix is skipped only when something follows it. A bare "0x" keeps start at 0 and is
    // then refused at its 'x', which is no hexadecimal digit.
    std::size_t start = (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 2 : 0;
    // Refuses the empty string, and more than four digits after the prefix. Four digits reach
    // 0xFFFF at most, so the cast at the end loses nothing.
    if (text.size() == start || text.size() - start > 4) {
        throw bad();
    }
    unsigned value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            throw bad();
        }
        // "9320" grows as 9, 0x93, 0x932, 0x9320, one hexadecimal place for a digit.
        value = value * 16 + digit;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace sim
