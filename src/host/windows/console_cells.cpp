// Mapping cells to console cells and finding the changed part of a row.
#include "host/windows/console_cells.h"

#include "console/screen.h"
#include "host/common/cp437.h"

namespace qvn {

// Turns a character and attribute into a console cell, and finds the inclusive column range where
// a row differs between two buffers.
ConsoleCell console_cell(uint8_t character, uint8_t attribute) {
    // Equal nibbles, such as 0x77, would hide the glyph, so the cell becomes a space with
    // attribute 0x00.
    if ((attribute & 0x0F) == (attribute >> 4)) return ConsoleCell{L' ', 0x00};
    wchar_t glyph = character == 0 ? L' ' : static_cast<wchar_t>(kCp437ToUnicode[character]);
    return ConsoleCell{glyph, attribute};
}

bool changed_span(const uint8_t* now, const uint8_t* shown, int row, int* first, int* last) {
    constexpr int rowBytes = kScreenColumns * 2;
    const uint8_t* a = now + row * rowBytes;
    const uint8_t* b = shown + row * rowBytes;
    int lo = 0;
    while (lo < kScreenColumns && a[lo * 2] == b[lo * 2] && a[lo * 2 + 1] == b[lo * 2 + 1]) ++lo;
    if (lo == kScreenColumns) return false;
    // The cell at lo differs, so the scan down stops there at the latest, without a bounds check.
    int hi = kScreenColumns - 1;
    while (a[hi * 2] == b[hi * 2] && a[hi * 2 + 1] == b[hi * 2 + 1]) --hi;
    *first = lo;
    *last = hi;
    return true;
}

}  // namespace qvn
