// The DOS build's own C library routines (host/dos/runtime.h), run on the
// host against the host's C library and the compiler's own arithmetic.
#include "host/dos/runtime.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace qvn::dos {
namespace {

// Every length up to a few words, from every alignment, against libc.
TEST(RuntimeTest, CopyFillCompareAndLengthMatchTheCLibrary) {
    unsigned char source[80], ours[80], theirs[80];
    // 37 is odd, so the 80 values are all different modulo 256, and a copy taken from the wrong
    // offset cannot match.
    for (int i = 0; i < 80; ++i) source[i] = static_cast<unsigned char>(i * 37 + 11);
    for (int from = 0; from < 4; ++from) {
        for (int to = 0; to < 4; ++to) {
            for (size_t n = 0; n <= 40; ++n) {
                // Both buffers start equal and are compared over all 80 bytes, not just n, so a
                // write before or past the range shows too. The furthest range ends at 3 + 40 =
                // 43.
                std::memset(ours, 0xEE, sizeof ours);
                std::memset(theirs, 0xEE, sizeof theirs);
                EXPECT_EQ(copy_bytes(ours + to, source + from, n), ours + to);
                std::memcpy(theirs + to, source + from, n);
                ASSERT_EQ(std::memcmp(ours, theirs, sizeof ours), 0) << "copy " << from << " " << to << " " << n;
                // memset stores only the low byte, 0xA5. A fill that spread the whole int over a
                // word would let the extra 1 spill into the neighbouring bytes.
                EXPECT_EQ(fill_bytes(ours + to, 0x1A5, n), ours + to);
                std::memset(theirs + to, 0x1A5, n);
                ASSERT_EQ(std::memcmp(ours, theirs, sizeof ours), 0) << "fill " << to << " " << n;
            }
        }
    }
    const unsigned char a[] = {1, 2, 0x80, 4};
    const unsigned char b[] = {1, 2, 0x7F, 4};
    EXPECT_GT(compare_bytes(a, b, 4), 0);  // bytes compare unsigned, as memcmp's
    EXPECT_LT(compare_bytes(b, a, 4), 0);
    // The arrays first differ at index 2, outside these two bytes; a length of 0 compares nothing
    // and counts as equal.
    EXPECT_EQ(compare_bytes(a, b, 2), 0);
    EXPECT_EQ(compare_bytes(a, b, 0), 0);
    EXPECT_EQ(text_length(""), 0u);
    EXPECT_EQ(text_length("qvn_edit.cfg"), 12u);
    EXPECT_EQ(compare_texts("--help", "--help"), 0);
    // The shorter text ends where the other has 'p', and its terminator compares as the smaller
    // byte.
    EXPECT_LT(compare_texts("--hel", "--help"), 0);
    EXPECT_GT(compare_texts("\x90", "a"), 0);
}

TEST(RuntimeTest, MoveBytesHandlesOverlapBothWays) {
    // A positive shift puts the target above the source, so the copy must run from the end: with
    // shift 1, going forward byte by byte would repeat the first byte all along. A negative shift
    // needs the opposite direction.
    for (int shift : {-5, -1, 1, 3, 8}) {
        for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(20)}) {
            unsigned char ours[48], theirs[48];
            for (int i = 0; i < 48; ++i) ours[i] = theirs[i] = static_cast<unsigned char>(i);
            move_bytes(ours + 12 + shift, ours + 12, n);
            std::memmove(theirs + 12 + shift, theirs + 12, n);
            ASSERT_EQ(std::memcmp(ours, theirs, sizeof ours), 0) << shift << " " << n;
        }
    }
}

// The byte at every place, from every alignment, among neighbours that
// differ from it by one bit or by the sign bit, and the byte absent.
TEST(RuntimeTest, FindByteFindsTheFirstAtEveryPlace) {
    for (int wanted : {0x00, 0x43, 0x80, 0xFF}) {
        for (int start = 0; start < 4; ++start) {
            for (size_t n = 0; n <= 24; ++n) {
                for (size_t at = 0; at <= n; ++at) {  // at == n: absent
                    // For 0x43 the filler alternates 0x42 and 0xC3. A search that tests a whole
                    // word at once can take such near misses for a match.
                    unsigned char buffer[32];
                    for (size_t i = 0; i < sizeof buffer; ++i)
                        buffer[i] = static_cast<unsigned char>(wanted ^ (i % 2 ? 0x80 : 0x01));
                    if (at < n) buffer[start + at] = static_cast<unsigned char>(wanted);
                    if (at + 5 < n)
                        buffer[start + at + 5] = static_cast<unsigned char>(wanted);  // a second one, a word on
                    const void* found = find_byte(buffer + start, wanted, n);
                    // When at == n the byte is nowhere in the range and memchr gives null, so
                    // find_byte must too.
                    ASSERT_EQ(found, std::memchr(buffer + start, wanted, n))
                        << wanted << " " << start << " " << n << " " << at;
                }
            }
        }
    }
}

