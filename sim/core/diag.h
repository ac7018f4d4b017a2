// How models report what the firmware did wrong, or what they do not model.
//
// A guest error (a bad offset, a reserved value) is logged once per distinct
// message and the model carries on, as the silicon would. An access to a
// feature that the model leaves out is thrown as Unmodelled: the simulator
// stops loudly rather than pretend.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

void guest_error(std::string_view device, std::string_view message);

struct Unmodelled : std::runtime_error {
    Unmodelled(std::string_view device, std::string_view feature);
};

// Where guest errors go (stderr by default); tests may capture them.
void set_guest_error_sink(void (*sink)(const std::string& line));

}  // namespace sim
