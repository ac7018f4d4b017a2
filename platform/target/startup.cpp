//*****************************************************************************
//
// startup.cpp - The panel's reset entry: the runtime start-up that gives
// every global its initial value before main runs.
//
// Whoever starts the image (the boot loader, or the processor at reset)
// has already pointed the vector table offset at the image and loaded the
// stack pointer from entry 0, so nothing here touches either. The addresses
// come from platform/target/keyvane.ld.
//
//*****************************************************************************

#include <stdint.h>

#include "platform/vectors.h"

extern "C" {
typedef void (*tInitFunction)(void);
extern tInitFunction __preinit_array_start[];
extern tInitFunction __preinit_array_end[];
extern tInitFunction __init_array_start[];
extern tInitFunction __init_array_end[];
}

int main(void);

//*****************************************************************************
//
// Runs the functions of one constructor table, in order.
//
//*****************************************************************************
static void StartupRunTable(tInitFunction *ppfnStart, tInitFunction *ppfnEnd)
{
    for(tInitFunction *ppfn = ppfnStart; ppfn < ppfnEnd; ppfn++)
    {
        (*ppfn)();
    }
}

//*****************************************************************************
//
// Runs the constructors of globals, then the application. Reached from
// ResetISR once every global holds its initial value.
//
//*****************************************************************************
extern "C" __attribute__((used, noreturn)) void StartupEnterMain(void)
{
    //
    // The firmware's globals are all constant initialised, so the tables
    // are normally empty.
    //
    StartupRunTable(__preinit_array_start, __preinit_array_end);
    StartupRunTable(__init_array_start, __init_array_end);

    main();

    //
    // main never returns; should it, the processor stops here.
    //
    for(;;)
    {
    }
}

//*****************************************************************************
//
// The reset entry. The stack is one of the zeroed globals, so the copy and
// the clearing run in registers alone (a compiled loop might keep its
// pointer on the stack it is clearing); StartupEnterMain then starts from a
// clean stack. The linker script keeps both areas word-aligned.
//
//*****************************************************************************
__attribute__((naked)) void ResetISR(void)
{
    __asm volatile("    ldr     r0, =__data_load__\n"
                   "    ldr     r1, =__data_start__\n"
                   "    ldr     r2, =__data_end__\n"
                   "1:  cmp     r1, r2\n"
                   "    bhs     2f\n"
                   "    ldr     r3, [r0], #4\n"
                   "    str     r3, [r1], #4\n"
                   "    b       1b\n"
                   "2:  ldr     r1, =__bss_start__\n"
                   "    ldr     r2, =__bss_end__\n"
                   "    movs    r3, #0\n"
                   "3:  cmp     r1, r2\n"
                   "    bhs     4f\n"
                   "    str     r3, [r1], #4\n"
                   "    b       3b\n"
                   "4:  b       StartupEnterMain\n"
                   "    .ltorg\n");
}
