// The screen painter: the frame with its title, and the list of whichever
// screen the editor state names, with its highlight. Nothing is erased with
// blanks: cells are hidden by attribute 0x00 and printed over later.
#include "console/painter.h"

#include "console/list_notes.h"
#include "console/screen.h"
#include "editor/editor_state.h"
#include "savedata/edit_rules.h"
#include "savedata/field_catalogue.h"
#include "savedata/save_list.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"

namespace qvn {

namespace {

constexpr uint8_t kTopLeft = 0xC9;      // ╔
constexpr uint8_t kBottomLeft = 0xC8;   // ╚
constexpr uint8_t kTopRight = 0xBB;     // ╗
constexpr uint8_t kBottomRight = 0xBC;  // ╝
constexpr uint8_t kHorizontal = 0xCD;   // ═
constexpr uint8_t kVertical = 0xBA;     // ║

constexpr int kFirstListRow = 2;
constexpr int kNameColumn = 2;
constexpr int kValueColumn = 40;
constexpr int kLastHiddenColumn = 78;
constexpr int kLastInnerColumn = 79;

// The text of entry e of the screen shown; "" for an index the screen's
// table does not hold.
const char* entry_text(int32_t e) {
    switch (editor.mode) {
        case SaveList: return e >= 0 && e < saveNames.count ? saveNames.names[e] : "";
        case CharacterList: return e >= 0 && e < characters.count ? characters.names[e] : "";
        case CategoryMenu: return e >= 0 && e < kCategoryCount ? fieldCatalogue.categories[e].label : "";
        case FieldList: return e >= 0 && editor.fieldTable != nullptr ? editor.fieldTable[e].name : "";
        default: return "";
    }
}

// The stored values of the fields on the rows shown, read from the open
// save in each paint (in one call where they lie close together).
void read_shown_values(const ListCursor& cursor, int32_t* values) {
    int32_t positions[kListRows];
    for (int32_t k = 0; k < editor.visibleRows; ++k) positions[k] = field_value_position(cursor.top + k);
    read_values(openSave, positions, editor.visibleRows, values);
}

void highlight(int firstColumn, int lastColumn, int y) {
    for (int x = firstColumn; x <= lastColumn; ++x) write_attribute(x, y, kAttrHighlight);
}

// A text in a border row between two joint characters: column 2 ╡, a
// blank, the text from kTitleColumn, a blank, ╞; the border goes on after it.
void paint_in_border(int y, const char* text) {
    write_cell(kTitleColumn - 2, y, kTitleLeftJoint, kAttrText);
    write_cell(kTitleColumn - 1, y, ' ', kAttrText);
    int x = kTitleColumn;
    for (const char* p = text; *p != '\0' && x < kScreenColumns - 2; ++p) {
        write_cell(x++, y, static_cast<uint8_t>(*p), kAttrText);
    }
    write_cell(x, y, ' ', kAttrText);
    write_cell(x + 1, y, kTitleRightJoint, kAttrText);
}

}  // namespace

// A byte that print_text takes as a control (line feed, carriage return,
// backspace, bell) must not move printing off its row or ring the bell when
// it comes from a name: here it shows as its glyph like any other byte.
int print_plain_text(int x, int y, const char* text) {
    int n = 0;
    for (; text[n] != '\0' && x + n <= kLastInnerColumn; ++n) {
        write_cell(x + n, y, static_cast<uint8_t>(text[n]), screen.attribute);
    }
    set_cursor(x + n, y);
    return n;
}

void paint_bottom_border(const char* line) {
    write_cell(1, kScreenRows, kBottomLeft, kAttrText);
    for (int x = 2; x <= kScreenColumns - 1; ++x) write_cell(x, kScreenRows, kHorizontal, kAttrText);
    write_cell(kScreenColumns, kScreenRows, kBottomRight, kAttrText);
    // Under the save list and the character list, where no list row can
    // cover it: how many entries the table had no room for, and why.
    const char* note = line != nullptr                ? line
                       : editor.mode == SaveList      ? left_out_note()
                       : editor.mode == CharacterList ? left_out_characters_note()
                                                      : "";
    if (note[0] != '\0') paint_in_border(kScreenRows, note);
}

void paint_frame() {
    write_cell(1, 1, kTopLeft, kAttrText);
    for (int x = 2; x <= kScreenColumns - 1; ++x) write_cell(x, 1, kHorizontal, kAttrText);
    write_cell(kScreenColumns, 1, kTopRight, kAttrText);
    for (int y = 2; y <= kScreenRows - 1; ++y) {
        write_cell(1, y, kVertical, kAttrText);
        write_cell(kScreenColumns, y, kVertical, kAttrText);
    }
    for (int y = 2; y <= kScreenRows - 1; ++y) {
        for (int x = 2; x <= kScreenColumns - 1; ++x) write_attribute(x, y, kAttrHidden);
    }
    paint_in_border(1, kTitle);
    paint_bottom_border(nullptr);
}

void paint_list() {
    const ListCursor& cursor = *editor.current;
    int32_t selection = cursor.top + cursor.row;
    if (selection == editor.lastDrawnSelection) return;
    if (editor.mode != editor.lastDrawnMode) paint_frame();

    int32_t values[kListRows] = {};
    if (editor.mode == FieldList) read_shown_values(cursor, values);
    for (int32_t k = 0; k < editor.visibleRows; ++k) {
        int32_t e = cursor.top + k;
        int y = kFirstListRow + k;
        int n = print_plain_text(kNameColumn, y, entry_text(e));
        for (int x = n + 2; x <= kLastHiddenColumn; ++x) write_attribute(x, y, kAttrHidden);
        if (editor.mode == FieldList) {
            set_cursor(kValueColumn, y);
            print_unsigned(static_cast<uint32_t>(values[k]));
        }
    }

    // An empty save folder says so where its first save would stand.
    if (editor.mode == SaveList && editor.visibleRows == 0)
        print_plain_text(kNameColumn, kFirstListRow, empty_save_list_line());

    if (editor.visibleRows > 0) {
        int32_t s = selected_entry(cursor);
        int y = cursor.row + 1;
        int n = 0;
        while (entry_text(s)[n] != '\0') ++n;
        highlight(kNameColumn, n + 1, y);
        if (editor.mode == FieldList) {
            // The selected row's value as just printed (a row not shown, which
            // no navigation leaves, is read on its own).
            int32_t k = cursor.row - 1;
            int32_t value =
                k >= 0 && k < editor.visibleRows ? values[k] : read_value(openSave, field_value_position(s));
            int d = digit_count(static_cast<uint32_t>(value));
            highlight(kValueColumn, kValueColumn + d - 1, y);
        }
    }

    editor.lastDrawnMode = editor.mode;
    editor.lastDrawnSelection = selection;
}

int digit_count(uint32_t value) {
    static constexpr uint32_t kDivisors[] = {10u,      100u,      1000u,      10000u,     100000u,
                                             1000000u, 10000000u, 100000000u, 1000000000u};
    int count = 1;
    for (uint32_t p : kDivisors) {
        if (value / p != 0) ++count;
    }
    return count;
}

}  // namespace qvn
