// The terminal and the process as the editor holds them, shared by the other
// host files: the saved termios and one flag for every mode that must be
// undone, the output lock, the signals, and the open save as far as a signal
// that ends the process needs it. Everything that a signal handler calls is
// async-signal-safe, and undoes each mode once, whoever gets there first.
#pragma once

#include <pthread.h>
#include <termios.h>

#include <atomic>
#include <cstdint>

namespace qvn {

// ---- The terminal session.

// The modes the editor sets on the terminal, as bits, in the order they are
// set up; they are undone in the reverse order.
enum TerminalModeBit : uint32_t {
    kModeRawKeyboard = 1u << 0,      // a Linux virtual console's keyboard in K_RAW: its own scan codes
    kModeAlternateScreen = 1u << 1,  // alternate screen (colours reset when it is left)
    kModeCursorHidden = 1u << 2,
    kModeKittyFlags = 1u << 3,       // kitty keyboard flags pushed (on the alternate screen)
    kModeWin32Input = 1u << 4,       // win32-input-mode
    kModeFocusEvents = 1u << 5,      // focus events
    kModeBracketedPaste = 1u << 6,   // bracketed paste: a paste comes marked, and is dropped
};
// The modes that belong to the alternate screen, undone before a closing
// message; the raw keyboard stays the editor's until the end of the run.
constexpr uint32_t kKeyboardModes = kModeKittyFlags | kModeWin32Input | kModeFocusEvents | kModeBracketedPaste;
constexpr uint32_t kAllModes = kModeRawKeyboard | kModeAlternateScreen | kModeCursorHidden | kKeyboardModes;

// The flags are atomics, so the signal handlers can undo exactly what is set.
struct TerminalSession {
    int input = 0;                              // keys are read from here (standard input)
    int output = 1;                             // the screen is written here (standard output)
    struct termios saved = {};                  // the termios found at start
    struct termios raw = {};                    // the editor's raw mode, made from it
    std::atomic<bool> started{false};           // host_start_keyboard has run
    std::atomic<bool> keyboardModes{false};     // input and output are a terminal: ask for the keyboard modes
    std::atomic<bool> kittyKeyboard{false};     // the terminal answered the kitty flags query
    std::atomic<bool> answered{false};          // the terminal answered a start-up query: it answers the exit's
    std::atomic<bool> console{false};           // a Linux virtual console: KDGKBMODE works on the input
    int savedKeyboardMode = 0;                  // the console's keyboard mode found at start
    std::atomic<bool> rawKeyboard{false};       // the console's keyboard in K_RAW: put savedKeyboardMode back
    std::atomic<bool> rawMode{false};           // termios changed: restore `saved`
    std::atomic<bool> alternateScreen{false};   // in the alternate screen: leave it
    std::atomic<bool> cursorHidden{false};      // cursor hidden: show it
    std::atomic<bool> kittyPushed{false};       // kitty keyboard flags pushed: pop them
    std::atomic<bool> win32Mode{false};         // win32-input-mode asked for: switch it off
    std::atomic<bool> focusEvents{false};       // focus events asked for: switch them off
    std::atomic<bool> bracketedPaste{false};    // bracketed paste asked for: switch it off
    std::atomic<bool> messageShown{false};      // a closing message is on the normal screen
};

extern TerminalSession terminal;

// Writes all bytes to the terminal, going on after interruptions and short
// writes. False when the terminal is gone. Async-signal-safe.
bool write_terminal(const char* bytes, int count);

// Enters the given modes that are not set, in the order of TerminalModeBit;
// the raw keyboard only on a Linux virtual console, the keyboard modes only
// where the terminal is one, the kitty flags only where it speaks the
// protocol. Run at the start, and again to take the
// terminal back after the modes were undone. False when the terminal is
// gone. `withoutWaiting` as for the undo below.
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

// ---- Wake pipes: how one thread ends another's sleep in poll (the main
// thread's and the signal watcher's). Non-blocking and closed on exec.
struct WakePipe {
    int read = -1;   // polled by the sleeping thread
    int write = -1;
};

// False (errno set) when the pipe cannot be made.
bool open_wake_pipe(WakePipe& pipe);
void close_wake_pipe(WakePipe& pipe);
// One byte: a pipe that is full is awake already.
void wake(const WakePipe& pipe);
// Reads away every byte, once the sleeper has woken.
void drain_wake_pipe(const WakePipe& pipe);

// ---- Signals and the end of the process.

// Ends the process as `signal` would, after the terminal is put back and the
// open save flushed and closed. Async-signal-safe.
[[noreturn]] void end_by_signal(int signal);

// Ends the process as `signal` would, from ordinary code in another thread
// than the one that draws: waits (briefly) until no screen or message is
// being written, then as end_by_signal, except that the save is flushed and
// not closed (the main thread may be reading or writing it), which the end
// of the process then does.
[[noreturn]] void end_by_signal_after_output(int signal);

// Threads of the editor: each started with a stack of kThreadStackSize,
// whatever `ulimit -s` says (which would otherwise size it), and each
// handling the crash signals on an alternate stack of its own, so that a
// stack overflow still puts the terminal back. A thread takes its
// alternate stack first thing and gives it back as it ends.
constexpr size_t kThreadStackSize = 256 * 1024;
// 0, or the error of pthread_create.
int start_thread(pthread_t* thread, void* (*body)(void*));
void take_thread_signal_stack();
void give_back_thread_signal_stack();

// The terminal was resized: noted here, taken (and cleared) by take_resize;
// resize_noted looks without taking it.
void note_resize();
bool take_resize();
bool resize_noted();

// ---- The open save, as far as the signal path needs it: a signal that ends
// the process still flushes the save to disk and closes it first.

// The open save's file descriptor, or -1 when none is open. The file host
// stores it when it opens the save and clears it before it closes it.
extern std::atomic<int> openSaveFd;

// Flushes the open save to disk and closes it, if one is open.
// Async-signal-safe: only fsync and close.
void close_open_save_from_signal();

// Flushes the open save to disk, if one is open, and leaves closing it to
// the end of the process, which follows at once: for a thread other than
// the one that reads and writes the save, which may be inside a read or a
// write of it at this moment. Async-signal-safe: only fsync.
void flush_open_save_from_signal();

}  // namespace qvn
