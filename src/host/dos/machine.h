// The PC under the DOS build: the image's header that the stub filled in,
// calls into real mode for DOS and the BIOS, I/O ports, and the way from
// the image's addresses to the real-mode segment:offset of the same bytes.
#pragma once

#include <cstdint>

namespace qvn::dos {

constexpr uint32_t kImageBase = 0x00400000;
// Page 0 is not mapped where it is (a null pointer faults) but here.
constexpr uint32_t kLowPageAlias = 0x003FF000;

// The registers of a real-mode call, in and out; the start of the stub's
// call block (layout.nasm).
struct RealCall {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    uint16_t ds, es;
    uint16_t flags;  // out: the flags the call returned, carry in bit 0
    uint8_t mode;    // kCallInt, kCallFar, kCallExit
    uint8_t vector;
    uint32_t target;  // segment:offset of a far call
};
static_assert(sizeof(RealCall) == 40);

constexpr uint8_t kCallInt = 0;
constexpr uint8_t kCallFar = 1;
constexpr uint8_t kCallExit = 2;

// The stub's call block: the registers, then what the stub and the image
// keep there (layout.nasm's CB_ offsets).
struct CallBlock {
    RealCall call;
    uint32_t pmEsp;
    uint8_t toReal[8];
    uint8_t toProtected[8];
    uint16_t idtLimit;
    uint32_t idtBase;
    uint16_t pad;
    uint8_t keyHead;  // next place the keyboard handlers write
    uint8_t keyTail;  // next place the image reads
    uint16_t int9Hook;
    uint8_t keyRing[256];
} __attribute__((packed));
static_assert(sizeof(CallBlock) == 328);

// The image's first bytes (layout.nasm's IH_ offsets).
struct ImageHeader {
    uint32_t magic, entry, realModeReturn, fileSize, memorySize, screenPage, pageTables;
    uint32_t stubLinear, stubSegment, imagePhysical, pspSegment;
    CallBlock* block;
};

}  // namespace qvn::dos

extern "C" {
extern qvn::dos::ImageHeader image_header;
void real_call(qvn::dos::RealCall* call);
}

namespace qvn::dos {

inline uint8_t in_byte(uint16_t port) {
    uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}
inline void out_byte(uint16_t port, uint8_t v) { asm volatile("outb %0, %1" : : "a"(v), "Nd"(port)); }
inline void disable_interrupts() { asm volatile("cli" ::: "memory"); }
inline void enable_interrupts() { asm volatile("sti" ::: "memory"); }
// A byte of the first megabyte (the BIOS data area, the PSP).
inline uint8_t peek_byte(uint32_t address) {
    if (address < 0x1000) address += kLowPageAlias;
    uint8_t v;
    asm volatile("movb (%1), %0" : "=q"(v) : "r"(address) : "memory");
    return v;
}
// Interrupts on and the processor halted until the next one, with no gap
// between the two in which an interrupt could come and not wake it.
inline void wait_for_interrupt() { asm volatile("sti; hlt" ::: "memory"); }

// The physical address of bytes of the image, the stack or the first megabyte.
uint32_t physical_address(const void* p);
// Puts the real-mode segment and offset of `p` into *segment and *offset.
void real_pointer(const void* p, uint16_t* segment, uint16_t* offset);

// INT n in real mode; the registers in and out.
RealCall interrupt(uint8_t vector, RealCall call);
inline bool carry(const RealCall& r) { return (r.flags & 1) != 0; }
// A DOS function (INT 21h) with AX = `ax` and the other registers of `r`.
inline RealCall dos_function(uint16_t ax, RealCall r = {}) {
    r.eax = ax;
    return interrupt(0x21, r);
}

// Writes the text to a DOS handle, each "\n" as CR LF; false on a failure.
bool dos_write_text(int handle, const char* text);

// Puts back what start-up changed (keyboard, cursor) and ends with `status`.
[[noreturn]] void dos_exit(int status);

}  // namespace qvn::dos
