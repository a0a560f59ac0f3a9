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

TerminalSession terminal{0, 1, {}, {}, {}, {}, {}, {}, {}, {}, {}};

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

// A mode: its bit, the flag that says the terminal has it now, and the
// sequences that set it and undo it.
struct Mode {
    uint32_t bit;
    std::atomic<bool>* flag;
    const char* enter;
    const char* leave;
};

// In the order the modes are set up; undone in the reverse order.
const Mode kModes[] = {
    {kModeAlternateScreen, &terminal.alternateScreen, "\x1b[?1049h", "\x1b[0m\x1b[?1049l"},
    {kModeCursorHidden, &terminal.cursorHidden, "\x1b[?25l", "\x1b[?25h"},
    {kModeWin32Input, &terminal.win32Mode, "\x1b[?9001h", "\x1b[?9001l"},
    // Disambiguate, event types, alternate keys, all keys as escape codes.
    {kModeKittyFlags, &terminal.kittyPushed, "\x1b[>15u", "\x1b[<u"},
};
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];

struct Bytes {
    char bytes[64];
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

uint32_t undo_modes(bool withoutWaiting) {
    Bytes out;
    uint32_t undone = 0;
    for (int i = kModeCount - 1; i >= 0; --i) {
        const Mode& mode = kModes[i];
        if (!mode.flag->exchange(false)) continue;
        out.add(mode.leave);
        undone |= mode.bit;
    }
    write_modes(out, withoutWaiting);
    return undone;
}

}  // namespace

bool enter_terminal_modes(uint32_t modes, bool withoutWaiting) {
    Bytes out;
    for (const Mode& mode : kModes) {
        if ((modes & mode.bit) == 0 || mode.flag->exchange(true)) continue;
        out.add(mode.enter);
    }
    return write_modes(out, withoutWaiting);
}

uint32_t undo_terminal_modes() { return undo_modes(false); }

uint32_t undo_terminal_modes_without_waiting() { return undo_modes(true); }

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
