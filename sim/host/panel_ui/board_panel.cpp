#include "sim/host/panel_ui/board_panel.h"

#include "sim/board/ili9320.h"
#include "sim/board/relay.h"
#include "sim/board/speaker.h"
#include "sim/board/tavrin_board.h"
#include "sim/board/touch_panel.h"

namespace sim {

PanelSources board_panel_sources(TavrinBoard& board, std::string mac)
{
    PanelSources sources;
    Ili9320& lcd = board.lcd();
    sources.lcd_frame = [&lcd](std::vector<std::uint8_t>& rgb) { rgb = lcd.view_rgb888(); };
    // Any write may change the picture, and so may the backlight and the
    // reset line, which the controller's counters do not see.
    sources.lcd_version = [&lcd] {
        return (lcd.index_writes() + lcd.data_writes()) * 4 + (lcd.backlight_on() ? 2 : 0) + (lcd.in_reset() ? 1 : 0);
    };
    sources.relay_on = [&relay = board.relay()] { return relay.on(); };
    // The firmware's rests are tones far above hearing, and a pin held high
    // or low makes no sound: silence for the page. (Tone::audible() also
    // wants a length, which a tone that starts now does not have yet.)
    sources.tone_hz = [&speaker = board.speaker()] {
        const auto tone = speaker.playing();
        const bool audible = tone && tone->hz > 0 && tone->hz <= Speaker::kHearingLimitHz && tone->duty > 0 &&
                             tone->duty < 1;
        return audible ? tone->hz : 0.0;
    };
    sources.touch = [&touch = board.touch_panel()](int x, int y) { touch.touch(x, y); };
    sources.release = [&touch = board.touch_panel()] { touch.release(); };
    sources.now = [&scheduler = board.scheduler()] { return scheduler.now(); };
    sources.mac = std::move(mac);
    return sources;
}

}  // namespace sim
