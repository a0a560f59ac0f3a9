// The navigation rules: how Up, Down, Page Up, Page Down, Home and End move
// a list cursor over a list of `count` entries shown in `rows` visible rows.
// For count >= 1 every rule keeps 0 <= top <= count - rows and
// 1 <= row <= rows. An empty list (count 0) has no entry to move to: there
// the rules leave the cursor at top 0, row 1.
#pragma once

#include <cstdint>

#include "editor/editor_state.h"

namespace qvn {

using NavigationRule = void (*)(ListCursor& cursor, int32_t count, int32_t rows);

void move_up(ListCursor& cursor, int32_t count, int32_t rows);
void move_down(ListCursor& cursor, int32_t count, int32_t rows);
void page_up(ListCursor& cursor, int32_t count, int32_t rows);
void page_down(ListCursor& cursor, int32_t count, int32_t rows);
void first_entry(ListCursor& cursor, int32_t count, int32_t rows);
void last_entry(ListCursor& cursor, int32_t count, int32_t rows);

}  // namespace qvn
