// Stop and continue: the terminal given back before the process stops, and
// taken again, with the editor's own set-up, once it continues.
#include "host/posix/terminal_suspend.h"

#include <pthread.h>
#include <signal.h>

#include <cstdint>

#include "console/key_state.h"
#include "host/posix/key_reader.h"
#include "host/posix/terminal_session.h"
#include "host/posix/terminal_signals.h"

namespace qvn {

namespace {

// How long a stop or a continue waits for a screen being written. A main
// thread stuck writing to a terminal that has stopped reading holds the
// terminal longer: the terminal is then left as it is (nothing reaches it
// anyway), and no write may be made non-blocking under that writer.
constexpr int kOutputWaitMilliseconds = 200;

// What the terminal had of the editor when it was given back: set again on
// continue. Only the signal watcher uses them.
uint32_t modesGivenBack;
bool rawGivenBack;

bool continue_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGCONT) == 1;
}

// Stops the process as SIGTSTP's default action does. It returns once the
// process is continued, or at once where the system does not stop it (a
// process group that no shell controls, or SIGTSTP ignored from the start).
void stop_process() {
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    raise(SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &own, nullptr);
}

// With the output lock (`locked`), or without touching the terminal.
void take_terminal_again(bool locked) {
    // Before the flags are pushed and queried again: the reader then takes
    // the form of the keys from the answer, not from before the stop.
    reset_key_reader_form();
    if (locked) {
        // After SIGSTOP the modes are still noted as set, though a shell may
        // have changed the terminal meanwhile: undone first, so that each is
        // set exactly once again (a second kitty push would outlive the run).
        uint32_t modes = modesGivenBack | undo_terminal_modes_without_waiting();
        if (rawGivenBack || terminal.rawMode.load()) enter_raw_termios();
        enter_terminal_modes(modes, true);
        modesGivenBack = 0;
        rawGivenBack = false;
    }
    note_resize();        // the next present draws everything
    wake_key_waiters();   // and the main loop presents at once
}

}  // namespace

void stop_for_signal() {
    reset_key_reader_form();  // keys typed while stopped come in legacy form
    bool locked = lock_terminal_output_within(kOutputWaitMilliseconds);
    if (locked) {
        modesGivenBack |= undo_terminal_modes_without_waiting();
        rawGivenBack = restore_termios(false) || rawGivenBack;
    }
    if (!continue_pending()) stop_process();
    // Continued: the SIGCONT waits for the watcher, which takes the terminal
    // again. Not stopped at all: taken again now.
    if (!continue_pending()) take_terminal_again(locked);
    if (locked) unlock_terminal_output();
}

void continue_after_stop() {
    bool locked = lock_terminal_output_within(kOutputWaitMilliseconds);
    take_terminal_again(locked);
    if (locked) unlock_terminal_output();
}

}  // namespace qvn
