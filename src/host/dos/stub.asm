; QVN_EDIT.EXE: the MZ header, the real-mode stub and the 32-bit image.
;
; DOS loads the stub and the image behind it into conventional memory. The
; stub checks for a 486 and for real mode (in V86 mode it says what the
; editor needs and ends), installs the critical-error handler, enables A20,
; builds its GDT and enters 32-bit protected mode raw. There it moves the
; image to a page boundary, clears its zero-filled part, builds the page
; tables (page 0 absent, the rest of the first megabyte mapped as it is,
; the image at IMAGE_BASE, the image's screen page on the text memory at
; 0xB8000), turns paging on and jumps to the image's entry.
;
; Afterwards the stub is the image's way to DOS and the BIOS: the image
; fills the call block and jumps to to_real, which drops to real mode,
; makes the interrupt or far call and comes back. The real-mode keyboard
; hook and the critical-error handler live here too, below 1 MiB where
; real mode reaches them, and CALL_EXIT puts back what the stub changed
; and ends the program.
;
; Assembled with -DIMAGE=<file> -DIMAGE_MEM_SIZE=<bytes of memory the image takes>.

%include "layout.nasm"

        bits 16
        section header start=0

FILE_SIZE equ 0x20 + (load_end - load_start)
; Paragraphs beyond the file: the image's zero-filled part and up to one
; page to align it.
EXTRA_PARAS equ (4096 + IMAGE_MEM_SIZE - (image_end - image_start) + 15) / 16

        db 'MZ'
        dw FILE_SIZE % 512              ; bytes in the last 512-byte page
        dw (FILE_SIZE + 511) / 512      ; 512-byte pages
        dw 0                            ; relocations
        dw 2                            ; header paragraphs
        dw EXTRA_PARAS                  ; minimum memory beyond the file
        dw EXTRA_PARAS                  ; maximum
        dw 0                            ; SS, relative to the load segment
        dw rm_stack_top                 ; SP
        dw 0                            ; checksum
        dw start                        ; IP
        dw 0                            ; CS, relative to the load segment
        dw 0x1C                         ; relocation table offset
        dw 0                            ; overlay
        dw 0, 0

        section load start=0x20 vstart=0
load_start:

start:
        mov ax, cs
        mov ds, ax
        mov [psp_seg], es
        mov [stub_seg], ax

        call check_386
        jc .not_486
        smsw ax                         ; the PE bit: in V86 mode already
        test al, 1
        jz .real_mode_386
        mov dx, msg_v86
        jmp fail
.real_mode_386:
        call check_486
        jnc .real_mode
.not_486:
        mov dx, msg_needs_486
        jmp fail
.real_mode:
        ; Where things are: the stub, the image as loaded and where it goes.
        movzx eax, word [stub_seg]
        shl eax, 4
        mov [stub_linear], eax
        lea ebx, [eax + image_start]
        mov [image_src], ebx
        add ebx, 4095
        and ebx, ~4095
        mov [image_dst], ebx
        mov dword [image_dwords], (image_end - image_start) / 4

        ; The interrupt controllers' masks, put back at the end.
        in al, 0x21
        mov [pic_master_mask], al
        in al, 0xA1
        mov [pic_slave_mask], al

        ; The critical-error handler: every critical error fails the call.
        mov ax, 0x3524
        int 0x21
        mov [old_int24], bx
        mov [old_int24 + 2], es
        mov ax, 0x2524
        mov dx, int24_handler
        int 0x21

        call enable_a20

        ; The GDT's stub descriptors get the stub's base.
        mov eax, [stub_linear]
        mov bx, gdt + SEL_STUB32
        call set_base
        mov bx, gdt + SEL_STUB16
        call set_base
        mov bx, gdt + SEL_STUBDATA16
        call set_base
        mov eax, [stub_linear]
        add eax, gdt
        mov [gdtr + 2], eax
        mov word [call_block + CB_INT9_HOOK], int9_hook

        cli
        o32 lgdt [gdtr]
        mov eax, cr0
        or eax, 1
        mov cr0, eax
        jmp dword SEL_STUB32:pm_init

; Prints the $-text at DS:DX and ends with status 1, nothing changed.
fail:
        mov ah, 0x09
        int 0x21
        mov ax, 0x4C01
        int 0x21

