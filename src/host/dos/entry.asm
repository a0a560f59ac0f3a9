; The 32-bit image's own assembly: its header, its entry, the call into
; real mode through the stub, and the interrupt entries. Runs with flat
; segments (SEL_CODE32, SEL_DATA32) and paging on.

%include "layout.nasm"

        bits 32

        extern dos_start                ; machine.cpp: the image's start in C++
        extern dos_interrupt            ; machine.cpp: an interrupt that is not the keyboard's
        extern keyboard_irq             ; keyboard.cpp: the keyboard's handler
        extern fatal_exception          ; faults.cpp
        extern __image_file_end, __image_end, __page_tables, __screen_page
        extern __stack_top, __keyboard_stack_top, __fault_stack_top

        section .header progbits alloc noexec write align=4
        global image_header
image_header:
        dd 'QVN1'
        dd _start
        dd rm_return
        dd __image_file_end - IMAGE_BASE
        dd __image_end - IMAGE_BASE
        dd __screen_page
        dd __page_tables
        times (IH_SIZE - 28) db 0

        section .text

        global _start
_start:
        mov esp, __stack_top
        cld
        call dos_start                  ; does not return

; void real_call(RealCall* call): the registers in *call go to the stub's
; block, the CPU makes the call in real mode, the registers come back.
; Interrupts stay off from here to the call and from the call's end back.
        global real_call
real_call:
        pushfd
        cli
        pushad
        mov esi, [esp + 40]
        mov edi, [image_header + IH_BLOCK]
        mov ecx, CB_REGS_SIZE / 4
        rep movsd
        mov eax, [image_header + IH_BLOCK]
        mov [eax + CB_PM_ESP], esp
        jmp far [eax + CB_TO_REAL]
rm_return:
        mov ax, SEL_DATA32
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov esi, [image_header + IH_BLOCK]
        mov esp, [esi + CB_PM_ESP]
        mov edi, [esp + 40]
        mov ecx, CB_REGS_SIZE / 4
        cld
        rep movsd
        popad
        popfd
        ret

; ---- Interrupts ----
; One entry a vector pushes its number; the common part tells the master
; controller's IRQs (vectors 8 to 15, which they share with CPU exceptions)
; by the controller's in-service register.

%assign v 0
%rep 256
vector_entry_%+v:
        push dword v
        jmp interrupt_common
%assign v v+1
%endrep

        section .rodata
        global vector_entries
vector_entries:
%assign v 0
%rep 256
        dd vector_entry_%+v
%assign v v+1
%endrep

        section .text
interrupt_common:
        pushad
        push ds
        push es
        push fs
        push gs
        mov ax, SEL_DATA32
        mov ds, ax
        mov es, ax
        cld
        mov ebx, [esp + 48]             ; the vector: 4 segments, 8 registers
        cmp ebx, 0x70
        jb .low
        cmp ebx, 0x77
        jbe .irq
        jmp .exception
.low:
        cmp ebx, 8
        jb .exception
        cmp ebx, 15
        ja .exception
        mov al, 0x0B                    ; read the in-service register
        out 0x20, al
        in al, 0x20
        mov dl, al
        mov al, 0x0A                    ; back to the request register
        out 0x20, al
        mov ecx, ebx
        sub ecx, 8
        movzx edx, dl
        bt edx, ecx
        jc .irq
        cmp ebx, 15                     ; IRQ 7 not in service: spurious
        je .done
        jmp .exception
.irq:
        cmp ebx, 9
        jne .other
        ; The keyboard: the handler on its own stack, then the end of interrupt.
        mov [keyboard_saved_esp], esp
        mov esp, __keyboard_stack_top
        call keyboard_irq
        mov esp, [keyboard_saved_esp]
        test al, al
        jz .other                       ; not taken: the BIOS's handler gets it
        mov al, 0x20
        out 0x20, al
        jmp .done
.other:
        push ebx
        call dos_interrupt              ; reflects it to its real-mode handler
        add esp, 4
.done:
        pop gs
        pop fs
        pop es
        pop ds
        popad
        add esp, 4
        iretd
.exception:
        mov eax, esp                    ; the frame: segments, registers, vector, then the CPU's
        mov esp, __fault_stack_top
        push eax
        call fatal_exception            ; does not return

        section .bss
        align 4
keyboard_saved_esp:
        resd 1
        section .note.GNU-stack noalloc noexec nowrite progbits
