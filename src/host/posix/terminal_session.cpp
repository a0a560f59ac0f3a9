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

TerminalSession terminal{0, 1, {}, {}, {}, {}, {}, {}, {}, {}};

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

struct Undo {
    std::atomic<bool>* flag;
    const char* sequence;
};

}  // namespace

void undo_terminal_modes() {
    const Undo undos[] = {
        {&terminal.kittyPushed, "\x1b[<u"},
        {&terminal.win32Mode, "\x1b[?9001l"},
        {&terminal.alternateScreen, "\x1b[0m\x1b[?1049l"},
        {&terminal.cursorHidden, "\x1b[?25h"},
    };
    char bytes[64];
    int length = 0;
    for (const Undo& undo : undos) {
        if (!undo.flag->exchange(false)) continue;
        int n = static_cast<int>(std::strlen(undo.sequence));
        std::memcpy(bytes + length, undo.sequence, static_cast<size_t>(n));
        length += n;
    }
    if (length > 0) write_terminal(bytes, length);
}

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