; CF clear on a 386 or later: FLAGS bits 12-15 tell the 8086 (always set)
; and the 286 (always clear in real mode). SMSW, the V86 test, needs a 286
; and 32-bit registers a 386, so this comes first.
check_386:
        pushf
        pop ax
        mov cx, ax
        and ax, 0x0FFF
        push ax
        popf
        pushf
        pop ax
        push cx
        popf
        and ax, 0xF000
        cmp ax, 0xF000
        je .no
        mov ax, cx
        or ax, 0xF000
        push ax
        popf
        pushf
        pop ax
        push cx
        popf
        test ax, 0xF000
        jz .no
        clc
        ret
.no:
        stc
        ret

; CF clear on a 486 or later: a 386 cannot change the AC flag (EFLAGS bit 18).
check_486:
        pushfd
        pop eax
        mov ecx, eax
        xor eax, 0x40000
        push eax
        popfd
        pushfd
        pop eax
        push ecx
        popfd
        xor eax, ecx
        test eax, 0x40000
        jz .no
        clc
        ret
.no:
        stc
        ret

; EAX: base; BX: the descriptor in the GDT.
set_base:
        push eax
        mov [bx + 2], ax
        shr eax, 16
        mov [bx + 4], al
        mov [bx + 7], ah
        pop eax
        ret

; ZF clear when A20 is on: 0000:0500 and FFFF:0510 are then different bytes.
a20_test:
        push ds
        push es
        xor ax, ax
        mov ds, ax
        dec ax
        mov es, ax
        mov bh, [0x0500]
        mov bl, [es:0x0510]
        mov byte [0x0500], 0x00
        mov byte [es:0x0510], 0xFF
        mov cl, [0x0500]
        mov [es:0x0510], bl
        mov [0x0500], bh
        pop es
        pop ds
        cmp cl, 0xFF
        ret

; A20 through XMS, else port 0x92, else the keyboard controller. The
; editor keeps to the first megabyte, so a machine where none works still
; runs it.
enable_a20:
        call a20_test
        jnz .done
        mov ax, 0x4300
        int 0x2F
        cmp al, 0x80
        jne .port92
        mov ax, 0x4310
        int 0x2F
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        mov ah, 0x05                    ; local enable A20
        call far [xms_entry]
        call a20_test
        jz .port92
        mov byte [a20_method], 1
        ret
.port92:
        in al, 0x92
        mov [port92_old], al
        or al, 2
        and al, 0xFE
        out 0x92, al
        mov cx, 0x100
.wait92:
        call a20_test
        jnz .on92
        loop .wait92
        jmp .kbc
.on92:
        mov byte [a20_method], 2
        ret
.kbc:
        call kbc_wait
        mov al, 0xD1
        out 0x64, al
        call kbc_wait
        mov al, 0xDF
        out 0x60, al
        call kbc_wait
        call a20_test
        jz .done
        mov byte [a20_method], 3
.done:
        ret

kbc_wait:
        mov cx, 0xFFFF
.loop:
        in al, 0x64
        test al, 2
        jz .ready
        loop .loop
.ready:
        ret

disable_a20:
        mov al, [a20_method]
        cmp al, 1
        jne .not_xms
        mov ah, 0x06                    ; local disable A20
        call far [xms_entry]
        ret
.not_xms:
        cmp al, 2
        jne .not92
        in al, 0x92
        and al, 0xFC
        mov ah, [port92_old]
        and ah, 2
        or al, ah
        out 0x92, al
        ret
.not92:
        cmp al, 3
        jne .none
        call kbc_wait
        mov al, 0xD1
        out 0x64, al
        call kbc_wait
        mov al, 0xDD
        out 0x60, al
        call kbc_wait
.none:
        ret

; The keyboard while the CPU is in real mode for a call: the byte goes into
; the same ring as in protected mode, never to the BIOS.
int9_hook:
        push ax
        push bx
        in al, 0x60
        mov ah, al
        in al, 0x61                     ; acknowledge: bit 7 raised and lowered
        mov bl, al
        or al, 0x80
        out 0x61, al
        mov al, bl
        out 0x61, al
        mov bl, [cs:call_block + CB_KEY_HEAD]
        mov bh, bl
        inc bh
        cmp bh, [cs:call_block + CB_KEY_TAIL]
        je .full                        ; the ring is full: the byte is dropped
        mov [cs:call_block + CB_KEY_HEAD], bh
        xor bh, bh
        mov [cs:call_block + CB_KEY_RING + bx], ah
