// The lines under the save list and the character list that say what their
// tables had no room for, and the line an empty save list shows instead of
// its first save.
#pragma once

namespace qvn {

// How many saves were left out of the save list and why, e.g. "3 saves not
// listed: path longer than 255 characters"; "" when none was.
const char* left_out_note();

// How many characters the table had no room for, e.g. "50 characters not
// listed: the list holds 100"; "" when none was left out.
const char* left_out_characters_note();

// The line in the list area of an empty save list: "The save folder holds
// no .sav file." when the folder holds none at all; "" when saves are
// listed, or left out (the note under the list says why).
const char* empty_save_list_line();

}  // namespace qvn
