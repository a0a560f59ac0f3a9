// The keyboard state table: one flag per set-1 scan code, 1 while the key is
// held. The host's key reader plays the keyboard interrupt and is the only
// writer; the main loop is the only reader.
#pragma once

#include <atomic>
#include <cstdint>

namespace qvn {

constexpr int kKeyCount = 128;

// Scan codes (set 1 make codes) of the keys the editor tests.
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
    // Bumped (and notified) by every change of the table, so a reader can
    // wait for a change instead of spinning.
    std::atomic<uint32_t> changes;
};

extern KeyState keyState;

// True for the keys above, the only ones the main loop ever tests.
bool key_is_tested(int code);

// One byte from the keyboard: bit 7 set is a release of (byte & 0x7F),
// otherwise a press of byte. 0xE0 is therefore a release of entry 96.
void keyboard_interrupt(uint8_t scanByte);

// Takes the keyboard for the editor (raw terminal, key reader) and clears
// the table; restore_keyboard gives the keyboard back as it was.
void install_keyboard();
void restore_keyboard();

// The main loop's test: reads the entry afresh, and tells the host what it
// found (the host may hold back the entry's next change until then).
bool key_held(int code);

// Waits until the table changes after `seenChanges` (a value of
// keyState.changes read before the test that found nothing). Shows the
// screen first, so all that was drawn is visible while waiting.
void wait_for_key_change(uint32_t seenChanges);

// Ends a wait_for_key_change without a key change, so that the screen is
// shown again (the host calls it after the terminal was resized).
void wake_key_waiters();

}  // namespace qvn
