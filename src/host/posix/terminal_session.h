// The terminal as the editor found it and as it has changed it: the saved
// termios and one flag for every mode that must be undone at the end. The
// flags are atomics, so the signal handlers can undo exactly what is set,
// and undo each mode once, whoever gets there first. The modes are set up
// and undone through one table, so that after a stop the same set-up runs
// again.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>

namespace qvn {

// The modes the editor sets on the terminal, as bits, in the order they are
// set up; they are undone in the reverse order.
enum TerminalModeBit : uint32_t {
    kModeAlternateScreen = 1u << 0,  // alternate screen (colours reset when it is left)
    kModeCursorHidden = 1u << 1,
    kModeKittyFlags = 1u << 2,       // kitty keyboard flags pushed (on the alternate screen)
    kModeWin32Input = 1u << 3,       // win32-input-mode
    kModeFocusEvents = 1u << 4,      // focus events
};
constexpr uint32_t kKeyboardModes = kModeKittyFlags | kModeWin32Input | kModeFocusEvents;
constexpr uint32_t kAllModes = kModeAlternateScreen | kModeCursorHidden | kKeyboardModes;

struct TerminalSession {
    int input;                          // keys are read from here (standard input)
    int output;                         // the screen is written here (standard output)
    struct termios saved;               // the termios found at start
    struct termios raw;                 // the editor's raw mode, made from it
    std::atomic<bool> started;          // host_start_keyboard has run
    std::atomic<bool> keyboardModes;    // input and output are a terminal: ask for the keyboard modes
    std::atomic<bool> kittyKeyboard;    // the terminal answered the kitty flags query
    std::atomic<bool> rawMode;          // termios changed: restore `saved`
    std::atomic<bool> alternateScreen;  // in the alternate screen: leave it
    std::atomic<bool> cursorHidden;     // cursor hidden: show it
    std::atomic<bool> kittyPushed;      // kitty keyboard flags pushed: pop them
    std::atomic<bool> win32Mode;        // win32-input-mode asked for: switch it off
    std::atomic<bool> focusEvents;      // focus events asked for: switch them off
    std::atomic<bool> messageShown;     // a closing message is on the normal screen
};

extern TerminalSession terminal;

// Writes all bytes to the terminal, going on after interruptions and short
// writes. False when the terminal is gone. Async-signal-safe.
bool write_terminal(const char* bytes, int count);

// Enters the given modes (TerminalModeBit) that are not set, in this order:
// the alternate screen, the cursor hidden, and where the terminal is one:
// the kitty keyboard flags pushed on the alternate screen (the terminal
// keeps a flag stack for each screen) where it speaks the protocol, each
// change of flags followed by the query `CSI ? u` (the key reader takes the
// form of the keys from the answers), win32-input-mode, focus events. Run
// at the start, and again to take the terminal back after the modes were
// undone. False when the terminal is gone. `withoutWaiting` as for the undo
// below.
bool enter_terminal_modes(uint32_t modes = kAllModes, bool withoutWaiting = false);

// Switches off every mode that is still set, in the reverse order: focus
// events and win32-input-mode off, kitty flags popped (before the alternate
// screen is left, where they were pushed), cursor shown, colours reset and
// alternate screen left. Returns the modes it switched off.
// Async-signal-safe.
uint32_t undo_terminal_modes();

// The same for the keyboard modes only (focus events, win32-input-mode,
// kitty flags), before the alternate screen is left for a closing message.
void undo_keyboard_modes();

// The same, for the way out on a signal: never waits for a terminal that
// has stopped reading (what it cannot take at once is dropped), so the
// process still ends. Async-signal-safe.
uint32_t undo_terminal_modes_without_waiting();

// The main thread holds the output lock while it writes a screen or a
// message, so that an ending signal taken by the key reader does not mix
// its restore with them. The timed form gives up after `milliseconds`.
void lock_terminal_output();
void unlock_terminal_output();
bool lock_terminal_output_within(int milliseconds);

// Puts the saved termios back, if it was changed; input not yet read is
// discarded, so nothing typed is left for the shell. `drainOutput` waits
// for the output to reach the terminal first (not from a signal handler).
// Async-signal-safe. Returns whether it was changed.
bool restore_termios(bool drainOutput);

// Puts the editor's raw mode (`raw`) on the terminal and notes it for
// restore_termios. False when the terminal refuses it.
bool enter_raw_termios();

}  // namespace qvn
