// The DOS build's own C library routines; see runtime.h.
#include "host/dos/runtime.h"

namespace qvn::dos {

void* copy_bytes(void* to, const void* from, size_t count) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    // Whole words where both ends allow it: the scan copies its windows.
    if (((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 3) == 0) {
        for (; count >= 4; count -= 4, d += 4, s += 4)
            *reinterpret_cast<uint32_t*>(d) = *reinterpret_cast<const uint32_t*>(s);
    }
    while (count-- > 0) *d++ = *s++;
    return to;
}

void* move_bytes(void* to, const void* from, size_t count) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    // copy_bytes goes upward from the lowest address, so it may also serve an overlap where the
    // target lies below the source: each byte or word is read before it is written over. It must
    // keep that direction. Only a target that starts inside the source needs the copy from the
    // end.
    if (d <= s || d >= s + count) return copy_bytes(to, from, count);
    while (count-- > 0) d[count] = s[count];
    return to;
}

void* fill_bytes(void* to, int value, size_t count) {
    auto* d = static_cast<unsigned char*>(to);
    while (count-- > 0) *d++ = static_cast<unsigned char>(value);
    return to;
}

int compare_bytes(const void* a, const void* b, size_t count) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

const void* find_byte(const void* data, int value, size_t count) {
    const auto* p = static_cast<const unsigned char*>(data);
    const auto wanted = static_cast<unsigned char>(value);
    // Four bytes at a time once aligned: a word holds the byte when
    // (w ^ pattern) has a zero byte.
    while (count > 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0) {
        if (*p == wanted) return p;
        ++p;
        --count;
    }
    // The wanted byte in all four places: 0x41 gives 0x41414141, and the exclusive or then makes
    // each matching byte of the word zero.
    const uint32_t pattern = 0x01010101u * wanted;
    for (; count >= 4; count -= 4, p += 4) {
        uint32_t w = *reinterpret_cast<const uint32_t*>(p) ^ pattern;
        // Tells only that one of the four bytes matches, not which one. The loop below starts
        // again at this word and finds the first, and it also takes the last one to three bytes
        // when no word matched.
        if (((w - 0x01010101u) & ~w & 0x80808080u) != 0) break;
    }
    for (; count > 0; --count, ++p) {
        if (*p == wanted) return p;
    }
    return nullptr;
}

size_t text_length(const char* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Bytes compare as unsigned, so those from 0x80 up sort after ASCII. Testing only x for the end is
// enough, as a shorter y ends the loop by differing.
int compare_texts(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *x == *y) ++x, ++y;
    return *x == *y ? 0 : (*x < *y ? -1 : 1);
}

namespace {

// The text being formed: bytes past the capacity are counted, not stored.
struct Output {
    char* out;
    size_t capacity;
    // Length of the whole text so far, without the terminator; it may pass the capacity.
    size_t length;
};

void put(Output& o, char c) {
    // The last place is kept for the terminator. Adding to the length, not subtracting from the
    // capacity, keeps a capacity of 0 from wrapping round.
    if (o.length + 1 < o.capacity) o.out[o.length] = c;
    ++o.length;
}

void put_unsigned(Output& o, uint64_t value, unsigned base) {
    // The longest case is 20 decimal digits, for a full 64-bit value.
    char digits[24];
    int n = 0;
    // The digits come out lowest first and are put in reverse. The body runs once even for 0,
    // which so prints as "0".
    do {
        uint64_t rest;
        uint64_t next = divide_u64(value, base, &rest);
        digits[n++] = "0123456789abcdef"[rest];
        value = next;
    } while (value != 0);
    while (n > 0) put(o, digits[--n]);
}

}  // namespace

