// The navigation rules. Up and Down move the highlight within the window and
// scroll by one entry only at its edge; Page Up and Page Down scroll by a
// page while the highlight keeps its row, and move the highlight to the
// first or last row once the window has reached the start or end.
#include "editor/navigation.h"

namespace qvn {

void move_up(ListCursor& cursor, int32_t /*count*/, int32_t /*rows*/) {
    if (cursor.row == 1) {
        if (cursor.top != 0) cursor.top -= 1;
    } else {
        cursor.row -= 1;
    }
}

void move_down(ListCursor& cursor, int32_t count, int32_t rows) {
    if (count == 0) return;  // no entry below
    if (cursor.row == rows) {
        if (cursor.top != count - rows) cursor.top += 1;
    } else {
        cursor.row += 1;
    }
}

void page_up(ListCursor& cursor, int32_t /*count*/, int32_t rows) {
    if (cursor.top == 0) {
        cursor.row = 1;
    } else if (cursor.top <= rows) {
        cursor.top = 0;
    } else {
        cursor.top -= rows;
    }
}

void page_down(ListCursor& cursor, int32_t count, int32_t rows) {
    if (count == 0) return;  // no last row to go to
    if (count - cursor.top <= rows) {
        cursor.row = rows;
    } else if (cursor.top + rows < count - rows) {
        cursor.top += rows;
    } else {
        cursor.top = count - rows;
    }
}

void first_entry(ListCursor& cursor, int32_t /*count*/, int32_t /*rows*/) {
    cursor.top = 0;
    cursor.row = 1;
}

void last_entry(ListCursor& cursor, int32_t count, int32_t rows) {
    if (count == 0) return;  // no last entry
    cursor.top = count - rows;
    cursor.row = rows;
}

}  // namespace qvn
