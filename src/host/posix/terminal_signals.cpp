// Signal handlers: a signal that ends the process first puts the terminal
// back and closes the open save; a resize is noted for the next redraw.
// Only async-signal-safe calls are made here.
#include "host/posix/terminal_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/posix/key_reader.h"
#include "host/posix/open_save_fd.h"
#include "host/posix/terminal_session.h"

namespace qvn {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<bool> resized{false};

void on_ending_signal(int signal) { end_by_signal(signal); }

void on_resize(int) {
    resized.store(true);
    wake_key_reader();
}

}  // namespace

void install_terminal_signals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
    sigaddset(&action.sa_mask, SIGWINCH);
    // A second crash while the first is handled ends the process at once.
    action.sa_flags = SA_RESETHAND;
    action.sa_handler = on_ending_signal;
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int signal : kEndingSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&unblock, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_resize;
    sigaction(SIGWINCH, &action, nullptr);
}

void end_by_signal(int signal) {
    undo_terminal_modes();
    restore_termios(false);
    close_open_save_from_signal();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    raise(signal);
    _exit(128 + signal);
}

bool take_resize() { return resized.exchange(false); }

}  // namespace qvn
