// Wake pipes: how one thread ends another's sleep in poll (the main
// thread's key input and the signal watcher's). Non-blocking and closed on
// exec.
#pragma once

namespace qvn {

struct WakePipe {
    int read = -1;  // polled by the sleeping thread
    int write = -1;
};

// False (errno set) when the pipe cannot be made.
bool open_wake_pipe(WakePipe& pipe);
void close_wake_pipe(WakePipe& pipe);
// One byte: a pipe that is full is awake already.
void wake(const WakePipe& pipe);
// Reads away every byte, once the sleeper has woken.
void drain_wake_pipe(const WakePipe& pipe);

}  // namespace qvn
