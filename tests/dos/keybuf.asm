; KEYBUF.COM: writes to KEYBUF.TXT how many keys wait in the BIOS keyboard
; buffer (head at 0040:001A, tail at 0040:001C, 2 bytes a key), then each
; waiting key's scan code and character in hex, one a line, and takes
; none of them out. Run right after a program to see what it left behind.
; "KEYBUF N" (a digit) first waits until N keys are there (the DOS test's
; check of this tool).
        org 0x100
        mov si, 0x81
.argument:
        lodsb
        cmp al, 13
        je .count
        sub al, '0'
        cmp al, 9
        ja .argument
        mov [wanted], al
.count:
        mov word [count], 0
        push ds
        mov ax, 0x40
        mov ds, ax
        mov si, [0x1A]
        mov cx, [0x1C]
        mov bx, [0x80]          ; buffer start
        mov bp, [0x82]          ; buffer end
        mov di, keys
.next:
        cmp si, cx
        je .counted
        mov ax, [si]
        pop ds
        push ds
        mov [cs:di], ax
        mov ax, 0x40
        mov ds, ax
        add di, 2
        inc word [cs:count]
        add si, 2
        cmp si, bp
        jb .next
        mov si, bx
        jmp .next
.counted:
        pop ds
        mov al, [count]
        cmp al, [wanted]
        jae .report
        sti
        hlt
        jmp .count
.report:
        mov di, text
        mov ax, [count]
        call decimal
        mov si, keys
        mov cx, [count]
.line:
        jcxz .write
        lodsw
        push ax
        mov al, ah
        call hex
        pop ax
        call hex
        mov ax, 0x0A0D
        stosw
        loop .line
.write:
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

decimal:                        ; ax as decimal and a line end at di
        mov bx, 10
        xor cx, cx
.divide:
        xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .divide
.digit:
        pop ax
        add al, '0'
        stosb
        loop .digit
        mov ax, 0x0A0D
        stosw
        ret

hex:                            ; al as two hex digits at di
        push ax
        shr al, 4
        call .nibble
        pop ax
.nibble:
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe .store
        add al, 'A' - '0' - 10
.store:
        stosb
        ret

name:   db "KEYBUF.TXT", 0
count:  dw 0
wanted: db 0
keys:   times 32 dw 0
text:
