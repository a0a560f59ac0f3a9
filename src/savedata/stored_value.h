// Stored values: four bytes at anchor + offset, little-endian, a signed
// 32-bit integer, read and written in the open save.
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

// The four bytes at `position`, as read_value reads them; true when all
// four were read. value_of_bytes is the value they hold.
bool read_value_bytes(HostFile file, int32_t position, unsigned char bytes[4]);
int32_t value_of_bytes(const unsigned char bytes[4]);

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

// Why the four bytes at `position` could not all be read, right after the
// read that came short: kWriteBeforeTheStart for a position before the
// save, the host's error, or kWritePastTheEnd where the file ended first.
int value_read_error(int32_t position);

// Writes the four bytes of `value` at `position`, all or nothing. Fails
// unless all four bytes lie inside the file, and is Replaced when the open
// save is not (or, once written, no longer) the file its path names.
// `before`, where given, holds the four bytes just read whole at `position`
// (nothing written since), put back if the write stops short; without it
// they are read here first. That all four were read is what says they lie
// inside the file.
WriteOutcome write_value(HostFile file, int32_t position, int32_t value, const unsigned char* before = nullptr);

}  // namespace qvn
