// The C names the compiled editor calls, in the DOS build: the routines of
// runtime.h under the C library's names, the compiler's 64-bit helpers,
// the little of stdio that --help and --version use, and what a virtual
// destructor and a global object ask of the runtime.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "host/dos/machine.h"
#include "host/dos/runtime.h"

using namespace qvn::dos;

extern "C" {

void* memcpy(void* to, const void* from, size_t count) { return copy_bytes(to, from, count); }
void* memmove(void* to, const void* from, size_t count) { return move_bytes(to, from, count); }
void* memset(void* to, int value, size_t count) { return fill_bytes(to, value, count); }
int memcmp(const void* a, const void* b, size_t count) { return compare_bytes(a, b, count); }
void* memchr(const void* data, int value, size_t count) { return const_cast<void*>(find_byte(data, value, count)); }
size_t strlen(const char* text) { return text_length(text); }
int strcmp(const char* a, const char* b) { return compare_texts(a, b); }

int vsnprintf(char* out, size_t capacity, const char* format, va_list arguments) {
    return format_text(out, capacity, format, arguments);
}

int snprintf(char* out, size_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int n = format_text(out, capacity, format, arguments);
    va_end(arguments);
    return n;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) {
    uint64_t r;
    return divide_u64(a, b, &r);
}
uint64_t __umoddi3(uint64_t a, uint64_t b) {
    uint64_t r;
    divide_u64(a, b, &r);
    return r;
}
int64_t __divdi3(int64_t a, int64_t b) {
    int64_t r;
    return divide_s64(a, b, &r);
}
int64_t __moddi3(int64_t a, int64_t b) {
    int64_t r;
    divide_s64(a, b, &r);
    return r;
}
int __ctzdi2(uint64_t value) { return trailing_zeros_u64(value); }
int __popcountdi2(uint64_t value) { return bit_count_u64(value); }

// Standard output and error are DOS handles 1 and 2; the stream objects
// only carry the handle.
struct DosStream {
    int handle;
};
DosStream dosStdout{1};
DosStream dosStderr{2};
DosStream* stdout = &dosStdout;
DosStream* stderr = &dosStderr;

int fputs(const char* text, DosStream* stream) { return dos_write_text(stream->handle, text) ? 0 : -1; }
int fflush(DosStream*) { return 0; }
int ferror(DosStream*) { return 0; }
[[noreturn]] void exit(int status) { dos_exit(status); }

// Global objects register no destructors: the program ends through DOS.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;
void __cxa_pure_virtual() { dos_exit(3); }

}  // extern "C"

// A virtual destructor refers to these; nothing is ever allocated.
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
