// The main loop. A pass tests the 14 keys in their fixed order; for each
// key found held it performs the key's action on the current screen, has
// the screen repainted where the action changed something, and waits until
// the key is released before it tests the next one, so a held key acts once.
// Waiting, like idling, takes the next key event (console/key_state) and
// blocks only while none is queued, instead of spinning.
#include "editor/main_loop.h"

#include "console/edit_failure_text.h"
#include "console/key_state.h"
#include "console/painter.h"
#include "editor/editor_state.h"
#include "editor/navigation.h"
#include "editor/transitions.h"
#include "savedata/edit_rules.h"
#include "savedata/stored_value.h"

namespace qvn {

namespace {

using EditOperation = bool (*)();

enum class Kind : uint8_t {
    Navigate,       // painter called
    EditIfWritten,  // forced repaint when a value was written
    Edit,           // forced repaint
    Enter,
    Escape,
};

constexpr int kNoKey = -1;

struct KeyAction {
    int key;
    int alternateKey;  // a second key with the same action, or kNoKey
    Kind kind;
    NavigationRule navigate;
    EditOperation edit;
};

// The keys a pass tests, in its order: the only list of the keys the editor
// reads.
constexpr KeyAction kKeyOrder[] = {
    {kKeyUp, kNoKey, Kind::Navigate, move_up, nullptr},
    {kKeyDown, kNoKey, Kind::Navigate, move_down, nullptr},
    {kKeyPageUp, kNoKey, Kind::Navigate, page_up, nullptr},
    {kKeyPageDown, kNoKey, Kind::Navigate, page_down, nullptr},
    {kKeyHome, kNoKey, Kind::Navigate, first_entry, nullptr},
    {kKeyEnd, kNoKey, Kind::Navigate, last_entry, nullptr},
    {kKeyLeft, kNoKey, Kind::EditIfWritten, nullptr, decrement_by_one},
    {kKeyRight, kNoKey, Kind::EditIfWritten, nullptr, increment_by_one},
    {kKeyMinus, kKeyKeypadMinus, Kind::Edit, nullptr, decrement_by_hundred},
    {kKeyEquals, kKeyKeypadPlus, Kind::Edit, nullptr, increment_by_hundred},
    {kKeyLeftBracket, kNoKey, Kind::Edit, nullptr, set_to_zero},
    {kKeyRightBracket, kNoKey, Kind::Edit, nullptr, set_to_maximum},
    {kKeyEnter, kNoKey, Kind::Enter, nullptr, nullptr},
    {kKeyEscape, kNoKey, Kind::Escape, nullptr, nullptr},
};

bool held(const KeyAction& action) {
    if (key_held(action.key)) return true;
    return action.alternateKey != kNoKey && key_held(action.alternateKey);
}

// Waits until the key (both keys of a pair) is released, reading the table
// afresh after every key event.
void wait_for_release(const KeyAction& action) {
    while (held(action)) wait_for_key_change();
}

void force_repaint() {
    editor.lastDrawnSelection = -1;
    paint_list();
}

// An edit that failed for a reason outside the value rules (the save cut
// short, a full disk, the file-size limit, ...) says why in one line in the
// bottom border, until the next key; the rest of the screen is as it would
// be. A refusal by the value rules says nothing.
void say_edit_failure() {
    const char* why = edit_failure_text();
    if (why[0] == '\0') return;
    paint_bottom_border(why);
    editor.failureShown = true;
}

void take_back_edit_failure() {
    if (!editor.failureShown) return;
    editor.failureShown = false;
    paint_bottom_border(nullptr);
}

// An edit refused because another program replaced the save says so
// instead of painting the list.
void perform(const KeyAction& action) {
    switch (action.kind) {
        case Kind::Navigate:
            action.navigate(*editor.current, editor.entryCount, editor.visibleRows);
            paint_list();
            break;
        case Kind::EditIfWritten:
            if (editor.mode != FieldList) break;
            if (action.edit()) {
                force_repaint();
            } else if (lastEditOutcome == WriteOutcome::Replaced) {
                show_save_replaced();
            }
            say_edit_failure();
            break;
        case Kind::Edit:
            if (editor.mode != FieldList) break;
            action.edit();
            if (lastEditOutcome == WriteOutcome::Replaced) {
                show_save_replaced();
            } else {
                force_repaint();
            }
            say_edit_failure();
            break;
        case Kind::Enter: descend(); break;
        case Kind::Escape: climb(); break;
    }
}

}  // namespace

// Escape on a note that covers the save list (a save that cannot be
// opened) only takes the note away: the player, told to go back, is
// already on the save list, and leaving the editor there would surprise.
bool only_uncovers(const KeyAction& action) {
    return action.kind == Kind::Escape && editor.listCovered && editor.mode == SaveList;
}

bool run_main_loop_pass() {
    bool anyHeld = false;
    for (const KeyAction& action : kKeyOrder) {
        if (!held(action)) continue;
        anyHeld = true;
        take_back_edit_failure();
        bool uncoverOnly = only_uncovers(action);
        uncover_list();
        if (!uncoverOnly) perform(action);
        wait_for_release(action);
    }
    return anyHeld;
}

void run_main_loop() {
    while (!editor.quitRequested) {
        if (!run_main_loop_pass()) wait_for_key_change();
    }
}

}  // namespace qvn
