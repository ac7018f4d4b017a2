// Random frames from the network, through the Ethernet controller model,
// into the driver and the stack. The input is a sequence of frames, each a
// 16-bit big-endian length and that many bytes; between frames the panel
// runs a millisecond, so its handler, timers and replies all get their
// turn. The controller model drops what the chip would (runts, giants,
// frames for other addresses, overruns); whatever it delivers must neither
// crash the firmware nor make it misuse the controller: any guest error the
// model reports is a finding.
//
// The firmware's globals live for the whole process, so one panel meets
// every input in turn, as a panel on a hostile network would.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "lwip/ip_addr.h"
#include "lwip/pbuf.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
#include "net/lwiplib.h"
#include "platform/interrupt.h"
#include "platform/sysctl.h"
#include "platform/systick.h"
#include "platform/vectors.h"
#include "sim/core/bus.h"
#include "sim/core/cpu.h"
#include "sim/core/diag.h"
#include "sim/core/scheduler.h"
#include "sim/mcu/ethernet.h"
#include "sim/mcu/sysctl.h"

// The handlers the firmware's vector table would name; only these two run.
void IntDefaultHandler(void) { std::abort(); }
void NmiSR(void) { std::abort(); }
void FaultISR(void) { std::abort(); }

namespace {

void Tick() { lwIPTimer(10); }

void GuestError(const std::string& line)
{
    std::fprintf(stderr, "guest error: %s\n", line.c_str());
    std::abort();
}

// A listening TCP port and a UDP port, so that frames reach connections and
// datagram callbacks as well as ARP, IP and ICMP.
err_t Received(void*, tcp_pcb* pcb, pbuf* p, err_t)
{
    if (p == nullptr) {
        tcp_close(pcb);
        return ERR_OK;
    }
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    return ERR_OK;
}

err_t Accepted(void*, tcp_pcb* pcb, err_t err)
{
    if (err == ERR_OK && pcb != nullptr) {
        tcp_recv(pcb, Received);
    }
    return ERR_OK;
}

void Datagram(void*, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    udp_sendto(pcb, p, addr, port);  // echo
    pbuf_free(p);
}

struct Panel {
    sim::Scheduler scheduler;
    sim::Bus bus;
    sim::SysCtl sysctl{scheduler};
    sim::Cpu cpu{scheduler, bus, sysctl};
    sim::EthernetMac mac{scheduler, sysctl};
    sim::VectorEntry vectors[VECTOR_COUNT] = {};

    Panel()
    {
        sim::set_guest_error_sink(GuestError);
        for (auto& v : vectors) {
            v = IntDefaultHandler;
        }
        vectors[15] = Tick;
        vectors[58] = lwIPEthernetIntHandler;
        bus.map(sim::SysCtl::kBase, sim::SysCtl::kSize, sysctl);
        bus.map(sim::EthernetMac::kBase, sim::EthernetMac::kSize, mac, sysctl.gate_bit(2, 28));
        mac.set_irq_line([this](bool level) { cpu.set_irq_level(sim::EthernetMac::kIrq, level); });
        mac.set_frame_sink([](std::span<const std::uint8_t>) {});
        mac.set_link(true);
        cpu.set_vector_table(vectors);
        cpu.set_catch_all_handlers({IntDefaultHandler, NmiSR, FaultISR});
        sim::set_firmware_cpu(&cpu);

        SysCtlClockSet(0x01C00380);
        const unsigned char pucMAC[6] = {0x00, 0x1A, 0xB6, 0x01, 0x02, 0x03};
        lwIPInit(pucMAC, 0x0A000005, 0xFFFFFF00, 0x0A000001, IPADDR_USE_STATIC);  // 10.0.0.5/24
        SysTickPeriodSet(SysCtlClockGet() / 100);
        SysTickIntEnable();
        SysTickEnable();

        // Start-up calls into the stack run with the Ethernet interrupt
        // masked, as on the panel.
        IntDisable(INT_ETHERNET);
        tcp_pcb* listener = tcp_new();
        tcp_bind(listener, IP_ADDR_ANY, 80);
        listener = tcp_listen(listener);
        tcp_accept(listener, Accepted);
        udp_pcb* echo = udp_new();
        udp_bind(echo, IP_ADDR_ANY, 7);
        udp_recv(echo, Datagram, nullptr);
        IntEnable(INT_ETHERNET);
    }

    void run_ms(std::uint64_t ms) { cpu.burn_cycles(ms * 50'000); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Panel* panel = new Panel;  // lives as long as the firmware's globals
    std::size_t at = 0;
    for (int frames = 0; frames < 32 && at + 2 <= size; ++frames) {
        std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at) {
            length = size - at;
        }
        panel->mac.receive_frame({data + at, length});
        at += length;
        panel->run_ms(1);
    }
    panel->run_ms(20);
    return 0;
}
