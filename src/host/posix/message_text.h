// The closing messages as plain text: bytes that a terminal would take as a
// control (an escape sequence in a path from the configuration file, say)
// are shown as their code-page-437 glyphs instead; valid printable UTF-8
// passes as it is, and a line break becomes CR LF where the terminal needs
// it. Pure.
#pragma once

namespace qvn {

// The most bytes one piece of text can become.
constexpr int kMessageUnitSize = 4;

// Converts the piece of text at s (a character, a UTF-8 sequence or a line
// break) into out; stores in *consumed how many bytes of s it took and
// returns the number of bytes written. s points into a zero-terminated text,
// not at its end.
int message_unit(const char* s, bool crlf, char out[kMessageUnitSize], int* consumed);

// The same for a terminal that takes no UTF-8: a piece that is not ASCII
// becomes one '?', so no byte of 0x80 or above is written.
int message_unit_ascii(const char* s, bool crlf, char out[kMessageUnitSize], int* consumed);

}  // namespace qvn
