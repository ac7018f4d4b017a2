// sd_fault and sd: the SD card's control requests.
#include "sim/control/sd_commands.h"

#include <stdexcept>
#include <string>

#include "sim/board/sd_card.h"
#include "sim/control/control_server.h"

namespace sim {

void add_sd_commands(ControlServer& server, SdCard& card)
{
    server.add_command("sd_fault", [&server, &card](const ControlServer::Json& request) {
        if (!request.contains("kind") || !request["kind"].is_string()) {
            throw std::invalid_argument(
                "sd_fault needs a \"kind\": none, no_card, busy, write_refused or power_cut");
        }
        const SdCard::Fault fault = parse_sd_fault(request["kind"].get<std::string>());
        unsigned after = 0;
        if (request.contains("after")) {
            const auto& value = request["after"];
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                value.get<std::int64_t>() > 0xFFFFFFFFll) {
                throw std::invalid_argument("\"after\" must be a number of sector writes, 0 or more");
            }
            if (fault != SdCard::Fault::power_cut) {
                throw std::invalid_argument("\"after\" belongs to the power_cut fault only");
            }
            after = static_cast<unsigned>(value.get<std::int64_t>());
        }
        card.set_fault(fault, after);
        ControlServer::Json reply = {{"kind", std::string(to_string(fault))}};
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
