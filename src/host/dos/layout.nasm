; What the real-mode stub (stub.asm) and the 32-bit image (entry.asm) both
; know: the selectors of the stub's GDT, the image's header and the call
; block through which the image calls DOS and the BIOS in real mode. The
; C++ side sees the same block as RealCall (machine.h).

IMAGE_BASE      equ 0x00400000  ; linear address the image is linked at
LOW_PAGE_ALIAS  equ 0x003FF000  ; where page 0 (interrupt vectors, BIOS data) is mapped

SEL_CODE32      equ 0x08        ; flat 32-bit code, base 0
SEL_DATA32      equ 0x10        ; flat 32-bit data, base 0
SEL_STUB32      equ 0x18        ; 32-bit code at the stub's base
SEL_STUB16      equ 0x20        ; 16-bit code at the stub's base, 64 KiB
SEL_STUBDATA16  equ 0x28        ; 16-bit data at the stub's base, 64 KiB

; The image's header, its first bytes. The first six fields come from the
; link; the stub fills in the rest before it enters the image.
IH_MAGIC        equ 0           ; 'QVN1'
IH_ENTRY        equ 4           ; linear address of the 32-bit entry
IH_RM_RETURN    equ 8           ; linear address where a real-mode call comes back
IH_FILE_SIZE    equ 12          ; bytes of the image in the file, a multiple of 4
IH_MEM_SIZE     equ 16          ; bytes of memory the image takes, a multiple of 4096
IH_SCREEN       equ 20          ; linear address of the page that is text memory
IH_PAGE_TABLES  equ 24          ; linear address of the page directory and two tables
IH_STUB_LINEAR  equ 28          ; physical (= linear) address of the stub
IH_STUB_SEG     equ 32          ; real-mode segment of the stub
IH_IMAGE_PHYS   equ 36          ; physical address the image was moved to
IH_PSP_SEG      equ 40          ; the program segment prefix
IH_BLOCK        equ 44          ; linear address of the call block
IH_SIZE         equ 48

; The call block, in the stub. Registers in and out of a real-mode call.
CB_EAX          equ 0
CB_EBX          equ 4
CB_ECX          equ 8
CB_EDX          equ 12
CB_ESI          equ 16
CB_EDI          equ 20
CB_EBP          equ 24
CB_DS           equ 28          ; word
CB_ES           equ 30          ; word
CB_FLAGS        equ 32          ; word, out only
CB_MODE         equ 34          ; byte: CALL_INT, CALL_FAR or CALL_EXIT
CB_VECTOR       equ 35          ; byte: the interrupt of CALL_INT
CB_TARGET       equ 36          ; dword seg:off of CALL_FAR
CB_REGS_SIZE    equ 40          ; the part copied in and out
CB_PM_ESP       equ 40          ; the image's stack pointer during the call
CB_TO_REAL      equ 44          ; far pointer (dd offset, dw SEL_STUB16) into the stub
CB_TO_PM        equ 52          ; far pointer (dd IH_RM_RETURN, dw SEL_CODE32) back
CB_PM_IDTR      equ 60          ; dw limit, dd base of the image's IDT
CB_KEY_HEAD     equ 68          ; byte: next place the keyboard handlers write
CB_KEY_TAIL     equ 69          ; byte: next place the image reads
CB_INT9_HOOK    equ 70          ; word: offset in the stub of the real-mode keyboard hook
CB_KEY_RING     equ 72          ; 256 bytes of scan codes, both handlers write here
CB_SIZE         equ 328

CALL_INT        equ 0
CALL_FAR        equ 1
CALL_EXIT       equ 2           ; put back what the stub changed and end with AL
