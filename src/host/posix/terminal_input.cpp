// The key input: poll, read, decode (key_decoder.h), queue, all on the main
// thread and only while the key queue is empty. It blocks in poll while no
// key comes, so an idle editor costs nothing; a lone ESC is resolved by a
// short poll timeout, a paste or a string whose end never comes by a longer
// one.
#include "host/posix/terminal_input.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "console/key_queue.h"
#include "console/key_state.h"
#include "host/posix/process_signals.h"
#include "host/posix/wake_pipe.h"
#include "host/terminal.h"

namespace qvn {

namespace {

// The queue room that decoding one more byte may need at most: a byte
// completes up to two events, a tap is two bytes, and a focus-out (or a
// legacy key where the kitty event types were confirmed) releases every
// held key.
constexpr int kRoomPerInputByte = 2 * kKeyEventsPerByte + kKeyCount;

struct KeyInput {
    int input = -1;
    bool endProcessAtEnd = false;
    const std::atomic<bool>* rawKeyboard = nullptr;  // KeyInputOptions::rawKeyboard
    KeyDecoder decoder = {};
    bool held[kKeyCount] = {};       // keys queued as held: what a focus-out releases
    bool plainHeld[kKeyCount] = {};  // held by a press without an event type (KeyEventType::PlainPress)
    // Bytes read (or kept from the start) and not yet decoded: a read gives
    // at most this many, and they are decoded as the queue has room.
    uint8_t pending[kKeptInputSize] = {};
    int pendingFirst = 0;
    int pendingCount = 0;
    bool pendingRaw = false;           // the pending bytes are the keyboard's own scan codes
    bool readEnded = true;             // the decoder was told that the last read's bytes are all fed
    WakePipe wake;                     // ends the poll: a resize, a stop, a continue
    int repeatGatherMilliseconds = 0;  // KeyInputOptions::repeatGatherMilliseconds
    // What the bytes of the last read have given so far: a repeat of a held
    // key, and anything else.
    bool repeatRead = false;
    bool otherRead = false;
    bool running = false;
    std::atomic<bool> ended{false};
    std::atomic<bool> resetForm{false};  // reset_key_input_form was called
};

KeyInput input;

void queue_make(KeyQueue& queue, int code) {
    push_key_byte(queue, static_cast<uint8_t>(code));
    input.held[code] = true;
}

void queue_break(KeyQueue& queue, int code) {
    push_key_byte(queue, static_cast<uint8_t>(code | 0x80));
    input.held[code] = false;
    input.plainHeld[code] = false;
}

// The keys let go where the terminal does not report it: the release of
// each key marked in `keys` (input.held, or input.plainHeld), in the order
// of the codes.
void release_keys(KeyQueue& queue, const bool (&keys)[kKeyCount]) {
    for (int code = 0; code < kKeyCount; ++code) {
        if (keys[code]) queue_break(queue, code);
    }
}

// A terminal that confirmed the kitty event types sends a legacy key after
// all: a key in a form that only reports presses (a lone ESC, a plain
// byte, SS3, rxvt's forms), or a key without an event type pressed again
// while it is held, which such a terminal sends for a second tap or a
// repeat. Its keys without an event type are taps from here on, and those
// it held so far are let go: no release of theirs will come, and a key
// left held would keep the main loop waiting for ever. Keys held by an
// explicit press are the terminal's to release.
bool legacy_key_after_confirmation(const KeyEvent& event) {
    if (!input.decoder.eventTypesConfirmed) return false;
    return event.type == KeyEventType::Tap ||
           (event.type == KeyEventType::PlainPress && input.plainHeld[event.code & 0x7F]);
}

void queue_event(KeyQueue& queue, KeyEvent event) {
    int code = event.code & 0x7F;
    if (legacy_key_after_confirmation(event)) {
        input.decoder.eventTypesConfirmed = false;
        release_keys(queue, input.plainHeld);
        if (event.type == KeyEventType::PlainPress) event.type = KeyEventType::Tap;
    }
    bool again = event.type == KeyEventType::Repeat || event.type == KeyEventType::Press ||
                 event.type == KeyEventType::PlainPress;
    if (again && input.held[code]) {  // a repeat, or win32-input-mode's key-down of a held key
        input.repeatRead = true;
    } else {
        input.otherRead = true;
    }
    switch (event.type) {
        case KeyEventType::Press:
        case KeyEventType::Repeat:  // stores 1 again, also for a key that is up
            queue_make(queue, code);
            break;
        case KeyEventType::PlainPress:
            queue_make(queue, code);
            input.plainHeld[code] = true;
            break;
        case KeyEventType::Release: queue_break(queue, code); break;
        case KeyEventType::Tap:
            queue_make(queue, code);
            queue_break(queue, code);
            break;
        case KeyEventType::KittyFlags:
            // The flags in force from here on: keys that come after this
            // answer are sent in the form it says.
            input.decoder.eventTypesConfirmed = (event.flags & kKittyReportEventTypes) != 0;
            break;
        case KeyEventType::FocusOut: release_keys(queue, input.held); break;
        case KeyEventType::FocusIn:
        case KeyEventType::Attributes: break;
    }
}

// After a stop or a continue: the keys typed meanwhile, and the releases
// of those held before, never come in kitty form.
void take_form_reset(KeyQueue& queue) {
    if (!input.resetForm.exchange(false)) return;
    change_key_decoder_form(input.decoder, false);
    release_keys(queue, input.held);
}

// A byte of the keyboard itself (a Linux console in K_RAW), queued as it
// is: the byte keyboard_interrupt takes, prefixes included.
void queue_scan_code(KeyQueue& queue, uint8_t byte) {
    if ((byte & 0x80) == 0 && input.held[byte]) {
        input.repeatRead = true;
    } else {
        input.otherRead = true;  // a prefix, a release, a press
    }
    push_key_byte(queue, byte);
    input.held[byte & 0x7F] = (byte & 0x80) == 0;
}

// Decodes pending bytes while the queue has room for what one more may give,
// and ends the read once its last byte is decoded.
void decode_pending(KeyQueue& queue) {
    KeyEvent events[kKeyEventsPerByte];
    while (input.pendingCount > 0 && key_queue_room(queue) >= kRoomPerInputByte) {
        uint8_t byte = input.pending[input.pendingFirst];
        ++input.pendingFirst;
        --input.pendingCount;
        if (input.pendingRaw) {
            queue_scan_code(queue, byte);
            continue;
        }
        int n = decode_key_byte(input.decoder, byte, events);
        for (int e = 0; e < n; ++e) queue_event(queue, events[e]);
    }
    if (input.pendingCount > 0) return;
    input.pendingFirst = 0;
    if (input.readEnded || key_queue_room(queue) < kRoomPerInputByte) return;
    input.readEnded = true;
    if (!input.pendingRaw && end_key_read(input.decoder, events) == 1) queue_event(queue, events[0]);
}

// The terminal is gone (end of input, or a read error): the editor ends as
// it does on a hang-up.
void end_of_input() {
    input.ended.store(true);
    if (input.endProcessAtEnd) end_by_signal(SIGHUP);
}

}  // namespace

bool start_key_input(const KeyInputOptions& options) {
    if (input.running) return true;
    if (!open_wake_pipe(input.wake)) return false;
    input.input = options.input;
    input.endProcessAtEnd = options.endProcessAtEnd;
    input.rawKeyboard = options.rawKeyboard;
    input.decoder = make_key_decoder(options.eventTypesConfirmed);
    std::memset(input.held, 0, sizeof input.held);
    std::memset(input.plainHeld, 0, sizeof input.plainHeld);
    input.pendingFirst = 0;
    input.pendingRaw = false;  // the kept bytes came before the keyboard was taken
    input.repeatGatherMilliseconds = options.repeatGatherMilliseconds;
    input.repeatRead = false;
    input.otherRead = true;  // the kept bytes
    input.pendingCount = options.keptCount < kKeptInputSize ? options.keptCount : kKeptInputSize;
    input.readEnded = false;  // the kept bytes count as one read
    if (input.pendingCount > 0) std::memcpy(input.pending, options.kept, static_cast<size_t>(input.pendingCount));
    input.ended.store(false);
    input.resetForm.store(false);
    input.running = true;
    return true;
}

// The signal watcher may still wake the input (reset_key_input_form): the
// keyboard's stop ends the watcher first.
void stop_key_input() {
    if (!input.running) return;
    input.running = false;
    close_wake_pipe(input.wake);
}

bool key_input_ended() { return input.ended.load(); }

void reset_key_input_form() {
    input.resetForm.store(true);
    wake(input.wake);
}

void wake_key_input() { wake(input.wake); }

void host_wait_for_keys(KeyQueue& queue) {
    if (!input.running) return;
    for (;;) {
        take_form_reset(queue);
        decode_pending(queue);
        if (!key_queue_empty(queue) || input.ended.load()) return;
        if (input.pendingCount > 0) continue;
        pollfd fds[2] = {{input.wake.read, POLLIN, 0}, {input.input, POLLIN, 0}};
        if (input.repeatRead && !input.otherRead && !key_decoder_pending(input.decoder)) {
            input.repeatRead = false;
            if (poll(fds, 1, input.repeatGatherMilliseconds) != 0) continue;  // woken, or a signal
        }
        int ready = poll(fds, 2, key_decoder_wait_milliseconds(input.decoder));
        if (ready < 0) {
            if (errno == EINTR) continue;
            end_of_input();
            return;
        }
        if (ready == 0) {
            KeyEvent event[1];
            if (decode_key_timeout(input.decoder, event) == 1) queue_event(queue, event[0]);
            continue;
        }
        if (fds[0].revents != 0) {
            // A resize or a stop or continue: the screen is shown again,
            // after the releases a stop or a continue gives.
            drain_wake_pipe(input.wake);
            take_form_reset(queue);
            if (key_queue_empty(queue)) return;
            continue;
        }
        if (fds[1].revents == 0) continue;
        // The form of the bytes, taken before they are read: a stop gives
        // K_RAW back before it flushes the input.
        bool raw = input.rawKeyboard != nullptr && input.rawKeyboard->load();
        ssize_t n = read(input.input, input.pending, sizeof input.pending);
        if (n > 0) {
            input.pendingCount = static_cast<int>(n);
            input.pendingRaw = raw;
            input.readEnded = false;
            input.repeatRead = false;
            input.otherRead = false;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            end_of_input();
            return;
        }
    }
}

}  // namespace qvn