.full:
        mov al, 0x20
        out 0x20, al
        pop bx
        pop ax
        iret

; The critical-error handler: fail the call (AL = 3), never ask.
int24_handler:
        mov al, 3
        iret

; ---- From protected mode to real mode and back (CS = SEL_STUB16) ----

to_real:
        mov ax, SEL_STUBDATA16
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov esp, rm_stack_top
        mov eax, cr0
        and eax, 0x7FFFFFFE             ; paging and protection off
        mov cr0, eax
        push word [stub_seg]
        push word rm_call
        retf

rm_call:
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        lidt [rm_idtr]
        mov al, [call_block + CB_MODE]
        cmp al, CALL_EXIT
        je rm_exit
        cmp al, CALL_FAR
        je .call_far
        movzx bx, byte [call_block + CB_VECTOR]
        shl bx, 2
        xor ax, ax
        mov es, ax
        mov eax, [es:bx]
        mov [call_block + CB_TARGET], eax
        call load_registers
        pushf                           ; as INT: the handler's IRET takes them
        call far [cs:call_block + CB_TARGET]
        jmp .back
.call_far:
        call load_registers
        call far [cs:call_block + CB_TARGET]
.back:
        mov [cs:call_block + CB_EAX], eax
        mov [cs:call_block + CB_EBX], ebx
        mov [cs:call_block + CB_ECX], ecx
        mov [cs:call_block + CB_EDX], edx
        mov [cs:call_block + CB_ESI], esi
        mov [cs:call_block + CB_EDI], edi
        mov [cs:call_block + CB_EBP], ebp
        mov [cs:call_block + CB_DS], ds
        mov [cs:call_block + CB_ES], es
        pushf
        pop word [cs:call_block + CB_FLAGS]
        cli
        mov ax, cs
        mov ds, ax
        mov ss, ax
        mov esp, rm_stack_top
        o32 lidt [call_block + CB_PM_IDTR]
        mov eax, cr0
        or eax, 0x80000001              ; protection and paging on
        mov cr0, eax
        jmp dword far [call_block + CB_TO_PM]

; The block's registers, DS last (its value is only the call's).
load_registers:
        mov eax, [call_block + CB_EAX]
        mov ebx, [call_block + CB_EBX]
        mov ecx, [call_block + CB_ECX]
        mov edx, [call_block + CB_EDX]
        mov esi, [call_block + CB_ESI]
        mov edi, [call_block + CB_EDI]
        mov ebp, [call_block + CB_EBP]
        mov es, [call_block + CB_ES]
        mov ds, [cs:call_block + CB_DS]
        ret

; The end: the critical-error handler, A20 and the interrupt masks as they
; were, then DOS ends the program with the status in the block's AL.
rm_exit:
        push ds
        mov dx, [old_int24]
        mov ds, [old_int24 + 2]
        mov ax, 0x2524
        int 0x21
        pop ds
        call disable_a20
        cli
        mov al, [pic_master_mask]
        out 0x21, al
        mov al, [pic_slave_mask]
        out 0xA1, al
        sti
        mov al, [call_block + CB_EAX]
        mov ah, 0x4C
        int 0x21

; ---- The first steps in protected mode (CS = SEL_STUB32, base = the stub) ----

        bits 32
