// The six edit operations of the field list and the positions of the
// values they edit.
#pragma once

#include <cstdint>

#include "savedata/stored_value.h"

namespace qvn {

// What the last edit operation's write did; Refused also when the edit
// refused the value by the value rules without writing.
extern WriteOutcome lastEditOutcome;

// The position of field `field` (an index into the field table) of the
// selected character, and of the selected field; -1 where there is no such
// value.
int32_t field_value_position(int32_t field);
int32_t value_position();

// Each returns whether it changed the file (a value written, or part of one
// left by a failed write), so that the list is painted anew. Each reads the
// edited value's four bytes once before it writes; the repaint reads the
// values the list shows from the file again.
// Nothing happens off the field list.
bool decrement_by_one();
bool increment_by_one();
bool decrement_by_hundred();
bool increment_by_hundred();
bool set_to_zero();
bool set_to_maximum();

}  // namespace qvn
