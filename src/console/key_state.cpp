// The keyboard state table and the keyboard handler that keeps it: one flag
// per set-1 scan code, set by a make code and cleared by a break code. The
// host turns its input into those bytes and queues them (console/key_queue);
// the main loop's wait plays them to the handler one at a time, so every key
// event reaches the table only after the loop has finished with the one
// before, as on a PC whose loop is always faster than the keyboard.
#include "console/key_state.h"

#include "console/key_queue.h"
#include "console/screen.h"
#include "host/terminal.h"

namespace qvn {

KeyState keyState;

namespace {

// The events read and not yet played, and where more come from.
KeyQueue queue;
KeySource source = host_wait_for_keys;

}  // namespace

void keyboard_interrupt(uint8_t scanByte) {
    // A byte with bit 7 set is a release; the prefixes 0xE0 and 0xE1 are
    // therefore releases of entries 96 and 97, and need nothing else.
    if (scanByte & 0x80) {
        keyState.keys[scanByte & 0x7F].store(0);
    } else {
        keyState.keys[scanByte].store(1);
    }
}

void install_keyboard() {
    host_start_keyboard();
    // Cleared after the keyboard is taken, in that order: a press that came
    // in between is forgotten. Keys the host read meanwhile are still in its
    // hands, not yet queued, and so are played after the clear.
    for (std::atomic<uint32_t>& key : keyState.keys) key.store(0);
    clear_key_queue(queue);
}

void restore_keyboard() { host_stop_keyboard(); }

bool key_held(int code) { return keyState.keys[code & 0x7F].load() != 0; }

void wait_for_key_change() {
    if (key_queue_empty(queue)) {
        show_screen();
        source(queue);
    }
    uint8_t byte;
    if (!pop_key_byte(queue, &byte)) return;
    // Behind the note to enlarge the window no key acts: a press or a
    // repeat is dropped, not kept for later; a release still clears its
    // entry, so that no key stays held.
    if ((byte & 0x80) == 0 && host_screen_hidden()) return;
    keyboard_interrupt(byte);
}

void set_key_source(KeySource newSource) {
    source = newSource;
    clear_key_queue(queue);
}

}  // namespace qvn
