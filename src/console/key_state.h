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

// Whether the main loop tests the entry `code` (one of the codes above).
bool key_tested_by_editor(int code);

struct KeyState {
    std::atomic<uint32_t> keys[kKeyCount];
    // Bumped (and notified) by every change of the table, so a reader can
    // wait for a change instead of spinning.
    std::atomic<uint32_t> changes;
    // Bumped (and notified) by every test the main loop makes, so the host
    // can hold back a tap's release until the press has been seen; also by
    // install_keyboard once it has cleared the table, so the host plays no
    // key before that.
    std::atomic<uint32_t> tests;
    // What the main loop's last test of each entry found (kSeenHeld or
    // kSeenFree); the host's key reader resets it to kSeenNothing before it
    // changes the entry, and so learns when the change has been seen.
    std::atomic<uint32_t> seen[kKeyCount];
};

constexpr uint32_t kSeenNothing = 0;
constexpr uint32_t kSeenHeld = 1;
constexpr uint32_t kSeenFree = 2;

extern KeyState keyState;

// One byte from the keyboard: bit 7 set is a release of (byte & 0x7F),
// otherwise a press of byte. 0xE0 is therefore a release of entry 96.
void keyboard_interrupt(uint8_t scanByte);

// Releases every key that is held, as if each had been let go: the host
// calls it where the key releases cannot have reached it.
void release_all_keys();

// Takes the keyboard for the editor (raw terminal, key reader) and clears
// the table; restore_keyboard gives the keyboard back as it was.
void install_keyboard();
void restore_keyboard();

// The main loop's test: reads the entry afresh, and records in `seen` and
// `tests` that it has looked.
bool key_held(int code);

// Waits until the table changes after `seenChanges` (a value of
// keyState.changes read before the test that found nothing). Shows the
// screen first, so all that was drawn is visible while waiting.
void wait_for_key_change(uint32_t seenChanges);

// Ends a wait_for_key_change without a key change, so that the screen is
// shown again (the host calls it after the terminal was resized).
void wake_key_waiters();

}  // namespace qvn
