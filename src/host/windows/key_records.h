// Console key records as keyboard bytes: the set-1 make code of a press, the
// make code with bit 7 set for a release.
#pragma once

#include <cstdint>

namespace qvn {

// The byte for a KEY_EVENT_RECORD with these fields, or -1 when the record
// names no key. The scan code is the set-1 make code; a cursor-block key
// (ENHANCED_KEY) carries the code of its keypad twin and so gives the same
// byte. A record without a scan code (one typed in by another program) is
// known by its virtual-key code where that is one of the editor's keys.
int key_record_byte(uint16_t scanCode, uint16_t virtualKey, bool keyDown);

}  // namespace qvn
