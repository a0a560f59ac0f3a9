// The 80 x 25 cell buffer and the console operations that draw into it.
// The buffer stands in for text-mode screen memory; the host's renderer
// shows it when show_screen is called.
#include "console/screen.h"

#include "host/terminal.h"

namespace qvn {

// All cells start as 0x00 characters in attribute 0x00: a blank screen.
TextScreen screen = {{}, 1, 1, kAttrMessage, CursorShape::Normal, 0};

// A position outside the screen is brought to its nearest edge, so the next
// print always starts on a real cell.
void set_cursor(int x, int y) {
    screen.cursorX = x < 1 ? 1 : (x > kScreenColumns ? kScreenColumns : x);
    screen.cursorY = y < 1 ? 1 : (y > kScreenRows ? kScreenRows : y);
}

// Moves rows 2 to 25 up by one; row 25 becomes blanks in the current attribute.
static void scroll_up() {
    constexpr int rowBytes = kScreenColumns * 2;
    for (int i = 0; i < (kScreenRows - 1) * rowBytes; ++i) screen.cells[i] = screen.cells[i + rowBytes];
    screen.changedRows = kAllRows;
    for (int x = 1; x <= kScreenColumns; ++x) write_cell(x, kScreenRows, ' ', screen.attribute);
}

// One row down; below the last row the screen scrolls and the cursor stays on it.
static void next_row() {
    if (screen.cursorY < kScreenRows) {
        ++screen.cursorY;
    } else {
        scroll_up();
    }
}

static void print_byte(uint8_t byte) {
    switch (byte) {
        case 0x0A: next_row(); return;
        case 0x0D: screen.cursorX = 1; return;
        case 0x08:
            if (screen.cursorX > 1) {
                --screen.cursorX;
            } else if (screen.cursorY > 1) {
                screen.cursorX = kScreenColumns;
                --screen.cursorY;
            }
            return;
        case 0x07: ++screen.bells; return;
        default:
            write_cell(screen.cursorX, screen.cursorY, byte, screen.attribute);
            if (++screen.cursorX > kScreenColumns) {
                screen.cursorX = 1;
                next_row();
            }
            return;
    }
}

void print_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) print_byte(static_cast<uint8_t>(*p));
}

void print_unsigned(uint32_t value) {
    char digits[11];
    int start = 10;
    digits[start] = '\0';
    do {
        digits[--start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    print_text(digits + start);
}

void set_text_attribute(uint8_t attribute) { screen.attribute = attribute; }

void clear_screen() {
    for (int y = 1; y <= kScreenRows; ++y) {
        for (int x = 1; x <= kScreenColumns; ++x) write_cell(x, y, ' ', screen.attribute);
    }
    set_cursor(1, 1);
}

void set_cursor_shape(CursorShape shape) { screen.cursorShape = shape; }

void show_screen() { host_present(screen); }

}  // namespace qvn
