/* The 32-bit image: linked at 4 MiB, where the stub maps it. Its file
   part (header, code, data) comes first; the zero-filled part, the page
   that is the text memory, the page tables and the stacks follow. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

SECTIONS
{
    . = 0x00400000;
    .header : { KEEP(*(.header)) }
    .text : { *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    /* The screen record, alone in a page: the stub maps that page onto the
       text memory at 0xB8000, so the painter's cells are the screen. */
    .screen ALIGN(4096) : {
        __screen_page = .;
        KEEP(*(.data._ZN3qvn6screenE))
        KEEP(*(.bss._ZN3qvn6screenE))
        . = ALIGN(4096);
    }
    .data : { *(.data .data.*) }
    . = ALIGN(4);
    __image_file_end = .;
    .bss (NOLOAD) : {
        *(.bss .bss.* COMMON)
        . = ALIGN(4096);
        __page_tables = .;
        . += 3 * 4096;
        . = ALIGN(16);
        . += 64 * 1024;
        __stack_top = .;
        . += 4096;
        __keyboard_stack_top = .;
        . += 8192;
        __fault_stack_top = .;
        . = ALIGN(4096);
    }
    __image_end = .;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}

/* qvn::screen, the painter's cells, must be the page on the text memory. */
ASSERT(_ZN3qvn6screenE == __screen_page, "qvn::screen is not in the screen page: see .screen in image.ld")
