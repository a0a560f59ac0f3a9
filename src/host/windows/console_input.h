// The console's input: the key records that ReadConsoleInputW gives, each
// press and release with its set-1 scan code, queued for the keyboard
// interrupt by the main thread while the main loop waits for a key.
#pragma once

#include <windows.h>

#include <cstdint>

#include "console/key_queue.h"

namespace qvn {

// The byte the keyboard interrupt takes for a KEY_EVENT_RECORD with these
// fields: the set-1 make code of a press, with bit 7 set for a release; -1
// when the record names no key. A cursor-block key (ENHANCED_KEY) carries
// the code of its keypad twin and so gives the same byte. A record without
// a scan code (one typed in by another program) is known by its virtual-key
// code where that is one of the editor's keys.
int key_record_byte(uint16_t scanCode, uint16_t virtualKey, bool keyDown);

// The keys queued as held, by make code: what a lost focus releases.
struct HeldKeys {
    bool held[128] = {};
};

// Appends a key record's press or release byte to `queue`. A lost
// focus queues the release of every held key (their key-up records go to
// another window). Returns true for a changed buffer size, which asks for a
// full redraw. Apart from the wait, so that a test can feed records directly.
bool queue_input_record(KeyQueue& queue, HeldKeys& keys, const INPUT_RECORD& record);

}  // namespace qvn