// Gives the returned length and the text as one string, "5:" for a length of 5 and no text, so
// that one comparison checks both. With capacity 0 there is no terminator among the '#' bytes, so
// the buffer must not be read as a string.
std::string formatted(size_t capacity, const char* format, ...) {
    char out[128];
    std::memset(out, '#', sizeof out);
    va_list arguments;
    va_start(arguments, format);
    int n = format_text(out, capacity, format, arguments);
    va_end(arguments);
    return std::to_string(n) + ":" + (capacity > 0 ? std::string(out) : std::string("(nothing written)"));
}

TEST(RuntimeTest, FormatsWhatTheMessagesUse) {
    struct Case {
        std::string got, expected;
    };
    // INT_MIN and LLONG_MIN have no positive counterpart in their own type, so simply negating
    // them would overflow. The %d inside the path is part of an argument and must not be formatted
    // again.
    const Case cases[] = {
        {formatted(64, "%d save%s not listed:", 1, ""), "18:1 save not listed:"},
        {formatted(64, "%d", INT_MIN), "11:-2147483648"},
        {formatted(64, "%d|%d", 0, -1), "4:0|-1"},
        {formatted(64, "%u %x", UINT_MAX, 0xB8000u), "16:4294967295 b8000"},
        {formatted(64, "%lld", LLONG_MIN), "20:-9223372036854775808"},
        {formatted(64, "%llu", ULLONG_MAX), "20:18446744073709551615"},
        {formatted(64, "%ld %c%%", -5L, 'Q'), "5:-5 Q%"},
        {formatted(64, "%s: %s", "C:\\QORVANE\\%d", "Access is denied"), "31:C:\\QORVANE\\%d: Access is denied"},
        {formatted(64, "100%q and %"), "11:100%q and %"},  // not ours: shown as written
        {formatted(6, "abc%sdef", "XYZ"), "9:abcXY"},      // cut, terminated, the whole length told
        {formatted(1, "%d", 12345), "5:"},
        {formatted(0, "%d", 12345), "5:(nothing written)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(RuntimeTest, DividesSixtyFourBitNumbersAsTheCompilerDoes) {
    // A fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937_64 random(2027);
    const uint64_t edges[] = {0, 1, 2, 3, 9, 10, 877, 0xFFFFFFFFull, 0x100000000ull, 0x7FFFFFFFFFFFFFFFull, ~0ull};
    // A failed ASSERT leaves only the lambda; the loops around it go on to the next pair.
    auto check_unsigned = [](uint64_t a, uint64_t b) {
        uint64_t r = 7;
        uint64_t q = divide_u64(a, b, &r);
        ASSERT_EQ(q, a / b) << a << " / " << b;
        ASSERT_EQ(r, a % b) << a << " % " << b;
    };
    for (uint64_t a : edges) {
        for (uint64_t b : edges) {
            if (b != 0) check_unsigned(a, b);
        }
    }
    for (int i = 0; i < 20000; ++i) {
        // Shifting by 0 to 63 bits varies the lengths of the numbers. Unshifted, nearly all would
        // be close to 64 bits long and the quotients very small.
        uint64_t a = random() >> (random() % 64);
        uint64_t b = random() >> (random() % 64);
        if (b != 0) check_unsigned(a, b);
        int64_t sa = static_cast<int64_t>(a) * (i % 2 ? -1 : 1);
        // b | 1 is never zero. The signs change with periods 2 and 3, so both factors meet in all
        // four combinations.
        int64_t sb = static_cast<int64_t>(b | 1) * (i % 3 ? -1 : 1);
        int64_t r = 7;
        ASSERT_EQ(divide_s64(sa, sb, &r), sa / sb) << sa << " / " << sb;
        ASSERT_EQ(r, sa % sb) << sa << " % " << sb;
    }
    int64_t r;
    // Division rounds toward zero and the remainder takes the dividend's sign: -3 * 2 - 1 = -7.
    EXPECT_EQ(divide_s64(-7, 2, &r), -3);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(divide_s64(LLONG_MIN, 1, &r), LLONG_MIN);
    uint64_t ur;
    EXPECT_EQ(divide_u64(12, 0, &ur), ~0ull);  // no fault: all ones, the dividend left
    EXPECT_EQ(ur, 12u);
}

TEST(RuntimeTest, CountsBitsAsTheStandardLibraryDoes) {
    std::mt19937_64 random(437);
    for (int i = 0; i < 64; ++i) {
        uint64_t one = uint64_t(1) << i;
        ASSERT_EQ(trailing_zeros_u64(one), i);
        // Ones from bit i upward: for i = 60 there are 60 zeros below and 4 ones.
        ASSERT_EQ(trailing_zeros_u64(~0ull << i), i);
        ASSERT_EQ(bit_count_u64(one), 1);
        ASSERT_EQ(bit_count_u64(~0ull << i), 64 - i);
    }
    EXPECT_EQ(bit_count_u64(0), 0);
    for (int i = 0; i < 10000; ++i) {
        // Combining two numbers with & leaves each bit set one time in four, which gives sparser
        // values and longer runs of trailing zeros.
        uint64_t v = random() & random();
        ASSERT_EQ(bit_count_u64(v), std::popcount(v));
        // Zero has no lowest set bit, and this test asks nothing of trailing_zeros_u64 for it.
        if (v != 0) {
            ASSERT_EQ(trailing_zeros_u64(v), std::countr_zero(v));
        }
    }
}

}  // namespace
}  // namespace qvn::dos
