// The screen transitions. Each one sets the new screen's cursor, the entry
// count and visible rows, the mode, and forces a full repaint; the paint
// comes last. Enter on the save list scans the selected save first, with
// the scanning line on a fresh frame while it runs.
#include "editor/transitions.h"

#include "console/painter.h"
#include "console/screen.h"
#include "editor/editor_state.h"
#include "editor/exits.h"
#include "editor/navigation.h"
#include "host/files.h"
#include "savedata/field_catalogue.h"
#include "savedata/save_list.h"
#include "savedata/save_opening.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"

namespace qvn {

void enter_screen(ScreenMode mode, ListCursor& cursor, int32_t count) {
    editor.current = &cursor;
    editor.entryCount = count;
    editor.visibleRows = visible_rows_for(count);
    editor.mode = mode;
    editor.lastDrawnSelection = -1;
}

namespace {

constexpr int kMessageColumn = 3;

// A message about save `entry` inside a fresh frame, over the list, which
// the next key the main loop finds held draws again: "<what> <name>" on the
// first line, the reason below it, then what the player can do.
void show_save_message(const char* what, int32_t entry, const char* reason, const char* advice) {
    paint_frame();
    int n = print_plain_text(kMessageColumn, 2, what);
    print_plain_text(kMessageColumn + n, 2, saveNames.names[entry]);
    print_plain_text(kMessageColumn, 3, reason);
    print_plain_text(kMessageColumn, 5, advice);
    editor.listCovered = true;
}

// The save could not be opened for reading and writing, or read for the
// scan: says so and stays on the save list, its cursor unchanged. Nothing
// was written.
void show_open_failure(int32_t entry, int error) {
    show_save_message("Cannot open ", entry, host_error_text(error),
                      "Nothing was written. Press an arrow key to go back to the save list.");
}

void open_selected_save() {
    if (editor.entryCount == 0) return;  // an empty list has no save to open
    paint_frame();
    set_cursor(3, 2);
    print_text(kScanningLine);
    show_screen();  // visible while the scan runs

    int32_t entry = selected_entry(editor.saveListCursor);
    int count = scan_characters(entry);
    if (count == kScanOpenFailed) {
        show_open_failure(entry, scanOpenError);
        return;
    }
    if (count == 0) no_characters_exit();

    editor.characterListCursor = {0, 1};
    enter_screen(CharacterList, editor.characterListCursor, count);
    sort_characters(count);
    paint_list();
}

void open_category_menu() {
    editor.categoryMenuCursor = {0, 1};
    enter_screen(CategoryMenu, editor.categoryMenuCursor, kCategoryCount);
    paint_list();
}

void open_field_list() {
    const FieldCategory& category = fieldCatalogue.categories[selected_entry(editor.categoryMenuCursor)];
    editor.fieldListCursor = {0, 1};
    enter_screen(FieldList, editor.fieldListCursor, category.entryCount);
    editor.fieldTable = category.entries;
    paint_list();
}

}  // namespace

void descend() {
    switch (editor.mode) {
        case SaveList: open_selected_save(); break;
        case CharacterList: open_category_menu(); break;
        case CategoryMenu: open_field_list(); break;
        default:  // the field list: Enter does nothing
            break;
    }
}

void climb() {
    switch (editor.mode) {
        case SaveList:
            editor.quitRequested = true;  // nothing is painted; the loop ends after this pass
            break;
        case CharacterList:
            enter_screen(SaveList, editor.saveListCursor, saveNames.count);
            close_open_save();
            paint_list();
            break;
        case CategoryMenu:
            enter_screen(CharacterList, editor.characterListCursor, characters.count);
            paint_list();
            break;
        case FieldList:
            enter_screen(CategoryMenu, editor.categoryMenuCursor, kCategoryCount);
            paint_list();
            break;
        default: break;
    }
}

void show_save_replaced() {
    show_save_message("Cannot edit ", selected_entry(editor.saveListCursor),
                      "Another program has replaced or removed this save since it was opened.",
                      "Nothing was written. Open it again from the save list (Escape goes back).");
}

void uncover_list() {
    if (!editor.listCovered) return;
    editor.listCovered = false;
    paint_frame();
    editor.lastDrawnSelection = -1;
    paint_list();
}

}  // namespace qvn
