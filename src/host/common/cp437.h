// Code page 437, the PC's character set: its glyphs in Unicode, and the
// conversion of host names (UTF-8) into it.
#pragma once

#include <cstdint>

namespace qvn {

// The glyph of every byte: 0x01 is U+263A, 0x7F U+2302, 0xFF U+00A0.
// 0x00 maps to U+0000, which a renderer shows as a blank.
extern const uint16_t kCp437ToUnicode[256];

// Encodes the glyph of `byte` in UTF-8 into out (1 to 3 bytes); 0x00 gives a
// blank. Never yields a control byte. Returns the length.
int cp437_glyph_utf8(uint8_t byte, char out[4]);

// For a terminal that cannot take UTF-8: the character that draws `byte`'s
// box-drawing glyph in the DEC special graphics set (double lines drawn
// single), or 0 when `byte` is no box-drawing glyph.
char cp437_line_drawing(uint8_t byte);

// The code page 437 byte for a Unicode code point, or -1 when it has none.
// Code points below 0x20 and 0x7F stand for the byte of the same value.
int cp437_from_unicode(uint32_t codePoint);

// Decodes one UTF-8 sequence at s, in a zero-terminated text; returns its
// length, or 0 when invalid (overlong forms, surrogates and code points past
// U+10FFFF included).
int decode_utf8(const unsigned char* s, uint32_t* codePoint);

// Converts a zero-terminated UTF-8 text into code page 437: '?' for a code
// point without a CP437 form and for every byte of an invalid sequence.
// Writes at most capacity - 1 bytes and a terminator; returns the length the
// whole conversion needs (as snprintf does), so a caller can tell it was cut.
int utf8_to_cp437(const char* text, char* out, int capacity);

}  // namespace qvn
