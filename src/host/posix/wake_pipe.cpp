// Wake pipes: one thread ends another's sleep in poll. See wake_pipe.h.
#include "host/posix/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace qvn {

// A sleeper polls the read end, wake writes a byte to the other, and draining empties the pipe so
// the next poll can sleep again.
bool open_wake_pipe(WakePipe& pipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    pipe.read = fds[0];
    pipe.write = fds[1];
    return true;
}

void close_wake_pipe(WakePipe& pipe) {
    if (pipe.read >= 0) close(pipe.read);
    if (pipe.write >= 0) close(pipe.write);
    pipe.read = pipe.write = -1;
}

void wake(const WakePipe& pipe) {
    char byte = 'w';
    ssize_t ignored = write(pipe.write, &byte, 1);
    (void)ignored;
}

void drain_wake_pipe(const WakePipe& pipe) {
    char bytes[64];
    // The read end is non-blocking, so reading the emptied pipe fails and ends the loop instead of
    // hanging.
    while (read(pipe.read, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace qvn
