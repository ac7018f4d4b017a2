// The firmware runs in this process: lwIP's statistics are plain globals,
// and between two register accesses nothing else changes them.
#include "sim/control/lwip_commands.h"

#include "lwip/memp.h"
#include "lwip/stats.h"
#include "sim/control/control_server.h"

namespace sim {

namespace {

// The pools in lwIP's own order, by the names of its pool table.
const char* const k_pool_names[] = {
#define LWIP_MEMPOOL(name, num, size, desc) #name,
#include "lwip/priv/memp_std.h"
};

}  // namespace

void add_lwip_commands(ControlServer& server)
{
    server.add_command("lwip", [&server](const ControlServer::Json&) {
        ControlServer::Json pools = ControlServer::Json::object();
        for (int i = 0; i < MEMP_MAX; ++i) {
            const stats_mem* s = lwip_stats.memp[i];
            pools[k_pool_names[i]] = {{"used", s->used}, {"max", s->max}, {"errors", s->err}};
        }
        server.reply({{"heap", {{"used", lwip_stats.mem.used}, {"max", lwip_stats.mem.max}, {"errors", lwip_stats.mem.err}}},
                      {"pools", pools}});
    });
}

}  // namespace sim
