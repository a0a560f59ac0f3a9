// The process's signals, in the order a run meets them: the signals that
// end the process (handled on alternate stacks where they happen, or taken
// by the signal watcher), stop and continue, and the signal watcher.
#include "host/posix/process_signals.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/posix/open_save.h"
#include "host/posix/terminal_input.h"
#include "host/posix/terminal_session.h"
#include "host/posix/wake_pipe.h"

namespace qvn {

// ---- Signals that end the process. Every one whose default action ends the process ends it as
// that signal, after the terminal is put back as it was and the open save
// flushed and closed. While the editor has the terminal, the signals sent to
// the process (those, and the resize, stop and continue signals) are blocked
// in every thread and taken from a signalfd by the signal watcher, as
// ordinary code: it waits for a screen being written to be finished before
// it restores the terminal. The crash signals (faults, abort) are handled
// where they happen. SIGPIPE and SIGXFSZ are ignored: a write to a closed
// output or past the file-size limit fails instead.

namespace {

// Sent to the process from outside and taken by the signal watcher: those whose default action ends the process (also
// every real-time signal, from SIGRTMIN to SIGRTMAX), and the resize, stop and continue signals.
constexpr int kProcessEndingSignals[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGINT, SIGUSR1,   SIGUSR2, SIGALRM,
                                         SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT, SIGXCPU};
constexpr int kProcessOtherSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
// Those that end the process and are raised by the thread that caused them
// (a fault, abort): handled where they happen.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// How long an ending signal, a stop or a continue waits for a screen being
// written. A main thread stuck writing to a terminal that has stopped
// reading holds the terminal longer: an ending signal then ends the process
// anyway, and a stop or a continue changes only the termios (nothing else
// reaches the terminal anyway), as no write may be made non-blocking under
// that writer.
constexpr int kOutputWaitMilliseconds = 200;

std::atomic<bool> resized{false};
sigset_t maskBefore;
// The actions of the signals that end the process as they were found:
// put back with the keyboard, so that nothing of the editor's runs in a
// signal handler once the terminal is given back (a handler run inside the
// exit's own work, the sanitizers' leak check, can deadlock there).
struct sigaction actionsBefore[NSIG];
bool actionTaken[NSIG];

void on_ending_signal(int signal) { end_by_signal(signal); }

// A stack overflow leaves no room on the thread's own stack for the crash
// handler, which must still put the terminal back: every thread of the
// editor handles the crash signals on an alternate stack (SA_ONSTACK) of
// its own, from this fixed set of two: the main thread keeps the first for
// the whole run, the signal watcher (the one other thread) takes the second
// while it runs.
constexpr int kAlternateStacks = 2;
constexpr size_t kAlternateStackSize = 64 * 1024;
alignas(64) unsigned char alternateStacks[kAlternateStacks][kAlternateStackSize];
std::atomic<bool> alternateStackTaken[kAlternateStacks];

// Has the calling thread handle signals on stack `slot`; false when that
// stack is not free.
bool take_alternate_stack(int slot) {
    if (alternateStackTaken[slot].exchange(true)) return false;
    stack_t stack{};
    stack.ss_sp = alternateStacks[slot];
    stack.ss_size = kAlternateStackSize;
    if (sigaltstack(&stack, nullptr) == 0) return true;
    alternateStackTaken[slot].store(false);
    return false;
}

// The calling thread has an alternate stack already.
bool has_alternate_stack() {
    stack_t now{};
    return sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_DISABLE) == 0;
}

// The signals sent from outside that end the process, and `more`.
template <int N>
sigset_t process_ending_signals_and(const int (&more)[N]) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kProcessEndingSignals) sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
    for (int signal : more) sigaddset(&set, signal);
    return set;
}

}  // namespace

