// The lines under the save list and the character list that say what their
// tables had no room for.
#pragma once

namespace qvn {

// How many saves were left out of the save list and why, e.g. "3 saves not
// listed: path longer than 255 characters"; "" when none was.
const char* left_out_note();

// How many characters the table had no room for, e.g. "50 characters not
// listed: the list holds 100"; "" when none was left out.
const char* left_out_characters_note();

}  // namespace qvn
