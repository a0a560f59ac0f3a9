// The terminal session: the terminal as the editor holds it, reached only
// through these calls. The termios found at the start and the editor's raw
// mode, the modes the editor sets (through one table, undone in reverse),
// the writes to the terminal and the output lock. Everything a signal
// handler calls is async-signal-safe, and undoes each mode once, whoever
// gets there first.
#pragma once

#include <atomic>
#include <cstdint>

namespace qvn {

// The modes the editor sets on the terminal, as bits, in the order they are
// set up; they are undone in the reverse order.
enum TerminalModeBit : uint32_t {
    kModeRawKeyboard = 1u << 0,      // a Linux virtual console's keyboard in K_RAW: its own scan codes
    kModeAlternateScreen = 1u << 1,  // alternate screen (colours reset when it is left)
    kModeCursorHidden = 1u << 2,
    kModeKittyFlags = 1u << 3,      // kitty keyboard flags pushed (on the alternate screen)
    kModeWin32Input = 1u << 4,      // win32-input-mode
    kModeFocusEvents = 1u << 5,     // focus events
    kModeBracketedPaste = 1u << 6,  // bracketed paste: a paste comes marked, and is dropped
};
// The modes that belong to the alternate screen, undone before a closing
// message; the raw keyboard stays the editor's until the end of the run.
constexpr uint32_t kKeyboardModes = kModeKittyFlags | kModeWin32Input | kModeFocusEvents | kModeBracketedPaste;
constexpr uint32_t kAllModes = kModeRawKeyboard | kModeAlternateScreen | kModeCursorHidden | kKeyboardModes;

// ---- Taking the terminal.

// Takes `input` and `output` as the terminal: saves the termios found and,
// where the input is a terminal, puts the editor's raw mode on it and looks
// whether it is a Linux virtual console. Returns whether the input is a
// terminal (a test starts the keyboard on a pipe: no raw mode then, and no
// keyboard modes).
bool open_terminal_session(int input, int output);
int terminal_input_fd();
int terminal_output_fd();

// Whether the input is a Linux virtual console (KDGKBMODE works on it).
bool input_is_linux_console();
// While true, the console's keyboard is in K_RAW: every byte read is one
// of its scan codes. For the key input, which reads it at each read.
const std::atomic<bool>& raw_keyboard_taken();

// The answers to the start-up queries: whether the kitty flags query was
// answered (the kitty flags are pushed only then), and whether any query
// was (the exit's query is sent only then).
void note_start_answers(bool kittyProtocolAnswered, bool queryAnswered);
bool start_query_answered();

// The keyboard is the editor's from host_start_keyboard to
// host_stop_keyboard; returns what it was before.
bool note_keyboard_started(bool started);
bool keyboard_started();

// A closing message is on the normal screen.
void note_closing_message_shown();
bool closing_message_shown();
bool in_alternate_screen();

// ---- Termios.

// Puts the editor's raw mode back on the terminal and notes it for
// restore_termios. False when the terminal refuses it.
bool enter_raw_termios();
// Whether the terminal is in the editor's raw mode now.
bool raw_termios_set();
// Puts the saved termios back, if it was changed; input not yet read is
// discarded, so nothing typed is left for the shell. `drainOutput` waits
// for the output to reach the terminal first (not from a signal handler).
// Async-signal-safe. Returns whether it was changed.
bool restore_termios(bool drainOutput);

// ---- Writes and modes.

// Writes all bytes to the terminal, going on after interruptions and short
// writes. False when the terminal is gone. Async-signal-safe.
bool write_terminal(const char* bytes, int count);

// Enters the given modes that are not set, in the order of TerminalModeBit;
// the raw keyboard only on a Linux virtual console, the keyboard modes only
// where the input is a terminal, the kitty flags only where it answered the
// kitty flags query. Run at the start, and again to take the terminal back
// after the modes were undone. False when the terminal is gone.
// `withoutWaiting` as for the undo below.
bool enter_terminal_modes(uint32_t modes = kAllModes, bool withoutWaiting = false);

// Switches off those of the given modes that are still set, in the reverse
// order, and returns the modes it switched off. `withoutWaiting`: never
// waits for a terminal that has stopped reading (what it cannot take at once
// is dropped), for the way out on a signal. Async-signal-safe.
uint32_t undo_terminal_modes(uint32_t modes = kAllModes, bool withoutWaiting = false);

// The main thread holds the output lock while it writes a screen or a
// message, so that an ending signal taken by the signal watcher does not mix
// its restore with them. The timed form gives up after `milliseconds`.
void lock_terminal_output();
void unlock_terminal_output();
bool lock_terminal_output_within(int milliseconds);

}  // namespace qvn
