//*****************************************************************************
//
// vectors.cpp - The interrupt vector table, the stack and the catch-all
// handlers.
//
//*****************************************************************************

#include "platform/vectors.h"

#include "platform/hw_access.h"

//
// The only stack. It must hold main's deepest frame plus one handler on top
// of it (handlers never nest): the deepest is the Ethernet handler changing
// the access code, with a file object of 548 bytes on it. Eight-byte
// alignment keeps the initial stack pointer as the calling convention wants
// it.
//
constexpr uint32_t STACK_WORDS = STACK_BYTES / sizeof(uint32_t);
alignas(8) static uint32_t pulStack[STACK_WORDS];

static_assert(sizeof(pulStack) == 1536 && STACK_WORDS == 384,
              "the image has a 1536-byte stack");

//
// The catch-all loops. On the host each pass is an idle poll: the simulator
// sees that nothing will ever run again and can say so instead of spinning.
//
void NmiSR(void)
{
    for(;;)
    {
        CPUIdlePoll();
    }
}

void FaultISR(void)
{
    for(;;)
    {
        CPUIdlePoll();
    }
}

void IntDefaultHandler(void)
{
    for(;;)
    {
        CPUIdlePoll();
    }
}

#if defined(KEYVANE_TARGET)
#define VECTOR_SECTION __attribute__((section(".isr_vector"), used))
#else
#define VECTOR_SECTION __attribute__((used))
#endif

//
// The network handler is not in this image yet; its interrupt is never
// enabled until it is, and until then its entry stops in IntDefaultHandler
// like any other stray interrupt.
//
extern "C" VECTOR_SECTION const tVectorEntry __vector_table[VECTOR_COUNT] = {
    reinterpret_cast<tVectorEntry>(pulStack + STACK_WORDS),  //  0 initial stack pointer
    ResetISR,                                                //  1 reset
    NmiSR,                                                   //  2 NMI
    FaultISR,                                                //  3 hard fault
    IntDefaultHandler,                                       //  4 memory management fault
    IntDefaultHandler,                                       //  5 bus fault
    IntDefaultHandler,                                       //  6 usage fault
    nullptr,                                                 //  7 reserved
    nullptr,                                                 //  8 reserved
    nullptr,                                                 //  9 reserved
    nullptr,                                                 // 10 reserved
    IntDefaultHandler,                                       // 11 SVCall
    IntDefaultHandler,                                       // 12 debug monitor
    nullptr,                                                 // 13 reserved
    IntDefaultHandler,                                       // 14 PendSV
    SysTickIntHandler,                                       // 15 system tick
    IntDefaultHandler,                                       // 16 interrupt 0
    IntDefaultHandler,                                       // 17 interrupt 1
    IntDefaultHandler,                                       // 18 interrupt 2
    IntDefaultHandler,                                       // 19 interrupt 3
    IntDefaultHandler,                                       // 20 interrupt 4
    IntDefaultHandler,                                       // 21 interrupt 5
    LogIntHandler,                                           // 22 interrupt 6, UART 1
    IntDefaultHandler,                                       // 23 interrupt 7
    IntDefaultHandler,                                       // 24 interrupt 8
    IntDefaultHandler,                                       // 25 interrupt 9
    IntDefaultHandler,                                       // 26 interrupt 10
    IntDefaultHandler,                                       // 27 interrupt 11
    IntDefaultHandler,                                       // 28 interrupt 12
    IntDefaultHandler,                                       // 29 interrupt 13
    IntDefaultHandler,                                       // 30 interrupt 14
    IntDefaultHandler,                                       // 31 interrupt 15
    IntDefaultHandler,                                       // 32 interrupt 16
    TouchScreenIntHandler,                                   // 33 interrupt 17, ADC sequence 3: touch screen
    IntDefaultHandler,                                       // 34 interrupt 18
    IntDefaultHandler,                                       // 35 interrupt 19
    IntDefaultHandler,                                       // 36 interrupt 20
    IntDefaultHandler,                                       // 37 interrupt 21
    IntDefaultHandler,                                       // 38 interrupt 22
    IntDefaultHandler,                                       // 39 interrupt 23
    SoundIntHandler,                                         // 40 interrupt 24, timer 2 B: sound
    IntDefaultHandler,                                       // 41 interrupt 25
    IntDefaultHandler,                                       // 42 interrupt 26
    IntDefaultHandler,                                       // 43 interrupt 27
    IntDefaultHandler,                                       // 44 interrupt 28
    IntDefaultHandler,                                       // 45 interrupt 29
    IntDefaultHandler,                                       // 46 interrupt 30
    IntDefaultHandler,                                       // 47 interrupt 31
    IntDefaultHandler,                                       // 48 interrupt 32
    IntDefaultHandler,                                       // 49 interrupt 33
    IntDefaultHandler,                                       // 50 interrupt 34
    IntDefaultHandler,                                       // 51 interrupt 35
    IntDefaultHandler,                                       // 52 interrupt 36
    IntDefaultHandler,                                       // 53 interrupt 37
    IntDefaultHandler,                                       // 54 interrupt 38
    IntDefaultHandler,                                       // 55 interrupt 39
    IntDefaultHandler,                                       // 56 interrupt 40
    IntDefaultHandler,                                       // 57 interrupt 41
    lwIPEthernetIntHandler,                                  // 58 interrupt 42, Ethernet: network
    IntDefaultHandler,                                       // 59 interrupt 43
};
