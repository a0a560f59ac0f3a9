; PATTERN.COM: fills the colour text memory with a pattern the DOS test
; computes too (dosbox_test.py), to check the screen reader cell by cell:
; cell i holds character (i * 7 + (i / 80) * 13) mod 256 and attribute
; (i * 5 xor i / 8) mod 128 (no blink bit). Waits for a key, then ends.
        org 0x100
        mov ah, 0x01
        mov cx, 0x2000
        int 0x10
        mov ax, 0xB800
        mov es, ax
        cld
        xor di, di
        xor bx, bx              ; i
.cell:
        mov ax, bx
        mov cl, 80
        div cl                  ; al = i / 80
        mov cl, 13
        mul cl                  ; ax = (i / 80) * 13
        mov si, ax
        mov ax, bx
        mov cx, 7
        mul cx
        add si, ax              ; si's low byte: the character
        mov ax, bx
        mov cx, 5
        mul cx                  ; ax = i * 5
        mov cx, bx
        shr cx, 3
        xor ax, cx
        and al, 0x7F            ; attribute
        mov ah, al
        mov dx, si
        mov al, dl
        stosw
        inc bx
        cmp bx, 80 * 25
        jb .cell
        xor ah, ah
        int 0x16
        mov ah, 0x01
        mov cx, 0x0607
        int 0x10
        mov ax, 0x4C00
        int 0x21
