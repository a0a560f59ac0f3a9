// The signals that end the process (SIGTERM, SIGHUP, SIGQUIT, SIGINT and the
// crash signals) and the resize signal. Ending: the terminal is put back as
// it was, the open save is flushed and closed, and the process ends by the
// same signal.
#pragma once

namespace qvn {

// Installs the handlers. Called once the terminal has been changed.
void install_terminal_signals();

// Ends the process as `signal` would, after the terminal is put back and the
// open save flushed and closed. Async-signal-safe.
[[noreturn]] void end_by_signal(int signal);

// True (and cleared) when the terminal was resized since the last call.
bool take_resize();

}  // namespace qvn
