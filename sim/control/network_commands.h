// The network cable's control request.
//
//   {"cmd":"link"}            replies "plugged" (the cable is in), "link"
//                             (the PHY sees a partner: the cable's kind and
//                             the MDI/MDI-X swap agree), "cable" (straight,
//                             crossed or none), "mdix" and "rx", the MAC's
//                             counts of received and dropped frames
//   {"cmd":"link","up":B}     pulls the cable out (false) or plugs it back
//                             in (true) first; with --cable none there is
//                             no cable to plug
#pragma once

namespace sim {

class ControlServer;
class EthernetMac;

void add_network_commands(ControlServer& server, EthernetMac& mac);

}  // namespace sim
