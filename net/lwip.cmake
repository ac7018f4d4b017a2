# lwIP 2.1.3, compiled as C from the source that scripts/bootstrap unpacks,
# with net/lwipopts.h and net/arch/cc.h. The same library serves the image
# and the simulator.

set(KEYVANE_LWIP_DIR "${CMAKE_SOURCE_DIR}/third_party/lwip-2.1.3"
    CACHE PATH "Unpacked lwIP 2.1.3 source (fetched by scripts/bootstrap)")

if(NOT EXISTS "${KEYVANE_LWIP_DIR}/src/include/lwip/init.h"
   OR NOT EXISTS "${KEYVANE_LWIP_DIR}/.keyvane-sha256")
    message(FATAL_ERROR
        "lwIP 2.1.3 source not found (or not verified) in ${KEYVANE_LWIP_DIR}.\n"
        "Run scripts/bootstrap (or make), which fetches and verifies it.")
endif()

set(_lwip_src "${KEYVANE_LWIP_DIR}/src")

# Only the modules the panel uses: no sockets or netconn (no OS), no IPv6,
# no IGMP or DNS, no fragmentation (IP_FRAG and IP_REASSEMBLY are 0), no
# timeout list (LWIP_TIMERS is 0: the glue runs each timer itself).
add_library(lwip STATIC
    ${_lwip_src}/core/init.c
    ${_lwip_src}/core/def.c
    ${_lwip_src}/core/mem.c
    ${_lwip_src}/core/memp.c
    ${_lwip_src}/core/pbuf.c
    ${_lwip_src}/core/netif.c
    ${_lwip_src}/core/ip.c
    ${_lwip_src}/core/raw.c
    ${_lwip_src}/core/udp.c
    ${_lwip_src}/core/tcp.c
    ${_lwip_src}/core/tcp_in.c
    ${_lwip_src}/core/tcp_out.c
    ${_lwip_src}/core/inet_chksum.c
    ${_lwip_src}/core/stats.c
    ${_lwip_src}/core/ipv4/ip4.c
    ${_lwip_src}/core/ipv4/ip4_addr.c
    ${_lwip_src}/core/ipv4/icmp.c
    ${_lwip_src}/core/ipv4/etharp.c
    ${_lwip_src}/core/ipv4/dhcp.c
    ${_lwip_src}/core/ipv4/autoip.c
    ${_lwip_src}/netif/ethernet.c
    ${CMAKE_CURRENT_LIST_DIR}/lwip_tcp_timer.c
)
set_target_properties(lwip PROPERTIES LINKER_LANGUAGE C C_STANDARD 11)
target_include_directories(lwip PUBLIC ${_lwip_src}/include ${CMAKE_CURRENT_LIST_DIR}
    PRIVATE ${CMAKE_SOURCE_DIR})
if(KEYVANE_TARGET)
    target_compile_definitions(lwip PRIVATE KEYVANE_TARGET=1)
else()
    target_compile_definitions(lwip PRIVATE KEYVANE_HOST=1)
endif()

# The stack's critical sections (sys_arch_protect) live in the firmware, on
# top of the platform's interrupt mask; the two static libraries refer to
# each other, which CMake resolves by repeating them on the link line.
target_link_libraries(lwip INTERFACE keyvane_fw)
