// The signals: every one whose default action ends the process (SIGTERM,
// SIGHUP, SIGQUIT, SIGINT, SIGUSR1, SIGALRM, ..., the real-time signals and
// the crash signals), and the resize, stop and continue signals. Ending:
// the terminal is put back as it was, the open save is flushed and closed,
// and the process ends by the same signal. SIGPIPE and SIGXFSZ are
// ignored: a write to a closed output or past the file-size limit fails
// instead.
//
// While the editor has the terminal, the signals sent to the process are
// blocked in every thread and taken by the key reader from a signalfd, as
// ordinary code: it waits for a screen being written to be finished before
// it restores the terminal. The crash signals (faults, abort) are handled
// where they happen.
#pragma once

namespace qvn {

// Installs the handlers, blocks the process signals in the calling thread
// (threads started later inherit that) and returns the signalfd that
// reports them, or -1.
int install_terminal_signals();

// Closes the signalfd and unblocks the process signals again.
void release_terminal_signals(int signalFd);

// Reads one signal from the signalfd: its number, or 0 when none is there.
int take_signal(int signalFd);

// Ends the process as `signal` would, after the terminal is put back and the
// open save flushed and closed. Async-signal-safe.
[[noreturn]] void end_by_signal(int signal);

// Ends the process as `signal` would, from ordinary code in another thread
// than the one that draws: waits (briefly) until no screen or message is
// being written, then as end_by_signal, except that the save is flushed and
// not closed (the main thread may be reading or writing it), which the end
// of the process then does.
[[noreturn]] void end_by_signal_after_output(int signal);

// The terminal was resized: noted here, taken (and cleared) by take_resize.
void note_resize();
bool take_resize();

}  // namespace qvn
