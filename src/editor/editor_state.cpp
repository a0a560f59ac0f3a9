// The one record of the running editor and its first values.
#include "editor/editor_state.h"

namespace qvn {

EditorState editor;

void init_editor_state() {
    editor.mode = SaveList;
    editor.lastDrawnMode = kNotDrawn;
    editor.saveListCursor = {0, 1};
    editor.characterListCursor = {0, 1};
    editor.categoryMenuCursor = {0, 1};
    editor.fieldListCursor = {0, 1};
    editor.current = &editor.saveListCursor;
    editor.entryCount = 0;
    editor.visibleRows = 0;
    editor.lastDrawnSelection = 0;  // no cursor sums to 0, so the first paint draws all
    editor.quitRequested = false;
    editor.fieldTable = nullptr;
    editor.listCovered = false;
    editor.failureShown = false;
}

}  // namespace qvn
