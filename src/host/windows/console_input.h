// The console's input: the key records that ReadConsoleInputW gives, each
// press and release with its set-1 scan code, played to the keyboard
// interrupt by a reader thread of its own.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qvn {

// The byte the keyboard interrupt takes for a KEY_EVENT_RECORD with these
// fields: the set-1 make code of a press, with bit 7 set for a release; -1
// when the record names no key. A cursor-block key (ENHANCED_KEY) carries
// the code of its keypad twin and so gives the same byte. A record without
// a scan code (one typed in by another program) is known by its virtual-key
// code where that is one of the editor's keys.
int key_record_byte(uint16_t scanCode, uint16_t virtualKey, bool keyDown);

// The keys the console has reported held, by make code.
struct HeldKeys {
    bool held[128] = {};
};

// Passes a key record to keyboard_interrupt as its press or release byte. A
// lost focus releases every held key (their key-up records go to another
// window); a changed buffer size asks for a full redraw. Apart from the
// reader thread, so that a test can feed records directly.
void handle_input_record(HeldKeys& keys, const INPUT_RECORD& record);

// Starts the reader thread on windowsConsole.input; false when it could not
// be started. The thread sleeps until input or the stop request arrives.
bool start_console_reader();

// Stops the reader thread and waits for it.
void stop_console_reader();

}  // namespace qvn
