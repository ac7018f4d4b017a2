// link: pull or plug the network cable, and see what the PHY makes of it.
#include "sim/control/network_commands.h"

#include <stdexcept>

#include "sim/control/control_server.h"
#include "sim/mcu/ethernet.h"

namespace sim {

namespace {

// Cable::none breaks out to the final return, which also answers for a value outside the
// enumeration.
const char* cable_name(Cable cable)
{
    switch (cable) {
    case Cable::straight:
        return "straight";
    case Cable::crossed:
        return "crossed";
    case Cable::none:
        break;
    }
    return "none";
}

}  // namespace

void add_network_commands(ControlServer& server, EthernetMac& mac)
{
    server.add_command("link", [&server, &mac](const ControlServer::Json& request) {
        EthernetPhy& phy = mac.phy();
        // Without "up" the request changes nothing and only reports.
        if (request.contains("up")) {
            if (!request["up"].is_boolean()) {
                throw std::invalid_argument("link needs \"up\" as true or false");
            }
            const bool up = request["up"].get<bool>();
            // Only plugging in is refused here; "up":false goes through even when there is no
            // cable. The throw comes before set_link, so a refused request leaves the link as it
            // was.
            if (up && phy.cable_kind() == Cable::none) {
                throw std::invalid_argument("no cable to plug in: the panel was started with --cable none");
            }
            mac.set_link(up);
        }
        const EthernetMac::RxCounters& rx = mac.rx_counters();
        // Gathered after any set_link, so the answer is read from the PHY once the request has
        // taken effect. "plugged" needs both conditions: with the kind none it is false whatever
        // cable() says.
        server.reply({{"plugged", phy.cable() && phy.cable_kind() != Cable::none},
                      {"link", phy.link_up()},
                      {"cable", cable_name(phy.cable_kind())},
                      {"mdix", mac.mdix()},
                      {"rx",
                       {{"received", rx.received},
                        {"filtered", rx.filtered},
                        {"off", rx.off},
                        {"runts", rx.runts},
                        {"giants", rx.giants},
                        {"bad_length", rx.bad_length},
                        {"overruns", rx.overruns}}}});
    });
}

}  // namespace sim
