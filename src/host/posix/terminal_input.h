// The key input: the terminal read for the main loop, its bytes decoded
// (key_decoder.h) and queued for the keyboard interrupt.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/posix/key_decoder.h"

namespace qvn {

// The main thread's own reading of the terminal, done when the main loop's
// wait finds the key queue empty (host_wait_for_keys). It polls the
// terminal and its wake pipe, reads, decodes and appends each event to the
// queue: a press or a repeat as the key's make code, a release
// as its break code, a tap (a key whose release the terminal does not
// report) as both. It keeps the keys it has queued as held, so that a
// focus-out, a stop or a continue (whose releases went elsewhere) become
// their releases. The form of the keys follows the terminal's answers to
// the kitty flags query as they come in the input.

// Bytes kept for the input: those that came while the start-up queries
// waited for their answers.
constexpr int kKeptInputSize = 4096;

// How long a held key's repeats are left to gather (KeyInputOptions): at
// 30 repeats a second, a read for every four or five of them; the key's
// release is seen at most this late.
constexpr int kRepeatGatherMilliseconds = 150;

struct KeyInputOptions {
    int input = -1;                    // descriptor the key bytes come from
    bool eventTypesConfirmed = false;  // kitty event types in force at the start (until an answer says otherwise)
    const uint8_t* kept = nullptr;     // bytes read before the input started, decoded first
    int keptCount = 0;
    bool endProcessAtEnd = false;  // end of input ends the process as a hang-up does
    // While this holds true (a Linux console's keyboard in K_RAW), every
    // byte read is a set-1 scan code and goes to the keyboard interrupt as
    // it is, undecoded.
    const std::atomic<bool>* rawKeyboard = nullptr;
    // After a read that gave nothing but repeats of keys already held, the
    // terminal is read again only this long after (a resize, a stop or a
    // continue still ends the wait at once), so that a key held down wakes
    // the editor a few times a second rather than at every repeat. Such a
    // repeat changes nothing; what comes meanwhile (the key's release,
    // another key) is read then, in order.
    int repeatGatherMilliseconds = kRepeatGatherMilliseconds;
};

// Takes the input for the editor; false (errno set) when its wake pipe
// cannot be made.
bool start_key_input(const KeyInputOptions& options);
void stop_key_input();

// True once the input found its end (or a read error). Where the process
// does not end then, host_wait_for_keys returns at once from then on.
bool key_input_ended();

// The terminal was given back (a stop) or taken again (a continue): before
// it decodes the next bytes, the input releases every held key (their
// releases went elsewhere) and takes keys as legacy taps again until the
// terminal's next answer to the flags query says otherwise (keys typed
// while stopped come in legacy form). Called from the signal watcher: it
// only sets a flag and wakes the main thread's poll.
void reset_key_input_form();

// Ends the main thread's wait for input without a key, so that the screen
// is shown again (a resize). Called from the signal watcher.
void wake_key_input();

}  // namespace qvn
