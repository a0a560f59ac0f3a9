// The terminal session: writing to the terminal, and setting up and undoing
// the modes the editor changes, in a way a signal handler may use.
#include "host/posix/terminal_session.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace qvn {

TerminalSession terminal{0, 1, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};

bool write_terminal(const char* bytes, int count) {
    while (count > 0) {
        ssize_t n = write(terminal.output, bytes, static_cast<size_t>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        count -= static_cast<int>(n);
    }
    return true;
}

namespace {

pthread_mutex_t outputLock = PTHREAD_MUTEX_INITIALIZER;

// A mode the editor sets: its bit, the flag that says the terminal has it
// now, the condition under which it is set (null: always), and the bytes
// that set it and undo it.
struct Mode {
    uint32_t bit;
    std::atomic<bool>* set;
    const std::atomic<bool>* when;
    const char* enter;
    const char* undo;
};

// In the order of setting up; undone in the reverse order. The kitty flags
// (disambiguate, event types, alternate keys, all keys as escape codes) are
// queried before and after the push: keys the terminal sends before an
// answer are in the form the one before says, and the key reader goes by
// the answers. Being one row, the confirmation is sent again with the push
// after a stop.
const Mode kModes[] = {
    {kModeAlternateScreen, &terminal.alternateScreen, nullptr, "\x1b[?1049h", "\x1b[0m\x1b(B\x1b[?1049l"},
    {kModeCursorHidden, &terminal.cursorHidden, nullptr, "\x1b[?25l", "\x1b[?25h"},
    {kModeKittyFlags, &terminal.kittyPushed, &terminal.kittyKeyboard, "\x1b[?u\x1b[>15u\x1b[?u", "\x1b[<u"},
    {kModeWin32Input, &terminal.win32Mode, &terminal.keyboardModes, "\x1b[?9001h", "\x1b[?9001l"},
    {kModeFocusEvents, &terminal.focusEvents, &terminal.keyboardModes, "\x1b[?1004h", "\x1b[?1004l"},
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
    int flags = fcntl(terminal.output, F_GETFL);
    if (flags != -1) fcntl(terminal.output, F_SETFL, flags | O_NONBLOCK);
    bool written = write_terminal(bytes, count);
    if (flags != -1) fcntl(terminal.output, F_SETFL, flags);
    return written;
}

bool write_modes(const Bytes& out, bool withoutWaiting) {
    if (out.length == 0) return true;
    return withoutWaiting ? write_terminal_without_waiting(out.bytes, out.length) : write_terminal(out.bytes, out.length);
}

uint32_t undo_modes(uint32_t modes, bool withoutWaiting) {
    Bytes out;
    uint32_t undone = 0;
    for (int m = kModeCount - 1; m >= 0; --m) {
        const Mode& mode = kModes[m];
        if ((modes & mode.bit) == 0 || !mode.set->exchange(false)) continue;
        out.add(mode.undo);
        undone |= mode.bit;
    }
    write_modes(out, withoutWaiting);
    return undone;
}

}  // namespace

bool enter_terminal_modes(uint32_t modes, bool withoutWaiting) {
    Bytes out;
    for (const Mode& mode : kModes) {
        if ((modes & mode.bit) == 0) continue;
        if (mode.when != nullptr && !mode.when->load()) continue;
        if (!mode.set->exchange(true)) out.add(mode.enter);
    }
    return write_modes(out, withoutWaiting);
}

uint32_t undo_terminal_modes() { return undo_modes(kAllModes, false); }

void undo_keyboard_modes() { undo_modes(kKeyboardModes, false); }

uint32_t undo_terminal_modes_without_waiting() { return undo_modes(kAllModes, true); }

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

bool restore_termios(bool drainOutput) {
    if (!terminal.rawMode.exchange(false)) return false;
    if (drainOutput) {
        tcsetattr(terminal.input, TCSAFLUSH, &terminal.saved);
    } else {
        tcflush(terminal.input, TCIFLUSH);
        tcsetattr(terminal.input, TCSANOW, &terminal.saved);
    }
    return true;
}

bool enter_raw_termios() {
    terminal.rawMode.store(true);
    return tcsetattr(terminal.input, TCSANOW, &terminal.raw) == 0;
}

}  // namespace qvn
