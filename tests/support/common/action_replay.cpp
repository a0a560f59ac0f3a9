/*
 * Applies key codes straight to the editor's global state, then copies out what a test compares.
 * Both halves work on the same `editor`, so its screen and entry count must be set up, and
 * editor.current must point at a cursor, before a replay. A snapshot copies values, so it stays as
 * it was when later actions move the cursors.
 */
#include "support/common/action_replay.h"

#include "console/key_state.h"
#include "editor/editor_state.h"
#include "editor/navigation.h"
#include "editor/transitions.h"
#include "savedata/edit_rules.h"

namespace qvn::test {

void replay_actions(const std::vector<uint8_t>& actions) {
    for (uint8_t code : actions) {
        if (editor.quitRequested) return;
        // Looked up again for each code, since an earlier Enter or Escape may have made another
        // screen's cursor current.
        ListCursor& c = *editor.current;
        switch (code) {
            case kKeyUp: move_up(c, editor.entryCount, editor.visibleRows); break;
            case kKeyDown: move_down(c, editor.entryCount, editor.visibleRows); break;
            case kKeyPageUp: page_up(c, editor.entryCount, editor.visibleRows); break;
            case kKeyPageDown: page_down(c, editor.entryCount, editor.visibleRows); break;
            case kKeyHome: first_entry(c, editor.entryCount, editor.visibleRows); break;
            case kKeyEnd: last_entry(c, editor.entryCount, editor.visibleRows); break;
            case kKeyLeft: decrement_by_one(); break;
            case kKeyRight: increment_by_one(); break;
            case kKeyMinus: decrement_by_hundred(); break;
            case kKeyEquals: increment_by_hundred(); break;
            case kKeyLeftBracket: set_to_zero(); break;
            case kKeyRightBracket: set_to_maximum(); break;
            case kKeyEnter: descend(); break;
            case kKeyEscape: climb(); break;
            default: break;
        }
    }
}

EditorSnapshot snapshot(const TempInstall& install, const std::vector<std::string>& saveNames) {
    EditorSnapshot s{};
    s.mode = editor.mode;
    const ListCursor* cursors[4] = {&editor.saveListCursor, &editor.characterListCursor, &editor.categoryMenuCursor,
                                    &editor.fieldListCursor};
    for (int i = 0; i < 4; ++i) {
        s.cursors[i][0] = cursors[i]->top;
        s.cursors[i][1] = cursors[i]->row;
    }
    // Kept in the order of saveNames: two snapshots compare equal only if taken with the names in
    // the same order.
    for (const std::string& name : saveNames) s.saves.push_back(install.save_bytes(name));
    return s;
}

// With mode 3 and every cursor at the top this gives "screen 3, cursors 0/0 0/0 0/0 0/0";
// differing save bytes do not show in it.
std::string describe(const EditorSnapshot& s) {
    std::string text = "screen " + std::to_string(s.mode) + ", cursors";
    for (const auto& c : s.cursors) text += " " + std::to_string(c[0]) + "/" + std::to_string(c[1]);
    return text;
}

}  // namespace qvn::test
