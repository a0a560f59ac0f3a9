// The record of the running editor.
#pragma once

#include <cstdint>

#include "savedata/field_catalogue.h"

namespace qvn {

enum ScreenMode : int32_t {
    SaveList = 10,
    CharacterList = 0,
    CategoryMenu = 1,
    FieldList = 2,
};

constexpr int32_t kNotDrawn = -1;  // lastDrawnMode before the first paint
constexpr int kListRows = 23;      // rows of the list area

// The rows of the list area a list of `count` entries uses (visibleRows):
// the smaller of the count and kListRows.
inline int32_t visible_rows_for(int32_t count) { return count < kListRows ? count : kListRows; }

struct ListCursor {
    int32_t top;  // 0-based index of the entry on the first row
    int32_t row;  // 1-based row of the highlighted entry
};

struct EditorState {
    int32_t mode;           // a ScreenMode
    int32_t lastDrawnMode;  // a ScreenMode, or kNotDrawn
    ListCursor saveListCursor;
    ListCursor characterListCursor;
    ListCursor categoryMenuCursor;
    ListCursor fieldListCursor;
    ListCursor* current;
    int32_t entryCount;
    int32_t visibleRows;
    int32_t lastDrawnSelection;  // -1 forces a full repaint
    bool quitRequested;
    const FieldEntry* fieldTable;
    // A message (a save that could not be opened or read, or was replaced)
    // stands where the list was; the next key the main loop finds held
    // repaints the list.
    bool listCovered;
    // The bottom border says why the last edit failed; the next key the
    // main loop finds held draws the border again.
    bool failureShown;
};

extern EditorState editor;

// Gives every field its first value.
void init_editor_state();

inline int32_t selected_entry(const ListCursor& c) { return c.top + c.row - 1; }

}  // namespace qvn
