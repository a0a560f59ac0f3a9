// Signals: handlers for the crash signals (and for the process signals,
// should one reach a thread that does not block them), the signalfd through
// which the key reader takes the process signals, and the way the process
// ends by a signal. end_by_signal makes only async-signal-safe calls.
#include "host/posix/terminal_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>

#include "host/posix/open_save_fd.h"
#include "host/posix/terminal_session.h"

namespace qvn {

namespace {

// Sent to the process from outside and taken by the key reader's signal
// watcher: those whose default action ends the process (also every
// real-time signal, from SIGRTMIN to SIGRTMAX), and the resize, stop and
// continue signals.
constexpr int kProcessEndingSignals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGINT,  SIGUSR1, SIGUSR2,  SIGALRM,
                                         SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT, SIGXCPU};
constexpr int kProcessOtherSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
// Those that end the process and are raised by the thread that caused them
// (a fault, abort): handled where they happen.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// How long an ending signal waits for a screen being written.
constexpr int kOutputWaitMilliseconds = 200;

std::atomic<bool> resized{false};
sigset_t maskBefore;

void on_ending_signal(int signal) { end_by_signal(signal); }

void add_process_ending_signals(sigset_t& set) {
    for (int signal : kProcessEndingSignals) sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
}

// Every signal whose default action ends the process.
sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    add_process_ending_signals(set);
    for (int signal : kCrashSignals) sigaddset(&set, signal);
    return set;
}

sigset_t process_signals() {
    sigset_t set;
    sigemptyset(&set);
    add_process_ending_signals(set);
    for (int signal : kProcessOtherSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

int install_terminal_signals() {
    struct sigaction action {};
    action.sa_mask = ending_signals();
    // A second crash while the first is handled ends the process at once.
    action.sa_flags = SA_RESETHAND;
    action.sa_handler = on_ending_signal;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&action.sa_mask, signal) == 1) sigaction(signal, &action, nullptr);
    }
    // A write to a closed output then fails, and the editor ends as on a
    // hang-up, with the terminal put back. A write past the file-size limit
    // fails with EFBIG instead of ending the process between two parts of
    // a value: the write's own failure path puts the bytes back.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t set = process_signals();
    pthread_sigmask(SIG_BLOCK, &set, &maskBefore);
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

void release_terminal_signals(int signalFd) {
    if (signalFd >= 0) close(signalFd);
    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
}

int take_signal(int signalFd) {
    signalfd_siginfo info;
    if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

namespace {

// `inOtherThread`: called by a thread other than the main one, which may be
// reading or writing the save right now; the save is then flushed, and the
// process's end, right after, closes it.
[[noreturn]] void end_process(int signal, bool inOtherThread) {
    undo_terminal_modes_without_waiting();
    restore_termios(false);
    if (inOtherThread) {
        flush_open_save_from_signal();
    } else {
        close_open_save_from_signal();
    }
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

}  // namespace

void end_by_signal(int signal) { end_process(signal, false); }

void end_by_signal_after_output(int signal) {
    bool locked = lock_terminal_output_within(kOutputWaitMilliseconds);
    (void)locked;  // a writer stuck on a dead terminal must not keep the process alive
    end_process(signal, true);
}

void note_resize() { resized.store(true); }

bool take_resize() { return resized.exchange(false); }

}  // namespace qvn
