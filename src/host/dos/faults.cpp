// A CPU exception in the editor: the keyboard and the cursor given back,
// one line that names the exception and where it happened, and back to
// DOS. Page 0 is not mapped, so a null pointer is a page fault here too.
#include <cstdio>

#include "host/dos/dos_host.h"
#include "host/dos/machine.h"

namespace qvn::dos {

namespace {

const char* const kExceptionNames[32] = {
    "divide error",
    "debug",
    "NMI",
    "breakpoint",
    "overflow",
    "bound range",
    "invalid opcode",
    "no coprocessor",
    "double fault",
    "coprocessor segment overrun",
    "invalid TSS",
    "segment not present",
    "stack fault",
    "general protection fault",
    "page fault",
    "reserved",
    "coprocessor error",
    "alignment check",
    "machine check",
    "SIMD error",
    "virtualisation",
    "control protection",
};

bool has_error_code(uint32_t vector) {
    return vector == 8 || (vector >= 10 && vector <= 14) || vector == 17 || vector == 21;
}

char line[160];

}  // namespace

}  // namespace qvn::dos

// `frame`: GS, FS, ES, DS, the eight registers of PUSHAD, the vector, the
// error code where the exception has one, then EIP, CS and EFLAGS.
extern "C" [[noreturn]] void fatal_exception(const uint32_t* frame) {
    using namespace qvn::dos;
    uint32_t vector = frame[12];
    uint32_t eip = frame[has_error_code(vector) ? 14 : 13];
    const char* name =
        vector < 32 && kExceptionNames[vector] != nullptr ? kExceptionNames[vector] : "unexpected interrupt";
    restore_console_after_fault();
    if (vector == 14) {
        uint32_t address;
        asm volatile("mov %%cr2, %0" : "=r"(address));
        std::snprintf(line, sizeof line, "\nqvn_edit stopped: CPU exception %u (%s) at 0x%x, address 0x%x.\n",
                      static_cast<unsigned>(vector), name, static_cast<unsigned>(eip), static_cast<unsigned>(address));
    } else {
        std::snprintf(line, sizeof line, "\nqvn_edit stopped: CPU exception %u (%s) at 0x%x.\n",
                      static_cast<unsigned>(vector), name, static_cast<unsigned>(eip));
    }
    dos_write_text(2, line);
    dos_exit(255);
}
