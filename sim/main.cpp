// keyvane-sim: one Tavrin panel, simulated. The firmware runs unchanged on
// the board model; the options choose where its outputs go and how fast
// virtual time runs.
#include <csignal>
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app/screen.h"
#include "platform/vectors.h"
#include "sim/board/ili9320.h"
#include "sim/board/sd_card.h"
#include "sim/board/tavrin_board.h"
#include "sim/control/codestore_commands.h"
#include "sim/control/control_server.h"
#include "sim/control/display_commands.h"
#include "sim/control/probe_commands.h"
#include "sim/control/sd_commands.h"
#include "sim/control/sound_relay_commands.h"
#include "sim/control/touch_commands.h"
#include "sim/core/diag.h"
#include "sim/core/stop.h"
#include "sim/host/panel_ui/board_panel.h"
#include "sim/host/serial_log.h"
#include "sim/options.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void on_signal(int) { g_interrupted = 1; }

constexpr const char* kDefaultMac = "02-4B-56-00-00-01";

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"keyvane-sim: the Tavrin door-access panel on a simulated board"};
    app.get_formatter()->column_width(34);

    std::string speed_text = "1";
    std::string run_for_text;
    std::string serial_text = "stdout";
    std::string mac_text = kDefaultMac;
    std::string did0_text = "0x10010002";
    std::string control_text;
    std::string lcd_id_text = "0x9320";
    std::string screenshot_path;
    std::string audio_path;
    std::string sd_path;
    std::string sd_type_text = "sdhc";
    int panel_port = -1;

    auto* speed_option = app.add_option("--speed", speed_text,
                                        "virtual time: 1 follows the wall clock, N runs N times faster, "
                                        "max never waits (default max with --control)")
                             ->capture_default_str();
    app.add_option("--run-for", run_for_text, "stop after this much virtual time (500ms, 10s, 2m, 1h)");
    app.add_option("--serial", serial_text, "where the log port goes: stdout, none, file:PATH or pty")
        ->capture_default_str();
    app.add_option("--mac", mac_text, "MAC address in the flash user registers, XX-XX-XX-XX-XX-XX")
        ->capture_default_str();
    app.add_option("--did0", did0_text, "device identification register 0 (chip class and revision)")
        ->capture_default_str();
    app.add_option("--control", control_text,
                   "control protocol on stdio or unix:PATH (JSON lines; the panel waits for requests)");

    app.add_option("--sd", sd_path, "SD card image (FAT); without it the socket is empty");
    app.add_option("--sd-type", sd_type_text, "the card the image is: sdhc, sdsc, sdv1, mmc or none")
        ->capture_default_str();
    app.add_option("--lcd-id", lcd_id_text, "the LCD controller: 0x9320, or the other one the panel was built with")
        ->capture_default_str();
    app.add_option("--screenshot", screenshot_path, "write a PNG of the screen here when the simulator stops");
    app.add_option("--audio", audio_path, "write the speaker's sound as a WAV file here when the simulator stops");
    app.add_option("--panel-ui", panel_port, "serve the virtual panel page on http://127.0.0.1:PORT/ (make run: 8000)")
        ->check(CLI::Range(0, 65535));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        int code = app.exit(error);
        return code == 0 ? 0 : 1;
    }

    sim::BoardConfig config;
    double speed = 1;
    sim::Picos run_for = 0;
    try {
        config.mac = sim::parse_mac(mac_text);
        config.did0 = sim::parse_u32(did0_text, "--did0");
        config.lcd_id = sim::parse_lcd_id(lcd_id_text);
        sim::parse_sd_type(sd_type_text);
        config.sd_image = sd_path;
        config.sd_type = sd_type_text;
        speed = sim::parse_speed(speed_text);
        if (!control_text.empty() && speed_option->count() == 0) {
            speed = 0;
        }
        if (!run_for_text.empty()) {
            run_for = sim::parse_duration(run_for_text);
        }
        if (!control_text.empty() && !run_for_text.empty()) {
            throw std::invalid_argument("--run-for and --control exclude each other: with --control, "
                                        "the client's run requests decide how long the panel runs");
        }
        if (!control_text.empty() && control_text != "stdio" && control_text.rfind("unix:", 0) != 0) {
            throw std::invalid_argument("--control must be stdio or unix:PATH, not '" + control_text + "'");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
        return 1;
    }

    std::unique_ptr<sim::TavrinBoard> board_owner;
    try {
        board_owner = std::make_unique<sim::TavrinBoard>(config);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
        return 1;
    }
    sim::TavrinBoard& board = *board_owner;
    sim::SerialLog serial;
    try {
        // Replies own stdout in stdio control mode; the log is still kept
        // for the "serial" request.
        if (control_text == "stdio" && serial_text == "stdout") {
            serial_text = "none";
        }
        serial.set_sink(sim::make_serial_sink(serial_text, stderr));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
        return 1;
    }
    board.set_serial_output([&](std::uint8_t byte) { serial.put(byte, board.scheduler().now()); });

    sim::Cpu& cpu = board.cpu();
    sim::set_firmware_cpu(&cpu);
    cpu.set_speed(speed);

    std::unique_ptr<sim::ControlServer> control;
    try {
        if (!control_text.empty()) {
            auto channel = control_text == "stdio" ? sim::make_stdio_channel()
                                                   : sim::make_unix_channel(control_text.substr(5));
            control = std::make_unique<sim::ControlServer>(cpu, board.scheduler(), std::move(channel));
            sim::add_core_commands(*control, serial);
            sim::add_display_commands(*control, board.lcd());
            sim::add_touch_commands(*control, board.touch_panel());
            sim::add_sound_relay_commands(*control, board.speaker(), board.relay());
            sim::add_sd_commands(*control, board.sd_card());
            sim::add_probe_commands(*control, board.touch_panel());
            sim::add_codestore_commands(*control, cpu);
            control->attach();
        } else if (run_for_text.size()) {
            cpu.set_stop_hook(run_for, [] { throw sim::SimStop{0}; });
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
        return 1;
    }

    std::unique_ptr<sim::PanelUi> panel;
    if (panel_port >= 0) {
        auto sources = sim::board_panel_sources(board, mac_text);
        sources.keys = [] {
            std::vector<sim::PanelKey> keys;
            for (const tPushButtonWidget& key : g_pPB) {
                if (key.ulStyle & PUSHBTN_IMAGE) {
                    const tRectangle& r = key.sBase.sPosition;
                    keys.push_back({key.pcText ? key.pcText : "", r.sXMin, r.sYMin, r.sXMax - r.sXMin + 1,
                                    r.sYMax - r.sYMin + 1});
                }
            }
            return keys;
        };
        try {
            panel = std::make_unique<sim::PanelUi>(panel_port, std::move(sources));
            panel->start();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
            return 1;
        }
        serial.add_listener([&panel](const sim::SerialLine& line) { panel->on_serial_line(line.text, line.time); });
        std::fprintf(stderr, "keyvane-sim: the panel is at %s\n", panel->url().c_str());
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    cpu.set_host_poll(sim::from_ms(1), [&panel] {
        if (panel) {
            panel->poll();
        }
        if (g_interrupted) {
            throw sim::SimStop{0};
        }
    });

    int status = 0;
    try {
        board.boot(std::span<const sim::VectorEntry>(__vector_table, 60),
                   {IntDefaultHandler, NmiSR, FaultISR});
    } catch (const sim::SimStop& stop) {
        status = stop.status;
    } catch (const sim::BusFault& fault) {
        std::fprintf(stderr, "keyvane-sim: %s (at %.3f ms of panel time)\n", fault.what(),
                     board.scheduler().now() / 1e9);
        status = 2;
    } catch (const sim::StuckHandler& stuck) {
        std::fprintf(stderr, "keyvane-sim: %s (at %.3f ms of panel time)\n", stuck.what(),
                     board.scheduler().now() / 1e9);
        status = 2;
    } catch (const sim::Unmodelled& missing) {
        std::fprintf(stderr, "keyvane-sim: %s\n", missing.what());
        status = 2;
    }
    serial.flush();
    try {
        if (!screenshot_path.empty()) {
            sim::save_screenshot(board.lcd(), screenshot_path);
        }
        if (!audio_path.empty()) {
            sim::save_audio(board.speaker(), audio_path, board.scheduler().now());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
        if (status == 0) {
            status = 1;
        }
    }
    return status;
}
