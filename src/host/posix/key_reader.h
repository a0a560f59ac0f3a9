// The key reader: a thread that reads the terminal's input, decodes it and
// plays the keyboard interrupt with the events, as the only writer of the
// key table. A tap (a key whose release the terminal does not report) is
// played as a press and a release. No press or release is lost or doubled,
// whatever its form: a release waits until the main loop has seen the press,
// and the next press of the same key until it has seen the release. The
// form of the keys follows the terminal's answers to the kitty flags query
// as they come in the input; a focus-out releases every held key, and the
// terminal's repeats of a key that was released press nothing. Nothing
// is played before the key table has been cleared for the editor
// (install_keyboard clears it after the start), so keys typed during the
// start are not cleared away.
#pragma once

#include <cstdint>

namespace qvn {

// Bytes kept for the reader: those that came while the start-up queries
// waited for their answers.
constexpr int kKeptInputSize = 4096;

struct KeyReaderOptions {
    int input;             // descriptor the key bytes come from
    bool kitty;            // kitty event types in force at the start (until an answer says otherwise)
    const uint8_t* kept;   // bytes read before the reader started
    int keptCount;
    bool endProcessAtEnd;  // end of input ends the process as a hang-up does
    int signals;           // signalfd of the process signals, taken by the reader's signal watcher; or -1
};

// Starts the reader thread; false when it could not be started.
bool start_key_reader(const KeyReaderOptions& options);

// Stops the reader thread and waits for it; nothing is read after this.
void stop_key_reader();

// True once the reader found the end of its input (or a read error).
bool key_reader_ended();

// The terminal was given back (a stop) or taken again (a continue): before
// it decodes the next bytes, the reader releases every held key (their
// releases went elsewhere) and takes keys as legacy taps again until the
// terminal's next answer to the flags query says otherwise (keys typed
// while stopped come in legacy form). Called from the signal watcher.
void reset_key_reader_form();

// What the main loop's last test of an entry found, as host_key_tested
// marked it for the reader. The reader clears a mark (forget_key_seen)
// before it changes the entry; a test of the main loop that plays the
// reader's part itself with keyboard_interrupt does the same, and waits for
// the mark to learn that the loop has looked.
enum class KeySeen : uint32_t { Nothing, Held, Free };
KeySeen key_seen(int code);
void forget_key_seen(int code);

}  // namespace qvn
