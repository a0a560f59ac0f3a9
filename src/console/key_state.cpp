// The keyboard state table and the keyboard handler that keeps it: one flag
// per set-1 scan code, set by a make code and cleared by a break code. The
// host's key reader plays the handler; the main loop polls the table, and
// waits on its change counter instead of spinning when nothing is held.
#include "console/key_state.h"

#include <condition_variable>
#include <mutex>

#include "console/screen.h"
#include "host/terminal.h"

namespace qvn {

KeyState keyState;

namespace {

// The main loop waits for a change of the table on a condition variable
// rather than with std::atomic::wait: where the platform has no futex
// (Windows), libstdc++ 12 checks the value outside its lock before it
// sleeps, so a change in between is missed and a key press with it.
std::mutex changeLock;
std::condition_variable changeSignal;

void bump_changes() {
    {
        std::lock_guard<std::mutex> hold(changeLock);
        keyState.changes.fetch_add(1);
    }
    changeSignal.notify_all();
}

}  // namespace

void keyboard_interrupt(uint8_t scanByte) {
    // A byte with bit 7 set is a release; the prefixes 0xE0 and 0xE1 are
    // therefore releases of entries 96 and 97, and need nothing else.
    if (scanByte & 0x80) {
        keyState.keys[scanByte & 0x7F].store(0);
    } else {
        keyState.keys[scanByte].store(1);
    }
    bump_changes();
}

bool key_is_tested(int code) {
    switch (code) {
        case kKeyEscape: case kKeyMinus: case kKeyEquals: case kKeyLeftBracket: case kKeyRightBracket:
        case kKeyEnter: case kKeyHome: case kKeyUp: case kKeyPageUp: case kKeyKeypadMinus: case kKeyLeft:
        case kKeyRight: case kKeyKeypadPlus: case kKeyEnd: case kKeyDown: case kKeyPageDown:
            return true;
        default:
            return false;
    }
}

void install_keyboard() {
    host_start_keyboard();
    // Cleared after the keyboard is taken, in that order: a press
    // that came in between is forgotten.
    for (std::atomic<uint32_t>& key : keyState.keys) key.store(0);
    bump_changes();
    host_key_table_cleared();
}

void restore_keyboard() { host_stop_keyboard(); }

bool key_held(int code) {
    bool held = keyState.keys[code & 0x7F].load() != 0;
    host_key_tested(code & 0x7F, held);
    return held;
}

void wait_for_key_change(uint32_t seenChanges) {
    show_screen();
    std::unique_lock<std::mutex> hold(changeLock);
    changeSignal.wait(hold, [seenChanges] { return keyState.changes.load() != seenChanges; });
}

void wake_key_waiters() { bump_changes(); }

}  // namespace qvn