int install_terminal_signals() {
    if (!has_alternate_stack()) take_alternate_stack(0);
    struct sigaction action {};
    action.sa_mask = process_ending_signals_and(kCrashSignals);  // every signal that ends the process
    // A second crash while the first is handled ends the process at once.
    // The handler runs on the thread's alternate stack, where it has one.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    action.sa_handler = on_ending_signal;
    for (int signal = 1; signal < NSIG; ++signal) {
        actionTaken[signal] =
            sigismember(&action.sa_mask, signal) == 1 && sigaction(signal, &action, &actionsBefore[signal]) == 0;
    }
    // A write to a closed output then fails, and the editor ends as on a
    // hang-up, with the terminal put back. A write past the file-size limit
    // fails with EFBIG instead of ending the process between two parts of
    // a value: the write's own failure path puts the bytes back.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t set = process_ending_signals_and(kProcessOtherSignals);
    pthread_sigmask(SIG_BLOCK, &set, &maskBefore);
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

void release_terminal_signals(int signalFd) {
    if (signalFd >= 0) close(signalFd);
    // The actions first: a signal still pending when the mask goes acts as
    // it would have without the editor, the terminal being put back by now.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (actionTaken[signal]) sigaction(signal, &actionsBefore[signal], nullptr);
        actionTaken[signal] = false;
    }
    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
}

namespace {

// Reads one signal from the signalfd: its number, or 0 when none is there.
int take_signal(int signalFd) {
    signalfd_siginfo info;
    if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

// The way out on a signal, from any thread: the save is flushed, and the
// process's end, right after, closes it (the main thread may be reading or
// writing it right now).
[[noreturn]] void end_process(int signal) {
    // The console's keyboard and termios first: they need no output, so a
    // terminal that has stopped reading still gets its line discipline
    // back; the escape sequences after it are dropped where the terminal
    // cannot take them. The keyboard before the flush of the input, which
    // then takes its last scan codes away.
    undo_terminal_modes(kModeRawKeyboard, true);
    restore_termios(false);
    undo_terminal_modes(kAllModes, true);
    flush_open_save_from_signal();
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

void end_by_signal(int signal) { end_process(signal); }

bool take_signals_at_exit(int signalFd) {
    bool stop = false;
    while (int signal = take_signal(signalFd)) {
        if (signal == SIGTSTP) {
            stop = true;
        } else if (signal != SIGWINCH && signal != SIGCONT) {
            end_process(signal);
        }
    }
    return stop;
}

namespace {

// The signal watcher is started with a stack of kThreadStackSize, whatever
// `ulimit -s` says (which would otherwise size it), and handles the crash
// signals on an alternate stack of its own, so that a stack overflow still
// puts the terminal back. It takes its alternate stack first thing and
// gives it back as it ends.
constexpr size_t kThreadStackSize = 256 * 1024;

void take_thread_signal_stack() {
    if (has_alternate_stack()) return;
    for (int slot = 1; slot < kAlternateStacks; ++slot) {
        if (take_alternate_stack(slot)) return;
    }
}

void give_back_thread_signal_stack() {
    stack_t now{};
    if (sigaltstack(nullptr, &now) != 0 || (now.ss_flags & SS_DISABLE) != 0) return;
    for (int slot = 1; slot < kAlternateStacks; ++slot) {
        if (now.ss_sp != alternateStacks[slot]) continue;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, nullptr) == 0) alternateStackTaken[slot].store(false);
    }
}

int start_thread(pthread_t* thread, void* (*body)(void*)) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) return error;
    pthread_attr_setstacksize(&attributes, kThreadStackSize);
    error = pthread_create(thread, &attributes, body, nullptr);
    pthread_attr_destroy(&attributes);
    return error;
}

}  // namespace

void end_by_signal_after_output(int signal) {
    bool locked = lock_terminal_output_within(kOutputWaitMilliseconds);
    (void)locked;  // a writer stuck on a dead terminal must not keep the process alive
    end_process(signal);
}

void note_resize() { resized.store(true); }

bool take_resize() { return resized.exchange(false); }

bool resize_noted() { return resized.load(); }

// ---- Stop and continue. SIGTSTP sent from outside (Ctrl+Z sends nothing: the
// raw terminal makes it a plain byte) puts the terminal back as at the end
// of the run and stops the process, as the signal's default action would.
// SIGCONT, after that stop or after SIGSTOP (which cannot be caught): what
// the terminal still has of the editor is undone, then raw mode and every
// mode the editor had are set again, every held key is released (their
// releases went elsewhere) and the whole screen is drawn again. Both run in
// the signal watcher and hold the output lock meanwhile, so no screen is
// drawn on the terminal while it is not the editor's.

