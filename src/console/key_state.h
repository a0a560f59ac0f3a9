// The keyboard state table: one flag per set-1 scan code, 1 while the key is
// held. keyboard_interrupt is its only writer and the main loop its only
// reader; the interrupt is played only from the main loop's wait, one queued
// key event a wait, so the table changes only while the loop waits.
#pragma once

#include <atomic>
#include <cstdint>

namespace qvn {

struct KeyQueue;

constexpr int kKeyCount = 128;

// Scan codes (set 1 make codes) of the keys the editor tests; the main loop's
// key order (main_loop.cpp) is the one list of which it tests and when.
enum ScanCode : uint8_t {
    kKeyEscape = 0x01,
    kKeyMinus = 0x0C,
    kKeyEquals = 0x0D,
    kKeyLeftBracket = 0x1A,
    kKeyRightBracket = 0x1B,
    kKeyEnter = 0x1C,
    kKeyHome = 0x47,
    kKeyUp = 0x48,
    kKeyPageUp = 0x49,
    kKeyKeypadMinus = 0x4A,
    kKeyLeft = 0x4B,
    kKeyRight = 0x4D,
    kKeyKeypadPlus = 0x4E,
    kKeyEnd = 0x4F,
    kKeyDown = 0x50,
    kKeyPageDown = 0x51,
};

struct KeyState {
    std::atomic<uint32_t> keys[kKeyCount];
};

extern KeyState keyState;

// One byte from the keyboard: bit 7 set is a release of (byte & 0x7F),
// otherwise a press of byte. 0xE0 is therefore a release of entry 96.
void keyboard_interrupt(uint8_t scanByte);

// Takes the keyboard for the editor (raw terminal or console input) and
// clears the table; restore_keyboard gives the keyboard back as it was.
void install_keyboard();
void restore_keyboard();

// The main loop's test: reads the entry afresh.
bool key_held(int code);

// The main loop's wait, idle or for a release: plays exactly one queued key
// event to keyboard_interrupt and returns. When none is queued it first
// shows the screen, so all that was drawn is visible while it waits, and
// asks its key source for more, which blocks until input comes. It returns
// without playing anything when the source wakes it to show the screen
// again (a resize).
void wait_for_key_change();

// A source of key events: appends the events it reads to `queue`, blocking
// until there is at least one, or returns with none added when the screen
// must be shown again. The wait's source is the host's host_wait_for_keys
// (host/terminal.h) unless another is set.
using KeySource = void (*)(KeyQueue& queue);

// The wait's source from here on (a test's keyboard; host_wait_for_keys to
// put the host back), with nothing left queued from the one before.
void set_key_source(KeySource source);

}  // namespace qvn
