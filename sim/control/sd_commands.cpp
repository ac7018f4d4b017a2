// sd_fault and sd: the SD card's control requests.
#include "sim/control/sd_commands.h"

#include <stdexcept>
#include <string>

#include "sim/board/sd_card.h"
#include "sim/control/control_server.h"
#include "sim/control/request_fields.h"

namespace sim {

void add_sd_commands(ControlServer& server, SdCard& card)
{
    server.add_command("sd_fault", [&server, &card](const ControlServer::Json& request) {
        // Tested here so that a missing or non-string kind is answered with the list of choices
        // rather than text_field's general message.
        if (!request.contains("kind") || !request["kind"].is_string()) {
            throw RequestError("sd_fault needs a \"kind\": none, no_card, busy, write_refused, power_cut or bad_echo");
        }
        const SdCard::Fault fault = parse_sd_fault(text_field(request, "kind"));
        unsigned after = 0;
        if (request.contains("after")) {
            // The upper bound is the largest 32-bit value, so the cast to unsigned keeps the
            // number whole.
            after = static_cast<unsigned>(int_field(request, "after", 0, 0xFFFFFFFFll));
            // Presence counts, not the value: "after":0 with busy is refused as well.
            if (fault != SdCard::Fault::power_cut) {
                throw RequestError("\"after\" belongs to the power_cut fault only");
            }
        }
        // Set only after the checks above, so a refused request leaves the earlier fault in force.
        card.set_fault(fault, after);
        ControlServer::Json reply = {{"kind", std::string(to_string(fault))}};
        // The reply repeats "after" even when the client left it out, showing the 0 that was used.
        if (fault == SdCard::Fault::power_cut) {
            reply["after"] = after;
        }
        server.reply(std::move(reply));
    });

    server.add_command("sd", [&server, &card](const ControlServer::Json&) {
        server.reply({{"type", std::string(to_string(card.type()))},
                      {"sectors", card.sectors()},
                      {"blocks_written", card.blocks_written()},
                      {"fault", std::string(to_string(card.fault()))}});
    });
}

}  // namespace sim
