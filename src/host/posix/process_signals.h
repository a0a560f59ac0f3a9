// The process's signals: the sets the editor takes, the crash handlers on
// alternate stacks, the end of the process by a signal (the terminal put
// back, the save flushed), stop and continue, and the signal watcher, the
// thread that takes the signals sent to the process as ordinary code.
#pragma once

namespace qvn {

// Installs the handlers of the signals that end the process, ignores
// SIGPIPE and SIGXFSZ, blocks the signals sent to the process in the
// calling thread (threads started later inherit that) and returns the
// signalfd that reports them, or -1.
int install_terminal_signals();
// Closes the signalfd, puts back the actions of the signals that end the
// process as they were found, and unblocks the process signals again.
void release_terminal_signals(int signalFd);

// The signals sent while the exit waits for the terminal's last answer,
// when the signal watcher has ended: one that ends the process ends it at
// once, as on every path; a stop (true) is for the caller to carry out
// once the terminal is given back. A resize or a continue changes nothing.
bool take_signals_at_exit(int signalFd);

// Starts the thread that takes the signals from `signalFd`: a resize wakes
// the main loop, a stop or a continue gives the terminal back or takes it
// again, any other ends the process. 0, or the error that kept it from
// starting.
int start_signal_watcher(int signalFd);
void stop_signal_watcher();

// Ends the process as `signal` would, after the terminal is put back and the
// open save flushed. Async-signal-safe.
[[noreturn]] void end_by_signal(int signal);

// Ends the process as `signal` would, from ordinary code in another thread
// than the one that draws: waits (briefly) until no screen or message is
// being written, then as end_by_signal.
[[noreturn]] void end_by_signal_after_output(int signal);

// The terminal was resized: noted here, taken (and cleared) by take_resize;
// resize_noted looks without taking it.
void note_resize();
bool take_resize();
bool resize_noted();

}  // namespace qvn
