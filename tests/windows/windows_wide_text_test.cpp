// Names between UTF-16, UTF-8 and code page 437.
#include <gtest/gtest.h>

#include <string>

#include "host/windows/wide_text.h"

namespace qvn {
namespace {

// Checks names converted between UTF-16 and UTF-8, and from UTF-16 to code page 437, including
// unpaired surrogates, malformed bytes and buffers too small for the result. The helper's fixed 64
// bytes suit only short names.
std::string cp437(const wchar_t* text) {
    char out[64];
    wide_to_cp437(text, out, sizeof out);
    return out;
}

TEST(WindowsWideText, NamesInCodePage437WithAQuestionMarkWhereItHasNone) {
    EXPECT_EQ(cp437(L"slot1.sav"), "slot1.sav");
    EXPECT_EQ(cp437(L"caf\u00e9.sav"), "caf\x82.sav");
    EXPECT_EQ(cp437(L"\u65e5\u672c.sav"), "??.sav");
    EXPECT_EQ(cp437(L"\u2554x"), "\xC9x");
    EXPECT_EQ(cp437(L"a\U0001F600b"), "a?b") << "a surrogate pair is one character";
    // The literal is split because a hex escape takes every hex digit after it, and b is one.
    EXPECT_EQ(cp437(L"a\xD800"
                    L"b"),
              "a?b")
        << "a lone surrogate";
    EXPECT_EQ(cp437(L"\u00A0"), "\xFF");
}

TEST(WindowsWideText, CodePage437CutsAtTheBufferAndTellsTheWholeLength) {
    char out[4];
    // The length leaves out the final zero; four bytes hold three characters and that zero.
    EXPECT_EQ(wide_to_cp437(L"abcdef", out, sizeof out), 6);
    EXPECT_STREQ(out, "abc");
}

TEST(WindowsWideText, Utf8RoundTripsEveryName) {
    // Windows allows unpaired surrogates in file names, so they too must come back unchanged for
    // the name to match its file.
    const wchar_t* names[] = {L"SLOT1.SAV",       L"caf\u00e9.sav",           L"\u65e5\u672c.sav",
                              L"a\U0001F600.sav", L"lone\xDC00surrogate.sav", L"end\xD83D"};
    for (const wchar_t* name : names) {
        char bytes[128];
        int n = wide_to_utf8(name, bytes, sizeof bytes);
        // A length below the buffer size means nothing was cut.
        ASSERT_LT(n, static_cast<int>(sizeof bytes));
        wchar_t back[64];
        ASSERT_GE(utf8_to_wide(bytes, back, 64), 0);
        EXPECT_EQ(std::wstring(back), std::wstring(name));
    }
}

TEST(WindowsWideText, Utf8OfKnownNames) {
    char bytes[32];
    EXPECT_EQ(wide_to_utf8(L"caf\u00e9", bytes, sizeof bytes), 5);
    EXPECT_STREQ(bytes, "caf\xC3\xA9");
    // The surrogate pair becomes one four-byte sequence, not two of three bytes.
    EXPECT_EQ(wide_to_utf8(L"\U0001F600", bytes, sizeof bytes), 4);
    EXPECT_STREQ(bytes, "\xF0\x9F\x98\x80");
}

TEST(WindowsWideText, InvalidUtf8IsRefused) {
    // In order: a lead byte at the end of the text, an overlong slash, a lead byte without its
    // continuation, a value above U+10FFFF, and a sequence cut short.
    const char* invalid[] = {"caf\xE9", "\xC0\xAF", "\xC3(", "\xF5\x80\x80\x80", "a\xE2\x82"};
    for (const char* text : invalid) {
        wchar_t out[16];
        EXPECT_EQ(utf8_to_wide(text, out, 16), -1) << text;
        EXPECT_FALSE(is_utf8_text(text)) << text;
    }
    EXPECT_TRUE(is_utf8_text("C:\\Games\\Qorvan\xC3\xA9"));
    EXPECT_TRUE(is_utf8_text(""));
}

TEST(WindowsWideText, WideCutsAtTheBufferAndTellsTheWholeLength) {
    wchar_t out[3];
    // The pair takes two units and x a third; with the final zero needing a place, x is dropped.
    EXPECT_EQ(utf8_to_wide("\xF0\x9F\x98\x80x", out, 3), 3);
    EXPECT_EQ(out[2], L'\0');
}

}  // namespace
}  // namespace qvn
