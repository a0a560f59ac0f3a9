// The console's output: cells of the text screen as Windows console cells,
// and what changed between two copies of the screen.
#pragma once

#include <cstdint>

namespace qvn {

struct ConsoleCell {
    wchar_t glyph;        // the code page 437 character in Unicode
    uint16_t attributes;  // the attribute byte as it is: the console's colours are the PC's
};

// A cell whose foreground equals its background (attribute 0x00 hides a
// cell) is a blank on black, so hidden text never shows, not even in a copy.
// 0x00 is shown as a blank.
ConsoleCell console_cell(uint8_t character, uint8_t attribute);

// The first and last column (0-based) of row `row` (0-based) in which two
// copies of the 80 x 25 cell buffer differ. False when the row is the same.
bool changed_span(const uint8_t* now, const uint8_t* shown, int row, int* first, int* last);

}  // namespace qvn
