// The few C library routines the editor uses, for the DOS build, which has
// no C library: plain, portable code, so the host's tests run it as it is.
// libc.cpp gives them their C names in the DOS build.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace qvn::dos {

void* copy_bytes(void* to, const void* from, size_t count);
void* move_bytes(void* to, const void* from, size_t count);
void* fill_bytes(void* to, int value, size_t count);
int compare_bytes(const void* a, const void* b, size_t count);
const void* find_byte(const void* data, int value, size_t count);
size_t text_length(const char* text);
int compare_texts(const char* a, const char* b);

// vsnprintf for the formats the editor's messages use: %s, %d, %u, %x, %c
// and %%, with an optional l or ll before d, u and x. Writes at most
// `capacity` bytes with the terminator, returns the length the whole text
// would have. Any other directive is printed as it stands.
int format_text(char* out, size_t capacity, const char* format, va_list arguments);

// Unsigned 64-bit division by shifts and subtractions; a divisor of 0
// gives a quotient of all ones and the dividend as the remainder, where
// the processor would fault.
uint64_t divide_u64(uint64_t dividend, uint64_t divisor, uint64_t* remainder);
// Signed, rounding toward zero, the remainder taking the dividend's sign.
int64_t divide_s64(int64_t dividend, int64_t divisor, int64_t* remainder);

int trailing_zeros_u64(uint64_t value);  // value is not 0
int bit_count_u64(uint64_t value);

}  // namespace qvn::dos
