; KEYLOG.COM: takes IRQ 1 (vector 9) itself and keeps every byte the
; keyboard controller gives at port 0x60, as the editor's handler does,
; until the release of Escape (0x81); then puts the old handler back and
; writes the bytes to KEYLOG.TXT in hex, blank-separated. The DOS test's
; check of what key-down and key-up on the DOSBox window give.
        org 0x100
        mov ax, 0x3509
        int 0x21
        mov [old_offset], bx
        mov [old_segment], es
        mov ax, 0x2509
        mov dx, handler
        int 0x21
.wait:
        sti
        hlt
        mov bx, [count]
        test bx, bx
        jz .wait
        cmp byte [bytes + bx - 1], 0x81
        jne .wait
        push ds
        mov ax, 0x2509
        mov dx, [old_offset]
        mov ds, [old_segment]
        int 0x21
        pop ds
        push ds
        pop es
        mov si, bytes
        mov di, text
        mov cx, [count]
.hex:
        lodsb
        mov ah, al
        shr al, 4
        call nibble
        mov al, ah
        call nibble
        mov al, ' '
        stosb
        loop .hex
        mov byte [di - 1], 10
        mov ah, 0x3C
        xor cx, cx
        mov dx, name
        int 0x21
        jc .end
        mov bx, ax
        mov ah, 0x40
        mov cx, di
        sub cx, text
        mov dx, text
        int 0x21
        mov ah, 0x3E
        int 0x21
.end:
        mov ax, 0x4C00
        int 0x21

nibble:                         ; the low four bits of al as a hex digit at di
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe .store
        add al, 'A' - '0' - 10
.store:
        stosb
        ret

handler:
        push ax
        push bx
        in al, 0x60
        mov bx, [cs:count]
        cmp bx, MAX_BYTES
        jae .full
        mov [cs:bytes + bx], al
        inc word [cs:count]
.full:
        mov al, 0x20
        out 0x20, al
        pop bx
        pop ax
        iret

MAX_BYTES equ 512
name:   db "KEYLOG.TXT", 0
old_offset: dw 0
old_segment: dw 0
count:  dw 0
bytes:  times MAX_BYTES db 0
text:
