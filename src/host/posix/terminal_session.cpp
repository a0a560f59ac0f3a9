// The terminal session: the termios found and the editor's raw mode, the
// modes through one table (undone in reverse), the writes to the terminal
// and the output lock, in a way a signal handler may use.
#include "host/posix/terminal_session.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace qvn {

namespace {

// The flags are atomics, so the signal handlers can undo exactly what is set.
struct TerminalSession {
    int input = 0;                                   // keys are read from here (standard input)
    int output = 1;                                  // the screen is written here (standard output)
    struct termios saved = {};                       // the termios found at start
    struct termios raw = {};                         // the editor's raw mode, made from it
    std::atomic<bool> keyboardStarted{false};        // from host_start_keyboard to host_stop_keyboard
    std::atomic<bool> inputIsTerminal{false};        // the input has a termios: raw mode and the keyboard modes
    std::atomic<bool> kittyProtocolAnswered{false};  // the terminal answered the kitty flags query
    std::atomic<bool> queryAnswered{false};          // it answered a start-up query: it answers the exit's
    std::atomic<bool> linuxConsole{false};           // a Linux virtual console: KDGKBMODE works on the input
    int savedKeyboardMode = 0;                       // the console's keyboard mode found at start
    std::atomic<bool> rawKeyboard{false};            // the console's keyboard in K_RAW: put savedKeyboardMode back
    std::atomic<bool> rawTermios{false};             // termios changed: restore `saved`
    std::atomic<bool> alternateScreen{false};        // in the alternate screen: leave it
    std::atomic<bool> cursorHidden{false};           // cursor hidden: show it
    std::atomic<bool> kittyFlagsPushed{false};       // kitty keyboard flags pushed: pop them
    std::atomic<bool> win32Mode{false};              // win32-input-mode asked for: switch it off
    std::atomic<bool> focusEvents{false};            // focus events asked for: switch them off
    std::atomic<bool> bracketedPaste{false};         // bracketed paste asked for: switch it off
    std::atomic<bool> closingMessageShown{false};    // a closing message is on the normal screen
};

TerminalSession session;

pthread_mutex_t outputLock = PTHREAD_MUTEX_INITIALIZER;

// The editor's raw mode, made from the termios found.
void make_raw(termios& t) {
    // Input bytes as they come: no break, parity or eighth-bit handling, no
    // CR and NL translation, no XON/XOFF flow control (Ctrl+S and Ctrl+Q
    // are plain bytes).
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    // Output as it is written: the renderer sends CR LF itself.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // No echo, no line editing, no signals from keys (Ctrl+C and Ctrl+Z are
    // plain bytes), no extended input processing (Ctrl+V).
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Eight-bit characters, no parity.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // A read returns as soon as one byte is there.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// A mode the editor sets: its bit, the flag that says the terminal has it
// now, the condition under which it is set (null: always), and the bytes
// that set it and undo it, or for a mode that is no bytes, the calls
// (async-signal-safe) that do; a call that fails leaves the mode unset.
struct Mode {
    uint32_t bit;
    std::atomic<bool>* set;
    const std::atomic<bool>* when;
    const char* enter;
    const char* undo;
    bool (*enterCall)() = nullptr;
    void (*undoCall)() = nullptr;
};

// A Linux virtual console's keyboard in K_RAW: every byte read is then the
// keyboard's own scan code, a make code on a press, a break code on a
// release, the prefixes as they come; no key reaches the console itself
// (Alt+Fn switches nothing). Input read before is in the form of before,
// typed before the editor took the keyboard: dropped, as on the PC.
bool take_raw_keyboard() {
    if (ioctl(session.input, KDSKBMODE, K_RAW) != 0) return false;
    tcflush(session.input, TCIFLUSH);
    return true;
}

void give_raw_keyboard_back() { ioctl(session.input, KDSKBMODE, session.savedKeyboardMode); }

// In the order of setting up; undone in the reverse order. The keyboard is
// taken first and given back last, after the cursor is shown again; a
// signal or a stop gives it back first, with termios, as neither needs
// output. The kitty flags are pushed on the alternate screen (the terminal
// keeps a flag stack for each screen), so they are popped before it is
// left. The flags (disambiguate, event types, alternate keys, all keys as
// escape codes) are queried before and after the push: keys the terminal
// sends before an answer are in the form the one before says, and the key
// input goes by the answers. Being one row, the confirmation is sent again
// with the push after a stop. Bracketed paste marks a paste, which the key
// decoder then drops: pasted text is no key.
const Mode kModes[] = {
    {kModeRawKeyboard, &session.rawKeyboard, &session.linuxConsole, "", "", take_raw_keyboard, give_raw_keyboard_back},
    {kModeAlternateScreen, &session.alternateScreen, nullptr, "\x1b[?1049h", "\x1b[0m\x1b(B\x1b[?1049l"},
    {kModeCursorHidden, &session.cursorHidden, nullptr, "\x1b[?25l", "\x1b[?25h"},
    {kModeKittyFlags, &session.kittyFlagsPushed, &session.kittyProtocolAnswered, "\x1b[?u\x1b[>15u\x1b[?u", "\x1b[<u"},
    {kModeWin32Input, &session.win32Mode, &session.inputIsTerminal, "\x1b[?9001h", "\x1b[?9001l"},
    {kModeFocusEvents, &session.focusEvents, &session.inputIsTerminal, "\x1b[?1004h", "\x1b[?1004l"},
    {kModeBracketedPaste, &session.bracketedPaste, &session.inputIsTerminal, "\x1b[?2004h", "\x1b[?2004l"},
};
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];

struct Bytes {
    char bytes[96];
    int length = 0;
    void add(const char* sequence) {
        int n = static_cast<int>(std::strlen(sequence));
        std::memcpy(bytes + length, sequence, static_cast<size_t>(n));
        length += n;
    }
};

// Writes without waiting for a terminal that has stopped reading: the
// terminal's file description is shared with the shell, which must get it
// back as it was, so it is non-blocking only for these few bytes.
bool write_terminal_without_waiting(const char* bytes, int count) {
    int flags = fcntl(session.output, F_GETFL);
    if (flags != -1) fcntl(session.output, F_SETFL, flags | O_NONBLOCK);
    bool written = write_terminal(bytes, count);
    if (flags != -1) fcntl(session.output, F_SETFL, flags);
    return written;
}

bool write_modes(const Bytes& out, bool withoutWaiting) {
    if (out.length == 0) return true;
    return withoutWaiting ? write_terminal_without_waiting(out.bytes, out.length)
                          : write_terminal(out.bytes, out.length);
}

}  // namespace

