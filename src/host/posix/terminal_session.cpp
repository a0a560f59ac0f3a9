// The terminal session: writing to the terminal and undoing what the editor
// changed, in a way a signal handler may use.
#include "host/posix/terminal_session.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace qvn {

TerminalSession terminal{0, 1, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};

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

// A mode the editor sets: the bytes that enter it and those that undo it,
// and the condition under which it is entered (null: always).
struct Mode {
    std::atomic<bool>* set;
    const std::atomic<bool>* when;
    const char* enter;
    const char* undo;
};

// In the order of entering; undone in the reverse order. The kitty flags are
// queried before and after the push: keys the terminal sends before an
// answer are in the form the one before says.
const Mode kModes[] = {
    {&terminal.alternateScreen, nullptr, "\x1b[?1049h", "\x1b[0m\x1b(B\x1b[?1049l"},
    {&terminal.cursorHidden, nullptr, "\x1b[?25l", "\x1b[?25h"},
    {&terminal.kittyPushed, &terminal.kittyKeyboard, "\x1b[?u\x1b[>15u\x1b[?u", "\x1b[<u"},
    {&terminal.win32Mode, &terminal.keyboardModes, "\x1b[?9001h", "\x1b[?9001l"},
    {&terminal.focusEvents, &terminal.keyboardModes, "\x1b[?1004h", "\x1b[?1004l"},
};
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];
constexpr int kFirstKeyboardMode = 2;

void append(char* bytes, int& length, const char* sequence) {
    int n = static_cast<int>(std::strlen(sequence));
    std::memcpy(bytes + length, sequence, static_cast<size_t>(n));
    length += n;
}

void undo_modes_from(int first) {
    char bytes[96];
    int length = 0;
    for (int m = kModeCount - 1; m >= first; --m) {
        if (kModes[m].set->exchange(false)) append(bytes, length, kModes[m].undo);
    }
    if (length > 0) write_terminal(bytes, length);
}

}  // namespace

bool enter_terminal_modes() {
    char bytes[96];
    int length = 0;
    for (const Mode& mode : kModes) {
        if (mode.when != nullptr && !mode.when->load()) continue;
        if (!mode.set->exchange(true)) append(bytes, length, mode.enter);
    }
    return length == 0 || write_terminal(bytes, length);
}

void undo_terminal_modes() { undo_modes_from(0); }

void undo_keyboard_modes() { undo_modes_from(kFirstKeyboardMode); }

void undo_terminal_modes_without_waiting() {
    // Non-blocking only for these few writes: the terminal's file description
    // is shared with the shell, which must get it back as it was.
    int flags = fcntl(terminal.output, F_GETFL);
    if (flags != -1) fcntl(terminal.output, F_SETFL, flags | O_NONBLOCK);
    undo_terminal_modes();
    if (flags != -1) fcntl(terminal.output, F_SETFL, flags);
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

void restore_termios(bool drainOutput) {
    if (!terminal.rawMode.exchange(false)) return;
    if (drainOutput) {
        tcsetattr(terminal.input, TCSAFLUSH, &terminal.saved);
    } else {
        tcflush(terminal.input, TCIFLUSH);
        tcsetattr(terminal.input, TCSANOW, &terminal.saved);
    }
}

}  // namespace qvn
