// Text between the names Windows keeps (UTF-16) and the byte strings the
// rest of the program uses: UTF-8 for the host's real names and paths, code
// page 437 for the names the save list shows.
#pragma once

namespace qvn {

// UTF-16 to UTF-8. A lone surrogate, which Windows allows in a name, is
// written in the same three-byte form as any other code unit, so that the
// name converts back unchanged. Writes at most capacity - 1 bytes and a
// terminator; returns the length the whole text needs (as snprintf does).
int wide_to_utf8(const wchar_t* text, char* out, int capacity);

// UTF-8 (lone surrogates in their three-byte form accepted) to UTF-16.
// Returns the number of code units the whole text needs, or -1 when the
// text holds an invalid sequence. Writes at most capacity - 1 units and a
// terminator.
int utf8_to_wide(const char* text, wchar_t* out, int capacity);

// Whether utf8_to_wide accepts the text.
bool is_utf8_text(const char* text);

// UTF-16 to code page 437: one byte for every character, '?' where code
// page 437 has none (a lone surrogate included). Writes at most
// capacity - 1 bytes and a terminator; returns the length the whole text needs.
int wide_to_cp437(const wchar_t* text, char* out, int capacity);

}  // namespace qvn