bool open_terminal_session(int input, int output) {
    session.input = input;
    session.output = output;
    session.inputIsTerminal.store(tcgetattr(input, &session.saved) == 0);
    if (!session.inputIsTerminal.load()) return false;
    session.raw = session.saved;
    make_raw(session.raw);
    enter_raw_termios();
    // A Linux virtual console gives the keyboard's own press and release
    // (the raw keyboard of the mode table).
    int keyboardMode = 0;
    session.linuxConsole.store(ioctl(input, KDGKBMODE, &keyboardMode) == 0);
    session.savedKeyboardMode = keyboardMode;
    return true;
}

int terminal_input_fd() { return session.input; }

int terminal_output_fd() { return session.output; }

bool input_is_linux_console() { return session.linuxConsole.load(); }

const std::atomic<bool>& raw_keyboard_taken() { return session.rawKeyboard; }

void note_start_answers(bool kittyProtocolAnswered, bool queryAnswered) {
    session.kittyProtocolAnswered.store(kittyProtocolAnswered);
    session.queryAnswered.store(queryAnswered);
}

bool start_query_answered() { return session.queryAnswered.load(); }

bool note_keyboard_started(bool started) { return session.keyboardStarted.exchange(started); }

bool keyboard_started() { return session.keyboardStarted.load(); }

void note_closing_message_shown() { session.closingMessageShown.store(true); }

bool closing_message_shown() { return session.closingMessageShown.load(); }

bool in_alternate_screen() { return session.alternateScreen.load(); }

bool enter_raw_termios() {
    session.rawTermios.store(true);
    return tcsetattr(session.input, TCSANOW, &session.raw) == 0;
}

bool raw_termios_set() { return session.rawTermios.load(); }

bool restore_termios(bool drainOutput) {
    if (!session.rawTermios.exchange(false)) return false;
    if (drainOutput) {
        tcsetattr(session.input, TCSAFLUSH, &session.saved);
    } else {
        tcflush(session.input, TCIFLUSH);
        tcsetattr(session.input, TCSANOW, &session.saved);
    }
    return true;
}

bool write_terminal(const char* bytes, int count) {
    while (count > 0) {
        ssize_t n = write(session.output, bytes, static_cast<size_t>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        count -= static_cast<int>(n);
    }
    return true;
}

uint32_t undo_terminal_modes(uint32_t modes, bool withoutWaiting) {
    Bytes out;
    uint32_t undone = 0;
    for (int m = kModeCount - 1; m >= 0; --m) {
        const Mode& mode = kModes[m];
        if ((modes & mode.bit) == 0 || !mode.set->exchange(false)) continue;
        if (mode.undoCall != nullptr) {
            // After the bytes of the modes set later.
            write_modes(out, withoutWaiting);
            out.length = 0;
            mode.undoCall();
        }
        out.add(mode.undo);
        undone |= mode.bit;
    }
    write_modes(out, withoutWaiting);
    return undone;
}

bool enter_terminal_modes(uint32_t modes, bool withoutWaiting) {
    Bytes out;
    for (const Mode& mode : kModes) {
        if ((modes & mode.bit) == 0) continue;
        if (mode.when != nullptr && !mode.when->load()) continue;
        if (mode.set->exchange(true)) continue;
        if (mode.enterCall != nullptr && !mode.enterCall()) {
            mode.set->store(false);
            continue;
        }
        out.add(mode.enter);
    }
    return write_modes(out, withoutWaiting);
}

void lock_terminal_output() { pthread_mutex_lock(&outputLock); }

void unlock_terminal_output() { pthread_mutex_unlock(&outputLock); }

bool lock_terminal_output_within(int milliseconds) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    return pthread_mutex_timedlock(&outputLock, &until) == 0;
}

}  // namespace qvn
