// The screen transitions of Enter and Escape: the stack save list ->
// character list -> category menu -> field list.
#pragma once

#include <cstdint>

#include "editor/editor_state.h"

namespace qvn {

// Makes `mode` the current screen, with `cursor` and `count` entries (and
// the visible rows they give), drawn in full by the next paint. Also used
// by the tests to set up a screen as a transition leaves it.
void enter_screen(ScreenMode mode, ListCursor& cursor, int32_t count);

// Enter: opens the selected save, character or category. Nothing on the
// field list, and nothing on an empty save list.
void descend();

// Escape: back one screen; on the save list, requests the end of the run.
void climb();

// Draws the list again over the message that covers it (a save that could
// not be opened or read, or one replaced by another program), if one does.
void uncover_list();

// On the field list: another program has replaced the open save, so the
// edit was refused. Says so inside the frame, over the list, until the next key.
void show_save_replaced();

// The line shown while a save is scanned.
constexpr const char kScanningLine[] = "Scanning file for valid (hopefully) characters...";

}  // namespace qvn