int format_text(char* out, size_t capacity, const char* format, va_list arguments) {
    Output o{out, capacity, 0};
    for (const char* f = format; *f != 0; ++f) {
        if (*f != '%') {
            put(o, *f);
            continue;
        }
        const char* start = f++;
        // The count picks the type that va_arg takes; a wrong one would misread this argument and
        // those after it.
        int longs = 0;
        while (*f == 'l' && longs < 2) ++longs, ++f;
        switch (*f) {
            case 's': {
                const char* s = va_arg(arguments, const char*);
                for (; *s != 0; ++s) put(o, *s);
                break;
            }
            case 'd': {
                int64_t v = longs == 2   ? va_arg(arguments, long long)
                            : longs == 1 ? va_arg(arguments, long)
                                         : va_arg(arguments, int);
                uint64_t magnitude = static_cast<uint64_t>(v);
                if (v < 0) {
                    put(o, '-');
                    // Negated as unsigned, so the lowest int64_t, which has no positive
                    // counterpart, still gives 2^63.
                    magnitude = 0 - magnitude;
                }
                put_unsigned(o, magnitude, 10);
                break;
            }
            case 'u':
            case 'x': {
                uint64_t v = longs == 2   ? va_arg(arguments, unsigned long long)
                             : longs == 1 ? va_arg(arguments, unsigned long)
                                          : va_arg(arguments, unsigned);
                put_unsigned(o, v, *f == 'u' ? 10 : 16);
                break;
            }
            case 'c': put(o, static_cast<char>(va_arg(arguments, int))); break;
            case '%': put(o, '%'); break;
            default:  // not one of ours: shown as written
                // No argument is taken here. "%5d" puts "%5", and the d follows as plain text.
                for (const char* p = start; p <= f && *p != 0; ++p) put(o, *p);
                // The format ended inside the directive: one step back lets the loop's own step
                // land on the terminator, not beyond it.
                if (*f == 0) --f;
                break;
        }
    }
    // With capacity 8 and a text of 10, the terminator goes to out[7] and 10 is returned.
    if (capacity > 0) out[o.length < capacity ? o.length : capacity - 1] = 0;
    return static_cast<int>(o.length);
}

uint64_t divide_u64(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    if (divisor == 0) {
        *remainder = dividend;
        return ~uint64_t(0);
    }
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        // Before the shift, rest is at most the dividend's bits above this one, so below 2^63, and
        // no bit is lost. For 7 / 2 the last three steps leave rest 1, 1, 1 and set quotient bits
        // 1 and 0: 3, remainder 1.
        rest = (rest << 1) | ((dividend >> bit) & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t(1) << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

// Divides the magnitudes, then puts the signs back: -7 / 2 gives 3 and 1, returned as -3 and -1.
// Unsigned negation keeps the lowest int64_t defined; divided by -1 it comes back as itself. A
// divisor of 0 gives -1, or 1 for a negative dividend, with the dividend as remainder.
int64_t divide_s64(int64_t dividend, int64_t divisor, int64_t* remainder) {
    uint64_t a = dividend < 0 ? 0 - static_cast<uint64_t>(dividend) : static_cast<uint64_t>(dividend);
    uint64_t b = divisor < 0 ? 0 - static_cast<uint64_t>(divisor) : static_cast<uint64_t>(divisor);
    uint64_t r;
    uint64_t q = divide_u64(a, b, &r);
    *remainder = static_cast<int64_t>(dividend < 0 ? 0 - r : r);
    return static_cast<int64_t>((dividend < 0) != (divisor < 0) ? 0 - q : q);
}

// Both on 32-bit halves, in forms the compiler turns into no call of the
// routines they stand in for.
int trailing_zeros_u64(uint64_t value) {
    auto low = static_cast<uint32_t>(value);
    // __builtin_ctz is undefined for 0, so the high half is looked at only when the low one is
    // empty.
    return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(value >> 32));
}

namespace {

// Sums bits in pairs, then in fours, then in bytes; the multiplication adds the four byte counts
// into the top byte, where at most 32 fits. 0xFF goes through 0xAA, 0x44 and 0x08 to 8.
int bit_count_u32(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((v * 0x01010101u) >> 24);
}

}  // namespace

int bit_count_u64(uint64_t value) {
    return bit_count_u32(static_cast<uint32_t>(value)) + bit_count_u32(static_cast<uint32_t>(value >> 32));
}

}  // namespace qvn::dos
