/*
 * keyvane.ld - Memory layout of the panel's image.
 *
 * The boot loader owns the first 4 KB of the 256 KB flash and starts the
 * image at 0x1000, where the vector table must therefore sit. The 64 KB of
 * SRAM hold the initialised and the zeroed globals (the stack is one of
 * them: pulStack). There is no heap: nothing defines `end`, so a stray call
 * into the C library's allocator fails to link instead of growing over the
 * globals.
 */

MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00001000, LENGTH = 256K - 4K
    SRAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}

/* ResetISR has C++ linkage (platform/vectors.h). */
ENTRY(_Z8ResetISRv)

SECTIONS
{
    .isr_vector :
    {
        KEEP(*(.isr_vector))
    } > FLASH

    .text :
    {
        *(.text .text.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        . = ALIGN(4);
    } > FLASH

    .rodata :
    {
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    /* Unwind index entries that the C library's objects may still carry. */
    .ARM.exidx :
    {
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    } > FLASH

    /* Constructors of globals, run by ResetISR before main. */
    .init_array :
    {
        . = ALIGN(4);
        __preinit_array_start = .;
        KEEP(*(.preinit_array))
        __preinit_array_end = .;
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > FLASH

    /* Initial values live in flash and are copied to SRAM at reset. */
    .data :
    {
        . = ALIGN(4);
        __data_start__ = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end__ = .;
    } > SRAM AT > FLASH
    __data_load__ = LOADADDR(.data);

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        __bss_start__ = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end__ = .;
    } > SRAM

    /* A program without an OS never exits; nothing needs the teardown. */
    /DISCARD/ :
    {
        *(.fini_array .fini_array.*)
    }
}

ASSERT(ADDR(.isr_vector) == 0x1000, "the vector table must start the image at 0x1000")
ASSERT(SIZEOF(.isr_vector) == 60 * 4, "the vector table has 60 entries")
