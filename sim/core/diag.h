// How models report what the firmware did wrong, what they do not model,
// and what a user should know about the board they were given.
//
// A guest error (a bad offset, a reserved value) is logged and the model
// carries on, as the silicon would. Firmware in a loop would flood the log
// with one mistake, so a message is logged once per device and kind: the
// kind is the message's text with its numbers left out, so that a bad
// offset is reported at the first offset, not at every one.
//
// An access to a feature that the model leaves out is thrown as
// Unmodelled: the simulator stops loudly rather than pretend.
//
// With guest errors fatal (the system tests run so), the first one of
// each kind is logged and then thrown as GuestErrorStop: a firmware that
// breaks a register rule fails where it broke it.
//
// A notice (an image file that is larger than the card can describe) is
// logged every time: it is said once, at set-up.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

void guest_error(std::string_view device, std::string_view message);
// A register offset or value for a message: "0x02C" (`digits` at least).
std::string hex(std::uint32_t value, unsigned digits = 3);
void notice(std::string_view device, std::string_view message);

struct Unmodelled : std::runtime_error {
    Unmodelled(std::string_view device, std::string_view feature);
};

// What one guest error does: logged and survived, or logged and thrown.
enum class GuestErrorMode { log, fatal };
void set_guest_error_mode(GuestErrorMode mode);
GuestErrorMode guest_error_mode();

struct GuestErrorStop : std::runtime_error {
    explicit GuestErrorStop(const std::string& line);
};

// Where guest errors and notices go (stderr by default); tests may capture
// them. Setting a sink forgets which kinds were logged.
void set_guest_error_sink(void (*sink)(const std::string& line));

}  // namespace sim
