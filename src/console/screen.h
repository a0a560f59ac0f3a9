// The 80 x 25 text screen: a cell buffer standing in for text-mode screen
// memory, and the console operations that draw into it.
#pragma once

#include <cstdint>

namespace qvn {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

constexpr uint8_t kAttrText = 0x0F;       // frame and text
constexpr uint8_t kAttrHighlight = 0x30;  // highlight bar
constexpr uint8_t kAttrHidden = 0x00;     // hidden cell
constexpr uint8_t kAttrMessage = 0x07;    // message screens

enum class CursorShape : uint8_t { Hidden, Normal };

// A mark for each row of the screen, bit y - 1 for row y.
constexpr uint32_t kAllRows = (1u << kScreenRows) - 1;

// Row after row, two bytes a cell, character first: 160 bytes a row.
struct TextScreen {
    uint8_t cells[kScreenRows * kScreenColumns * 2];
    int cursorX;  // 1-based column of the next print
    int cursorY;  // 1-based row of the next print
    uint8_t attribute;
    CursorShape cursorShape;
    uint32_t bells;  // bells sounded so far; the host rings them
    // Rows where a console operation changed a cell since the host last
    // took the marks: the host's renderer looks at no other row.
    uint32_t changedRows = kAllRows;
};

extern TextScreen screen;

// The two bytes of the cell at column x, row y (1-based, on the screen).
inline uint8_t* cell_at(int x, int y) { return screen.cells + ((y - 1) * kScreenColumns + (x - 1)) * 2; }

inline uint8_t cell_char(int x, int y) { return cell_at(x, y)[0]; }
inline uint8_t cell_attr(int x, int y) { return cell_at(x, y)[1]; }

// The two cell writes, here so that the painter's loops over cells inline
// them. Coordinates outside the screen write nothing: no cell outside the
// buffer can ever be touched. A row is marked only where a cell really
// changes, so a repaint of the same text leaves the row unmarked.
inline bool on_screen(int x, int y) { return x >= 1 && x <= kScreenColumns && y >= 1 && y <= kScreenRows; }

inline void write_cell(int x, int y, uint8_t character, uint8_t attribute) {
    if (!on_screen(x, y)) return;
    uint8_t* cell = cell_at(x, y);
    if (cell[0] == character && cell[1] == attribute) return;
    cell[0] = character;
    cell[1] = attribute;
    screen.changedRows |= 1u << (y - 1);
}

inline void write_attribute(int x, int y, uint8_t attribute) {
    if (!on_screen(x, y)) return;
    uint8_t* cell = cell_at(x, y);
    if (cell[1] == attribute) return;
    cell[1] = attribute;
    screen.changedRows |= 1u << (y - 1);
}
void set_cursor(int x, int y);
void print_text(const char* text);
void print_unsigned(uint32_t value);
void set_text_attribute(uint8_t attribute);
void clear_screen();
void set_cursor_shape(CursorShape shape);

// Shows the cell buffer on the user's display now (the host's renderer).
void show_screen();

}  // namespace qvn
