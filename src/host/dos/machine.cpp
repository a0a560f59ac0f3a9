// The image's start in C++, its interrupt table, and its calls into real
// mode: the stub has moved the image, turned paging on and jumped here.
#include "host/dos/machine.h"

#include <cstddef>

#include "console/screen.h"
#include "host/dos/dos_host.h"

int main(int argc, char** argv);

extern "C" {
extern const uint32_t vector_entries[256];
extern void (*const __init_array_start[])();
extern void (*const __init_array_end[])();
}

namespace qvn::dos {

namespace {

constexpr uint16_t kCodeSelector = 0x08;  // layout.nasm's SEL_CODE32

struct Gate {
    uint16_t offsetLow;
    uint16_t selector;
    uint8_t zero;
    uint8_t type;  // 0x8E: present, ring 0, 32-bit interrupt gate
    uint16_t offsetHigh;
};
static_assert(sizeof(Gate) == 8);

Gate idt[256];

struct [[gnu::packed]] TableRegister {
    uint16_t limit;
    uint32_t base;
};

void install_interrupt_table() {
    for (int v = 0; v < 256; ++v) {
        uint32_t at = vector_entries[v];
        idt[v] = Gate{static_cast<uint16_t>(at), kCodeSelector, 0, 0x8E, static_cast<uint16_t>(at >> 16)};
    }
    TableRegister idtr{sizeof idt - 1, reinterpret_cast<uint32_t>(idt)};
    // The stub loads it again each time it comes back from real mode.
    image_header.block->idtLimit = idtr.limit;
    image_header.block->idtBase = idtr.base;
    asm volatile("lidt %0" : : "m"(idtr));
}

// The screen page is the text memory itself, so what follows the cells in
// the screen record (cursor, attribute, ...) starts there with whatever the
// text memory held: it takes the first values the image carries.
void place_screen_record() {
    static_assert(sizeof(TextScreen) <= 4096, "the screen record fits its page");
    constexpr size_t kCells = sizeof screen.cells;
    auto at = reinterpret_cast<uint32_t>(&screen);
    const auto* image = reinterpret_cast<const uint8_t*>(at - kImageBase + image_header.imagePhysical);
    auto* record = reinterpret_cast<uint8_t*>(&screen);
    for (size_t i = kCells; i < sizeof screen; ++i) record[i] = image[i];
}

// The command line from the program segment prefix, split at blanks.
char commandTail[128];
char* arguments[66];

int split_command_line() {
    const auto* psp = reinterpret_cast<const uint8_t*>(image_header.pspSegment * 16);
    int length = psp[0x80] < 127 ? psp[0x80] : 127;
    for (int i = 0; i < length; ++i) commandTail[i] = static_cast<char>(psp[0x81 + i]);
    commandTail[length] = 0;
    static char programName[] = "QVN_EDIT";
    int argc = 0;
    arguments[argc++] = programName;
    char* p = commandTail;
    while (*p != 0 && argc < 65) {
        while (*p == ' ' || *p == '\t' || *p == '\r') *p++ = 0;
        if (*p == 0) break;
        arguments[argc++] = p;
        while (*p != 0 && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    }
    arguments[argc] = nullptr;
    return argc;
}

}  // namespace

uint32_t physical_address(const void* p) {
    auto at = reinterpret_cast<uint32_t>(p);
    return at >= kImageBase ? at - kImageBase + image_header.imagePhysical : at;
}

void real_pointer(const void* p, uint16_t* segment, uint16_t* offset) {
    uint32_t at = physical_address(p);
    *segment = static_cast<uint16_t>(at >> 4);
    *offset = static_cast<uint16_t>(at & 15);
}

RealCall interrupt(uint8_t vector, RealCall call) {
    call.mode = kCallInt;
    call.vector = vector;
    real_call(&call);
    return call;
}

bool dos_write_text(int handle, const char* text) {
    static char chunk[512];
    while (*text != 0) {
        int n = 0;
        while (*text != 0 && n < static_cast<int>(sizeof chunk) - 2) {
            if (*text == '\n') chunk[n++] = '\r';
            chunk[n++] = *text++;
        }
        RealCall r{};
        r.eax = 0x4000;
        r.ebx = static_cast<uint32_t>(handle);
        r.ecx = static_cast<uint32_t>(n);
        real_pointer(chunk, &r.ds, reinterpret_cast<uint16_t*>(&r.edx));
        r = interrupt(0x21, r);
        if (carry(r) || (r.eax & 0xFFFF) != static_cast<uint32_t>(n)) return false;
    }
    return true;
}

[[noreturn]] void dos_exit(int status) {
    put_back_before_exit();
    RealCall r{};
    r.eax = static_cast<uint32_t>(status) & 0xFF;
    r.mode = kCallExit;
    real_call(&r);
    for (;;) {
    }
}

}  // namespace qvn::dos

using namespace qvn::dos;

extern "C" {

[[noreturn]] void dos_start() {
    install_interrupt_table();
    place_screen_record();
    enable_interrupts();
    for (auto* f = __init_array_start; f != __init_array_end; ++f) (*f)();
    int argc = split_command_line();
    dos_exit(main(argc, arguments));
}

// An IRQ the editor does not handle itself goes to its real-mode handler
// (the BIOS tick, the disk, ...), which also ends the interrupt.
void dos_interrupt(uint32_t vector) {
    RealCall r{};
    interrupt(static_cast<uint8_t>(vector), r);
}

}  // extern "C"
