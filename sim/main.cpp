// keyvane-sim: one Tavrin panel, simulated. The firmware runs unchanged on
// the board model; the options choose where its outputs go and how fast
// virtual time runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "app/screen.h"
#include "platform/vectors.h"
#include "sim/board/bootloader.h"
#include "sim/board/ili9320.h"
#include "sim/board/sd_card.h"
#include "sim/board/speaker.h"
#include "sim/board/tavrin_board.h"
#include "sim/control/codestore_commands.h"
#include "sim/control/control_server.h"
#include "sim/control/display_commands.h"
#include "sim/control/lwip_commands.h"
#include "sim/control/network_commands.h"
#include "sim/control/probe_commands.h"
#include "sim/control/sd_commands.h"
#include "sim/control/sound_relay_commands.h"
#include "sim/control/touch_commands.h"
#include "sim/control/update_origin.h"
#include "sim/core/diag.h"
#include "sim/core/stop.h"
#include "sim/host/network.h"
#include "sim/host/panel_ui/board_panel.h"
#include "sim/host/power_cycle.h"
#include "sim/host/serial_log.h"
#include "sim/host/stop_signals.h"
#include "sim/options.h"

// Builds the run in stages: board and network first, then the split into one process per boot,
// then control channel, panel page and host poll, and last the boot itself. Failures during set-up
// print one line and return; once the firmware runs, exceptions carry the reason for stopping out
// of board.boot().
int main(int argc, char** argv)
{
    sim::SimOptions options;
    // A value is the exit status of a run that ends here; without one, `options` is filled in and
    // the run goes on.
    if (auto status = sim::parse_command_line(argc, argv, options)) {
        return *status;
    }
    sim::set_guest_error_mode(options.guest_errors == "fatal" ? sim::GuestErrorMode::fatal
                                                              : sim::GuestErrorMode::log);
    const sim::BoardConfig& config = options.board;
    const std::string& control_text = options.control;
    // A copy, unlike the references above, because stdio control mode may replace it below.
    std::string serial_text = options.serial;

    // Declared outside the try block so that both live until main returns. The network is
    // destroyed before the board it is attached to, as locals go in reverse order.
    std::unique_ptr<sim::TavrinBoard> board_owner;
    std::unique_ptr<sim::Network> network;
    try {
        // Ctrl-C and SIGTERM end a run, and a wait for a control request.
        sim::install_stop_signals();
        board_owner = std::make_unique<sim::TavrinBoard>(config);
        network = sim::attach_network(*board_owner, options.network, options.speed, options.speed_given);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
        return sim::kExitUsage;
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
        return sim::kExitUsage;
    }
    // Each byte is stamped with the virtual time at which it leaves the board, not with the host's
    // clock.
    board.set_serial_output([&](std::uint8_t byte) { serial.put(byte, board.scheduler().now()); });

    if (!options.audio.empty()) {
        // The file is the whole run's sound: every tone is needed.
        board.speaker().set_history_limit(SIZE_MAX);
    }

    sim::Cpu& cpu = board.cpu();
    sim::set_firmware_cpu(&cpu);
    cpu.set_speed(options.speed);

    // Each boot after an update starts from here, in a fresh copy of this
    // process: the firmware has not run yet, the back ends are attached.
    sim::PowerCycle power_cycle;
    board.bootloader().set_origin_probe(sim::update_origin);
    if (options.on_update == "restart") {
        try {
            // A returned status ends this process here; without one it goes on to boot. Whatever
            // is created below, such as the control channel and the panel page, is therefore
            // created anew for each boot.
            if (const std::optional<int> status = power_cycle.supervise()) {
                return *status;
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
            return 1;
        }
    }

    std::unique_ptr<sim::ControlServer> control;
    try {
        if (!control_text.empty()) {
            // Any text other than "stdio" loses its first five characters, and the rest names the
            // socket. Both channels get the stop pipe, so a signal also ends a wait for a client's
            // request.
            auto channel = control_text == "stdio"
                               ? sim::make_stdio_channel(sim::stop_signal_fd())
                               : sim::make_unix_channel(control_text.substr(5), sim::stop_signal_fd());
            control = std::make_unique<sim::ControlServer>(cpu, board.scheduler(), std::move(channel));
            sim::add_core_commands(*control, serial);
            sim::add_display_commands(*control, board.lcd());
            sim::add_touch_commands(*control, board.touch_panel());
            sim::add_sound_relay_commands(*control, board.speaker(), board.relay());
            sim::add_sd_commands(*control, board.sd_card());
            sim::add_network_commands(*control, board.ethernet());
            sim::add_probe_commands(*control, board.touch_panel());
            sim::add_codestore_commands(*control, cpu);
            sim::add_lwip_commands(*control);
            control->attach();
        } else if (options.run_for) {
            // The limit holds for the whole run, across restarts after updates.
            cpu.set_stop_hook(*options.run_for - std::min(*options.run_for, power_cycle.elapsed()),
                              [] { throw sim::SimStop{sim::kExitDone}; });
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
        return sim::kExitUsage;
    }

    if (options.on_update == "restart") {
        // A client waiting on a run hears that it ended; the next boot
        // answers its next request.
        board.bootloader().set_on_enter([&] {
            // Only a run in progress has a client waiting for its end; at other times there is no
            // request to fail.
            if (control && control->running()) {
                control->fail("the boot loader has the panel and starts the same image again");
            }
            power_cycle.report(board.scheduler().now());
        });
    }

    std::unique_ptr<sim::PanelUi> panel;
    // A negative port means no panel page; port 0 counts as given.
    if (options.panel_port >= 0) {
        auto sources = sim::board_panel_sources(board, options.mac_text);
        // The button table is read when the page asks for its keys, not now, before the firmware
        // has run.
        sources.keys = [] {
            std::vector<sim::PanelKey> keys;
            for (const tPushButtonWidget& key : g_pPB) {
                if (key.ulStyle & PUSHBTN_IMAGE) {
                    const tRectangle& r = key.sBase.sPosition;
                    // The rectangle's edges are inclusive, hence the + 1: x from 10 to 59 is 50
                    // pixels wide. A key without text gets an empty label, as a null pointer must
                    // not become a string.
                    keys.push_back({key.pcText ? key.pcText : "", r.sXMin, r.sYMin, r.sXMax - r.sXMin + 1,
                                    r.sYMax - r.sYMin + 1});
                }
            }
            return keys;
        };
        try {
            panel = std::make_unique<sim::PanelUi>(options.panel_port, std::move(sources));
            panel->start();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
            return sim::kExitUsage;
        }
        // The listener reaches the page through the `panel` variable, which still exists when the
        // log is flushed after the run.
        serial.add_listener([&panel](const sim::SerialLine& line) { panel->on_serial_line(line.text, line.time); });
        std::fprintf(stderr, "keyvane-sim: the panel is at %s\n", panel->url().c_str());
        if (control) {
            // The page's last picture may still be held back by its frame
            // rate; time stands still from here until the next request.
            control->set_wait_hook([&panel] { panel->flush(); });
        }
    }

    // The signal handler cannot throw, so its request is picked up here: the exception unwinds the
    // firmware's stack out of board.boot(). The page and the network are served once more before
    // that check.
    cpu.set_host_poll(sim::from_ms(1), [&panel, &network] {
        if (panel) {
            panel->poll();
        }
        network->poll();
        if (sim::stop_requested()) {
            throw sim::SimStop{sim::kExitDone};
        }
    });

    int status = 0;
    // SimStop is the orderly end and brings its own status; the other exceptions caught here mean
    // that the panel cannot go on, and all give kExitPanelFault.
    try {
        board.boot(std::span<const sim::VectorEntry>(__vector_table, 60),
                   {IntDefaultHandler, NmiSR, FaultISR});
    } catch (const sim::SimStop& stop) {
        status = stop.status;
    } catch (const sim::BusFault& fault) {
        // Scheduler time is in picoseconds, so dividing by 1e9 gives milliseconds: 2,500,000,000
        // becomes 2.500 ms.
        std::fprintf(stderr, "keyvane-sim: %s (at %.3f ms of panel time)\n", fault.what(),
                     board.scheduler().now() / 1e9);
        status = sim::kExitPanelFault;
    } catch (const sim::StuckHandler& stuck) {
        std::fprintf(stderr, "keyvane-sim: %s (at %.3f ms of panel time)\n", stuck.what(),
                     board.scheduler().now() / 1e9);
        status = sim::kExitPanelFault;
    } catch (const sim::Unmodelled& missing) {
        std::fprintf(stderr, "keyvane-sim: %s\n", missing.what());
        status = sim::kExitPanelFault;
    } catch (const sim::GuestErrorStop&) {
        // The error's own line is already out.
        std::fprintf(stderr, "keyvane-sim: stopped at that guest error (--guest-errors fatal), at %.3f ms of panel time\n",
                     board.scheduler().now() / 1e9);
        status = sim::kExitPanelFault;
    }
    serial.flush();
    // The files are written after a panel fault too, so the screen and the sound up to that moment
    // can be examined.
    try {
        if (!options.screenshot.empty()) {
            sim::save_screenshot(board.lcd(), options.screenshot);
        }
        if (!options.audio.empty()) {
            sim::save_audio(board.speaker(), options.audio, board.scheduler().now());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keyvane-sim: %s\n", error.what());
        // A failed save changes only the status of a run that ended as asked; a panel fault keeps
        // its own, more important status.
        if (status == sim::kExitDone) {
            status = sim::kExitUsage;
        }
    }
    return status;
}
