// Reading the cell buffer back in tests.
#pragma once

#include <string>

#include "console/screen.h"

namespace qvn {

// The characters of `count` cells of row y, from column x on.
inline std::string row_text(int x, int y, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(cell_char(x + i, y));
    return text;
}

// The attributes of `count` cells of row y, from column x on, all equal `attribute`.
inline bool attributes_are(int x, int y, int count, uint8_t attribute) {
    for (int i = 0; i < count; ++i) {
        if (cell_attr(x + i, y) != attribute) return false;
    }
    return true;
}

// Every cell holds `character` in `attribute`: a screen whose every later write shows.
inline void fill_screen(uint8_t character, uint8_t attribute) {
    for (int y = 1; y <= kScreenRows; ++y) {
        for (int x = 1; x <= kScreenColumns; ++x) write_cell(x, y, character, attribute);
    }
}

}  // namespace qvn
