; ATLAS.COM: paints every character and every colour into the colour text
; memory for the DOS test's screen reader (dosbox.py's Atlas), then waits
; for a key. Character c at cell c, white on black; from cell 320 the 16
; colours as full blocks (0xDB on colour n) and the 8 backgrounds as blanks
; (0x20 on colour n * 16); every other cell a grey blank. The cursor is
; hidden while it shows and given back (lines 6 to 7) at the end.
        org 0x100
        mov ah, 0x01
        mov cx, 0x2000
        int 0x10
        mov ax, 0xB800
        mov es, ax
        cld
        xor di, di
        mov ax, 0x0720
        mov cx, 80 * 25
        rep stosw
        xor di, di
        mov ax, 0x0F00
        mov cx, 256
.characters:
        stosw
        inc al
        loop .characters
        mov di, 320 * 2
        mov ax, 0x00DB
        mov cx, 16
.foregrounds:
        stosw
        inc ah
        loop .foregrounds
        mov ax, 0x0020
        mov cx, 8
.backgrounds:
        stosw
        add ah, 0x10
        loop .backgrounds
        xor ah, ah
        int 0x16
        mov ah, 0x01
        mov cx, 0x0607
        int 0x10
        mov ax, 0x4C00
        int 0x21
