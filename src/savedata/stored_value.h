// Stored values: four bytes at anchor + offset, little-endian, a signed
// 32-bit integer; and the six edit operations of the field list.
#pragma once

#include <cstdint>

#include "host/files.h"

namespace qvn {

// The save opened by the scan; open from the scan until Escape leaves the
// character list (or the no-characters exit).
extern HostFile openSave;
void close_open_save();

// The value at `position`; a byte that cannot be read counts as 0xFF.
int32_t read_value(HostFile file, int32_t position);

// The values at `count` positions, each exactly what read_value gives, in
// as few calls as their places allow: one read spanning them all when they
// lie close together. Every call reads the file: the editor keeps no copy
// of a value, so what another program wrote shows.
void read_values(HostFile file, const int32_t* positions, int count, int32_t* values);

// What a write did to the file.
enum class WriteOutcome {
    Written,   // all four bytes
    Refused,   // nothing changed: no file, or a value the rules refuse
    Failed,    // nothing changed: the value lies outside the file, or the
               // file could not be read or written (the bytes that went in
               // before the write failed were put back); why in lastWriteError
    Replaced,  // nothing written to the save: the open save is no longer the
               // file its path names (found before the write, or right after it)
    Damaged,   // the write failed and the bytes that went in could not all be
               // put back: the file holds part of the value; why in lastWriteError
};

// Why the last write Failed or left the file Damaged: the host's error
// code, or one of these.
constexpr int kWritePastTheEnd = -100;      // the value's bytes reach past the end of the save
constexpr int kWriteBeforeTheStart = -101;  // the value's place lies before the start of the save
extern int lastWriteError;

// Writes the four bytes of `value` at `position`, all or nothing. Fails
// unless all four bytes lie inside the file, and is Replaced when the open
// save is not (or, once written, no longer) the file its path names.
// `before`, where given, holds the four bytes just read whole at `position`
// (nothing written since), put back if the write stops short; without it
// they are read here first. That all four were read is what says they lie
// inside the file.
WriteOutcome write_value(HostFile file, int32_t position, int32_t value, const unsigned char* before = nullptr);

// What the last edit operation's write did; Refused also when the edit
// refused the value by the value rules without writing.
extern WriteOutcome lastEditOutcome;

// The one short line that says why the last edit Failed or left part of a
// value (Damaged), for the bottom border of the field list; "" after any
// other outcome.
const char* edit_failure_text();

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