namespace {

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

// Raw mode always (it needs no output); the modes with the output lock
// (`locked`) only, as no byte may go between those of a screen being written.
void take_terminal_again(bool locked) {
    // Before the flags are pushed and queried again: the input then takes
    // the form of the keys from the answer, not from before the stop.
    reset_key_input_form();
    if (rawGivenBack || raw_termios_set()) enter_raw_termios();
    rawGivenBack = false;
    // The console's keyboard needs no output either; after SIGSTOP it is
    // set again too (a shell may have changed it meanwhile).
    uint32_t keyboard = (modesGivenBack | undo_terminal_modes(kModeRawKeyboard, true)) & kModeRawKeyboard;
    enter_terminal_modes(keyboard, true);
    modesGivenBack &= ~kModeRawKeyboard;
    if (locked) {
        // After SIGSTOP the modes are still noted as set, though a shell may
        // have changed the terminal meanwhile: undone first, so that each is
        // set exactly once again (a second kitty push would outlive the run).
        uint32_t modes = modesGivenBack | undo_terminal_modes(kAllModes, true);
        enter_terminal_modes(modes, true);
        modesGivenBack = 0;
    }
    note_resize();     // the next present draws everything
    wake_key_input();  // and the main loop presents at once
}

void stop_for_signal() {
    reset_key_input_form();  // keys typed while stopped come in legacy form
    // Termios first, whether or not the output can be had: a shell needs
    // its line discipline back to run a typed line, `fg` among them, even
    // where the terminal has stopped reading the editor's screen. So does
    // the console's keyboard, given back before the input is flushed.
    modesGivenBack |= undo_terminal_modes(kModeRawKeyboard, true);
    rawGivenBack = restore_termios(false) || rawGivenBack;
    bool locked = lock_terminal_output_within(kOutputWaitMilliseconds);
    if (locked) modesGivenBack |= undo_terminal_modes(kAllModes, true);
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

}  // namespace

// ---- The signal watcher: a thread that takes the process signals from the
// signalfd, as ordinary code. A resize wakes the main loop to redraw, a stop
// or a continue gives the terminal back or takes it again, any other ends
// the process. It is a thread of its own so that a signal is taken even
// while the main thread is stuck writing to a terminal that has stopped
// reading.

namespace {

struct SignalWatcher {
    int signals = -1;  // the signalfd
    WakePipe wake;     // ends the watcher's poll when the keyboard stops
    pthread_t thread = {};
    bool running = false;
    std::atomic<bool> stopping{false};
};

SignalWatcher watcher;

void take_signals() {
    while (int signal = take_signal(watcher.signals)) {
        switch (signal) {
            case SIGWINCH:
                note_resize();
                wake_key_input();  // the main loop shows the screen again, in full
                break;
            case SIGTSTP: stop_for_signal(); break;
            case SIGCONT: continue_after_stop(); break;
            default: end_by_signal_after_output(signal);
        }
    }
}

void* run_signal_watcher(void*) {
    take_thread_signal_stack();
    while (!watcher.stopping.load()) {
        pollfd fds[2] = {{watcher.wake.read, POLLIN, 0}, {watcher.signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (watcher.stopping.load()) break;
        if (fds[1].revents != 0) take_signals();
    }
    give_back_thread_signal_stack();
    return nullptr;
}

}  // namespace

int start_signal_watcher(int signals) {
    watcher.signals = signals;
    watcher.stopping.store(false);
    if (!open_wake_pipe(watcher.wake)) return errno;
    int error = start_thread(&watcher.thread, run_signal_watcher);
    watcher.running = error == 0;
    if (!watcher.running) close_wake_pipe(watcher.wake);
    return error;
}

void stop_signal_watcher() {
    if (!watcher.running) return;
    watcher.stopping.store(true);
    wake(watcher.wake);
    pthread_join(watcher.thread, nullptr);
    watcher.running = false;
    close_wake_pipe(watcher.wake);
}

}  // namespace qvn