pm_init:
        mov ax, SEL_DATA32
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov ebp, [cs:stub_linear]
        lea esp, [ebp + rm_stack_top]

        ; The image to its page boundary, from its end down (the two overlap).
        mov esi, [cs:image_src]
        mov edi, [cs:image_dst]
        mov ecx, [cs:image_dwords]
        lea esi, [esi + ecx * 4 - 4]
        lea edi, [edi + ecx * 4 - 4]
        std
        rep movsd
        cld

        ; Its zero-filled part.
        mov ebx, [cs:image_dst]
        mov edi, ebx
        mov eax, [ebx + IH_FILE_SIZE]
        add edi, eax
        mov ecx, [ebx + IH_MEM_SIZE]
        sub ecx, eax
        shr ecx, 2
        xor eax, eax
        rep stosd

        ; What the image needs to know.
        mov [ebx + IH_STUB_LINEAR], ebp
        movzx eax, word [cs:stub_seg]
        mov [ebx + IH_STUB_SEG], eax
        mov [ebx + IH_IMAGE_PHYS], ebx
        movzx eax, word [cs:psp_seg]
        mov [ebx + IH_PSP_SEG], eax
        lea eax, [ebp + call_block]
        mov [ebx + IH_BLOCK], eax
        mov dword [eax + CB_TO_REAL], to_real
        mov word [eax + CB_TO_REAL + 4], SEL_STUB16
        mov ecx, [ebx + IH_RM_RETURN]
        mov [eax + CB_TO_PM], ecx
        mov word [eax + CB_TO_PM + 4], SEL_CODE32

        ; Page directory, table 0 (the first 1 MiB + 64 KiB as it is, page 0
        ; absent, so a null pointer faults; the page is seen at LOW_PAGE_ALIAS
        ; instead) and table 1 (the image).
        mov edi, [ebx + IH_PAGE_TABLES]
        sub edi, IMAGE_BASE
        add edi, ebx
        lea eax, [edi + 0x1000 + 3]
        mov [edi], eax
        lea eax, [edi + 0x2000 + 3]
        mov [edi + 4], eax
        mov ecx, 1
.identity:
        mov eax, ecx
        shl eax, 12
        or eax, 3
        mov [edi + 0x1000 + ecx * 4], eax
        inc ecx
        cmp ecx, 0x110
        jb .identity
        mov dword [edi + 0x1000 + 1023 * 4], 0 + 3   ; page 0 again, at LOW_PAGE_ALIAS
        mov ecx, [ebx + IH_MEM_SIZE]
        shr ecx, 12
        xor edx, edx
.image:
        mov eax, edx
        shl eax, 12
        add eax, ebx
        or eax, 3
        mov [edi + 0x2000 + edx * 4], eax
        inc edx
        cmp edx, ecx
        jb .image
        mov edx, [ebx + IH_SCREEN]
        sub edx, IMAGE_BASE
        shr edx, 12
        mov dword [edi + 0x2000 + edx * 4], 0xB8000 + 3

        mov cr3, edi
        mov eax, cr0
        or eax, 0x80000000
        mov cr0, eax
        jmp .paged
.paged:
        push dword SEL_CODE32
        push dword [ebx + IH_ENTRY]
        retf

; ---- Data ----

        align 4
stub_linear     dd 0
image_src       dd 0
image_dst       dd 0
image_dwords    dd 0
old_int24       dd 0
xms_entry       dd 0
stub_seg        dw 0
psp_seg         dw 0
pic_master_mask db 0
pic_slave_mask  db 0
a20_method      db 0                    ; 0 none needed, 1 XMS, 2 port 0x92, 3 keyboard controller
port92_old      db 0

        align 8
gdt:
        dq 0
        dw 0xFFFF, 0, 0x9A00, 0x00CF    ; SEL_CODE32
        dw 0xFFFF, 0, 0x9200, 0x00CF    ; SEL_DATA32
        dw 0xFFFF, 0, 0x9A00, 0x0040    ; SEL_STUB32
        dw 0xFFFF, 0, 0x9A00, 0x0000    ; SEL_STUB16
        dw 0xFFFF, 0, 0x9200, 0x0000    ; SEL_STUBDATA16
gdt_end:
gdtr:   dw gdt_end - gdt - 1
        dd 0
rm_idtr:
        dw 0x3FF
        dd 0

msg_needs_486   db 'qvn_edit needs a 486 or later processor.', 13, 10, '$'
msg_v86         db 'qvn_edit needs plain DOS or DOSBox: the processor is in V86 mode (EMM386 or a DOS window); start DOS without an EMS manager.', 13, 10, '$'

        align 4
call_block:
        times CB_SIZE db 0

        align 16
rm_stack:
        times 4096 db 0
rm_stack_top:

        align 16
image_start:
        incbin IMAGE
        align 4, db 0
image_end:
load_end:
