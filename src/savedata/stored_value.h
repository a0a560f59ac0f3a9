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

// Writes the four bytes of `value` at `position`. Refused (false, nothing
// written) unless all four bytes lie inside the file.
bool write_value(HostFile file, int32_t position, int32_t value);

// The position of the selected field of the selected character.
int32_t value_position();

// Each returns whether it wrote a value. Nothing happens off the field list.
bool decrement_by_one();
bool increment_by_one();
bool decrement_by_hundred();
bool increment_by_hundred();
bool set_to_zero();
bool set_to_maximum();

}  // namespace qvn
